#pragma once
// Send_To_Automation: the dispatcher's one way out. It hands a finished MLR2 line to the link
// that Mon_Port_Open selects: the serial port (written here, on the dispatcher thread; the
// driver serialises its users) or the TCP link (whose sockets live on the dispatcher thread
// too). Qt-free.
#include <functional>
#include <string>
#include <string_view>

#include "automation/core/dispatcher.h"
#include "automation/core/serial_port.h"
#include "records/settings_record.h"

struct Automation_Outlets {
    Serial_Port& Port;
    // Writes the line on the TCP link: on the newest client of
    // the server, or on the client socket. No_Connection when the server has no client, or
    // when the client socket is not connected and the line is not a heartbeat.
    std::function<Send_Result(std::string_view line, bool is_heartbeat)> Tcp_Send;
    // "COM port error: " + the system error of a failed write, red, no beep.
    std::function<void(const std::string& text)> Serial_Error;
    // Drops what the socket the next line goes to has received (Qt's buffer and the kernel's).
    std::function<void()> Tcp_Discard;
    // Drops the connection the last line went out on, if it is still there.
    std::function<void()> Tcp_Drop;
};

// Closed link (Mon_Port_Open 0 or any unknown value): nothing is sent. Serial (2): the line
// is written when the port is open; a failed write is reported and still counts as sent,
// so the caller waits for the answer that will not come.
// Mon_Port_Open is read from settings.
Send_Result Send_To_Automation(const Automation_Outlets& outlets, const Settings_Record& settings,
                               std::string_view line, bool is_heartbeat);

// Before a line (Dispatcher_Hooks::discard_pending): what the link selected by Mon_Port_Open
// has received and not yet taken as an answer is dropped: the TCP socket's pending bytes, or
// the serial port's input queue (a serial error here is left to the write that follows).
void Discard_Pending(const Automation_Outlets& outlets, const Settings_Record& settings);

// A line went unanswered (Dispatcher_Hooks::answer_missed). TCP: its connection is dropped,
// true. Serial: a line cannot be dropped, false. Closed: nothing can come, true.
bool Answer_Missed(const Automation_Outlets& outlets, const Settings_Record& settings);
