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
