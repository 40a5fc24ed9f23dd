#include "automation/core/send_to_automation.h"

Send_Result Send_To_Automation(const Automation_Outlets& outlets, const Settings_Record& settings,
                               std::string_view line, bool is_heartbeat) {
    switch (settings.Mon_Port_Open) {
    case 1:
        return outlets.Tcp_Send(line, is_heartbeat);
    case 2:
        if (outlets.Port.Is_Open()) {
            try {
                outlets.Port.Write_Text(std::string(line).c_str());
            } catch (const ECommError& error) {
                outlets.Serial_Error("COM port error: " + std::to_string(error.System_Error));
            }
        }
        return Send_Result::Sent;
    default:
        return Send_Result::Sent;
    }
}

void Discard_Pending(const Automation_Outlets& outlets, const Settings_Record& settings) {
    switch (settings.Mon_Port_Open) {
    case 1:
        outlets.Tcp_Discard();
        break;
    case 2:
        if (outlets.Port.Is_Open()) {
            try {
                outlets.Port.Discard_Input();
            } catch (const ECommError&) {
                // The port went away or failed: the write that follows reports it.
            }
        }
        break;
    default:
        break;
    }
}

bool Answer_Missed(const Automation_Outlets& outlets, const Settings_Record& settings) {
    switch (settings.Mon_Port_Open) {
    case 1:
        outlets.Tcp_Drop();
        return true;
    case 2:
        return false;
    default:
        return true;
    }
}
