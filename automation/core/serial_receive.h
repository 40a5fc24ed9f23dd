#pragma once
// The work of the serial receive thread, without the thread: picks the automation software's
// answer bytes out of what the serial port received and hands them to the dispatcher.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "automation/core/serial_port.h"
#include "platform/event.h"

// The pause the thread takes, on top of its usual one, after a driver error.
inline constexpr std::chrono::milliseconds Serial_Error_Pause{1000};

// One poll. Does nothing while there is no link (out_link_state 0) or the port is closed:
// received bytes then stay queued. Otherwise reads every waiting byte; each 0x06 or 0x15 is
// stored in out_answer and then out_answer_event is set, every other byte is dropped. A driver
// error is passed to report_error as "Serial Port Error: " + its system error code, and the
// result is Serial_Error_Pause; otherwise the result is 0.
std::chrono::milliseconds
Serial_Receive_Poll(Serial_Port& port, uint32_t out_link_state, std::atomic<uint8_t>& out_answer,
                    platform::Event& out_answer_event,
                    const std::function<void(const std::string&)>& report_error);
