#include "automation/dispatcher_thread.h"

#include <QEvent>
#include <atomic>
#include <chrono>
#include <memory>

#include "app/core/log_text.h"
#include "app/core/shared_state.h"
#include "app/data_log_window.h"
#include "app/dialogs.h"
#include "app/log_line.h"
#include "automation/notify_sound.h"

Monitoring_Thread::Monitoring_Thread(Dispatcher_Hooks hooks)
    : dispatcher_(Dispatcher_Shared{Settings,
                                    *Ring,
                                    {Ring_Mutex, Ring_Changes},
                                    Ring_Path,
                                    *Objects,
                                    Out_Link_State,
                                    Out_Answer,
                                    Out_Answer_Event,
                                    Dispatch_Gate,
                                    terminate_},
                  std::move(hooks)) {
    setObjectName(QStringLiteral("Monitoring_Thread"));
}

void Monitoring_Thread::Request_Stop() {
    terminate_.store(true);
    requestInterruption();
}

void Monitoring_Thread::run() {
    Execute();
}

void Monitoring_Thread::Execute() {
    dispatcher_.Execute();
}

namespace {

// Whether the data log window is visible, readable on any thread, so that the dispatcher
// crosses to the window thread for an answer byte only when its line will be shown: a hop
// per answer would otherwise cost the link a third of its rate.
class Visibility_Watch : public QObject {
  public:
    Visibility_Watch(QWidget& window, std::shared_ptr<std::atomic<bool>> visible)
        : QObject(&window), visible_(std::move(visible)) {
        visible_->store(window.isVisible());
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) visible_->store(true);
        if (event->type() == QEvent::Hide) visible_->store(false);
        return false;
    }

  private:
    std::shared_ptr<std::atomic<bool>> visible_;
};

// Without a data log window every answer goes to the window thread, which decides there.
std::shared_ptr<std::atomic<bool>> Data_Log_Visibility() {
    auto visible = std::make_shared<std::atomic<bool>>(true);
    if (Form_Log_Test != nullptr) new Visibility_Watch(*Form_Log_Test, visible);
    return visible;
}

} // namespace

Dispatcher_Hooks Window_Thread_Hooks(std::function<Send_Result(std::string_view, bool)> send) {
    Dispatcher_Hooks hooks;
    hooks.log_error = [](const std::string& text) {
        Run_On_Window_Thread([&] {
            Log_Line(QString::fromStdString(text), Log_Colour::Red);
            System_Beep();
        });
    };
    hooks.log_notice = [](const std::string& text) {
        Log_Line_From_Worker(QString::fromStdString(text));
    };
    hooks.data_log_answer = [visible = Data_Log_Visibility()](uint8_t answer) {
        if (!visible->load()) return;
        const std::string time = Data_Log_Time(Local_Time_Of(std::chrono::system_clock::now()));
        Data_Log_Line_From_Worker(QString::fromStdString(time) + QStringLiteral("  RX: ") +
                                  QString::number(answer));
    };
    hooks.link_sound = [] { Run_On_Window_Thread(Play_Notify_Sound); };
    hooks.send = std::move(send);
    return hooks;
}
