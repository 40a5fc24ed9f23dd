#include "automation/dispatcher_thread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "app/core/log_text.h"
#include "app/core/receiver_state.h"
#include "app/dialogs.h"
#include "app/log_line.h"
#include "automation/automation_link.h"
#include "automation/core/send_to_automation.h"
#include "automation/notify_sound.h"
#include "platform/thread_priority.h"

namespace {

// How long a wait goes without looking at the thread's events (timer ticks, accepted and
// closed connections) and at shutdown. The answer itself, a stored event and the serial
// answer end a wait at once.
constexpr std::chrono::milliseconds Event_Slice{5};

// The dispatcher's nice value below the program's (the service's unit allows it: LimitNICE).
constexpr int Forwarding_Priority_Steps = 5;

} // namespace

Monitoring_Thread::Monitoring_Thread(Receiver_State& state, Dispatcher_Hooks hooks,
                                     Automation_Link* link)
    : state_(state), link_(link),
      dispatcher_(Dispatcher_Shared{[&state] { return state.Published.Current(); },
                                    *state.Ring,
                                    {state.Ring_Mutex, state.Ring_Changes},
                                    state.Ring_Path,
                                    *state.Objects,
                                    state.Out_Link_State,
                                    state.Out_Answer,
                                    state.Out_Answer_Event,
                                    state.Dispatch_Gate,
                                    state.Dispatch_Wake,
                                    terminate_},
                  [this, hooks = std::move(hooks)]() mutable {
                      hooks.wait = [this](platform::Event& event, std::chrono::milliseconds d) {
                          return Wait_Keeping_Events(event, d);
                      };
                      hooks.pause = [this](std::chrono::milliseconds d) {
                          Wait_Keeping_Events(no_wake_, d);
                      };
                      return std::move(hooks);
                  }()) {
    setObjectName(QStringLiteral("Monitoring_Thread"));
    if (link_ != nullptr) link_->moveToThread(this);
}

void Monitoring_Thread::Request_Stop() {
    terminate_.store(true);
    requestInterruption();
    state_.Dispatch_Wake.Set();
}

void Monitoring_Thread::run() {
    // Forwarding is a wait for each line's answer: a thread that gets the processor late after
    // every answer forwards at a fraction of the rate, and while the ring is full panels are
    // taken in only as fast as it forwards. Where the program may (the service may), it runs
    // before the receiver thread; it takes the processor only for lines to send.
    platform::Raise_This_Thread_Priority(Forwarding_Priority_Steps);
    if (link_ != nullptr) link_->Timer_Out->start();
    events_taken_ = Clock::time_point{};
    dispatcher_.Execute();
    if (link_ != nullptr) {
        link_->Shut_Down();
        // Sockets given up on this thread are deleted there, with their notifiers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        link_->moveToThread(QCoreApplication::instance()->thread());
    }
}

// The events waited for are set by other threads, or by this thread's own handlers (an answer
// read from the socket): the handlers run inside the wait. The thread's other events are taken
// once a slice has passed since they were last taken, not at every wait: an answer wait per line
// that went through the whole event dispatcher twice cost the link a good part of its rate.
bool Monitoring_Thread::Wait_Keeping_Events(platform::Event& event,
                                            std::chrono::milliseconds timeout) {
    // Connections given up (deleteLater) go here: this thread runs no event loop that would
    // delete them. Not in the answer wait, which must be quick.
    if (&event != &state_.Out_Answer_Event)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now - events_taken_ >= Event_Slice) {
            if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance())
                events->processEvents(QEventLoop::AllEvents);
            events_taken_ = now = Clock::now();
        }
        if (event.Wait(std::chrono::milliseconds{0})) return true;
        if (terminate_.load()) return false;
        if (deadline <= now) return false;
        // Up to the deadline or the next look at the thread's events, whichever comes first.
        const auto slice = std::chrono::ceil<std::chrono::milliseconds>(
            std::min(deadline, events_taken_ + Event_Slice) - now);
        const bool on_socket = link_ != nullptr && &event == &state_.Out_Answer_Event &&
                               link_->Wait_For_Answer_Bytes(slice);
        if (!on_socket && event.Wait(slice)) return true;
    }
}

Dispatcher_Hooks Window_Thread_Hooks(std::function<Send_Result(std::string_view, bool)> send) {
    Dispatcher_Hooks hooks;
    hooks.log_error = [](const std::string& text) {
        Log_Line(QString::fromStdString(text), Log_Colour::Red);
        Post_To_Window_Thread(System_Beep);
    };
    hooks.log_notice = [](const std::string& text) {
        Log_Line(QString::fromStdString(text));
    };
    // Checked before the line is made: an answer hidden from every window costs nothing more.
    hooks.data_log_answer = [](uint8_t answer) {
        if (!Data_Log_Window_Is_Shown()) return;
        const std::string time = Data_Log_Time(Local_Time_Of(std::chrono::system_clock::now()));
        Data_Log_Line_From_Worker(QString::fromStdString(time) + QStringLiteral("  RX: ") +
                                  QString::number(answer));
    };
    hooks.link_sound = [] { Post_To_Window_Thread(Play_Notify_Sound); };
    hooks.send = std::move(send);
    return hooks;
}

Dispatcher_Hooks Link_Hooks(Automation_Link& link, Serial_Port& port) {
    auto outlets = std::make_shared<Automation_Outlets>(
        Automation_Outlets{port,
                           [&link](std::string_view line, bool is_heartbeat) {
                               return link.Send_Line(line, is_heartbeat);
                           },
                           [](const std::string& text) {
                               Log_Line(QString::fromStdString(text), Log_Colour::Red);
                           },
                           [&link] { link.Discard_Pending(); },
                           [&link] { link.Drop_Unanswered(); }});
    Dispatcher_Hooks hooks =
        Window_Thread_Hooks([outlets, &link](std::string_view line, bool is_heartbeat) {
            return Send_To_Automation(*outlets, link.Current_Settings(), line, is_heartbeat);
        });
    hooks.discard_pending = [outlets, &link] {
        Discard_Pending(*outlets, link.Current_Settings());
    };
    hooks.answer_missed = [outlets, &link] {
        return Answer_Missed(*outlets, link.Current_Settings());
    };
    return hooks;
}
