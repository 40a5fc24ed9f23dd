#include "automation/core/serial_receive.h"

std::chrono::milliseconds
Serial_Receive_Poll(Serial_Port& port, uint32_t out_link_state, std::atomic<uint8_t>& out_answer,
                    platform::Event& out_answer_event,
                    const std::function<void(const std::string&)>& report_error) {
    if (out_link_state == 0 || !port.Is_Open()) return std::chrono::milliseconds{0};
    try {
        // A byte read here reaches the mailbox before the dispatcher's discard ahead of its next
        // line, which then clears it, or stays in the queue and is dropped by that discard.
        const std::unique_lock input = port.Hold_Input();
        while (port.Bytes_Waiting() != 0) {
            const uint8_t byte = port.Read_Byte();
            if (byte != 0x06 && byte != 0x15) continue;
            out_answer = byte; // the dispatcher reads it once the event is set
            out_answer_event.Set();
        }
    } catch (const ECommError& e) {
        // Closed by the window thread between the test above and the call: nothing to report.
        if (e.Kind == Comm_Kind::Not_Open) return std::chrono::milliseconds{0};
        report_error("Serial Port Error: " + std::to_string(e.System_Error));
        return Serial_Error_Pause;
    }
    return std::chrono::milliseconds{0};
}
