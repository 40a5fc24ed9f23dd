#include "automation/serial_receive_thread.h"

#include <chrono>

#include "app/core/receiver_state.h"
#include "app/dialogs.h"
#include "app/log_line.h"
#include "automation/core/serial_receive.h"

namespace {

constexpr std::chrono::milliseconds Poll_Interval{5};

void Report_Serial_Error(const std::string& text) {
    Log_Line(QString::fromStdString(text), Log_Colour::Red);
    Post_To_Window_Thread(System_Beep);
}

} // namespace

AT_Rec_Thread::AT_Rec_Thread(Receiver_State& state, Serial_Port& port)
    : state_(state), port_(port) {
    setObjectName(QStringLiteral("AT_Rec_Thread"));
}

void AT_Rec_Thread::Execute() {
    while (!isInterruptionRequested()) {
        const std::chrono::milliseconds pause =
            Serial_Receive_Poll(port_, state_.Out_Link_State.load(), state_.Out_Answer,
                                state_.Out_Answer_Event, Report_Serial_Error);
        msleep(static_cast<unsigned long>((Poll_Interval + pause).count()));
    }
}
