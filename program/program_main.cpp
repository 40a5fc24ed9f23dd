#include "program/program_main.h"

#include <iostream>
#include <string>
#include <vector>

#include "app/core/command_line.h"
#include "app/core/settings_commands.h"
#include "automation/core/dispatcher.h"
#include "platform/data_folder.h"
#include "platform/instance_lock.h"
#include "program/automation_part.h"
#include "program/key_commands.h"
#include "program/lifecycle.h"
#include "program/metrics_part.h"
#include "program/program_parts.h"
#include "program/receiver_part.h"
#include "program/serial_part.h"
#include "program/service_part.h"
#include "program/status_part.h"
#include "program/store_part.h"
#include "receiver/core/receiver_counters.h"

int Program_Main(int argc, char** argv) {
    const Command_Line command =
        Parse_Command_Line(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.Mode) {
    case Command_Mode::Help:
        std::cout << Help_Text();
        return 0;
    case Command_Mode::Error:
        std::cerr << "morvel: " << command.Error << "\nTry 'morvel --help'.\n";
        return Exit_Settings_Refused;
    case Command_Mode::Set:
        return Run_Set_Command(command.Assignments, platform::Instance_Lock_Path(),
                               platform::Locate_Data_Folder(), std::cout, std::cerr);
    case Command_Mode::Show_Settings:
        return Run_Show_Command(platform::Locate_Data_Folder(), std::cout, std::cerr);
    case Command_Mode::Set_Key:
        return Run_Set_Key_Command(command.Key_Argument, command.Key_Bits,
                                   platform::Instance_Lock_Path(), platform::Locate_Data_Folder(),
                                   std::cout, std::cerr);
    case Command_Mode::Remove_Key:
        return Run_Remove_Key_Command(command.Key_Argument, platform::Instance_Lock_Path(),
                                      platform::Locate_Data_Folder(), std::cout, std::cerr);
    case Command_Mode::Show_Keys:
        return Run_Show_Keys_Command(platform::Locate_Data_Folder(), std::cout, std::cerr);
    case Command_Mode::Run:
        break;
    }
    // Each part of the receiver joins start-up and shutdown here, in this order: the service
    // manager's notifications (when systemd runs it), the store (event and object lists), the
    // receiver port, the automation link (serial receive thread, then dispatcher), the metrics
    // endpoint, the main window's status strip, then the service watchdog's sender.
    // What the receiver port and the dispatcher count, read by the metrics endpoint and
    // the status strip.
    Receiver_Counters receiver_counters;
    Dispatcher_Counters automation_counters;
    Program_Parts parts;
    Service_Notifications service;
    service.Add_To(parts);
    parts.Parts.push_back(Store_Part());
    parts.Parts.push_back(Receiver_Part(receiver_counters, service.Ready(),
                                        service.Thread_Liveness("receiver thread")));
    Add_Serial_Receive(parts);
    Add_Automation_Link(parts, automation_counters);
    parts.Parts.push_back(Metrics_Part(receiver_counters, automation_counters));
    parts.Parts.push_back(Status_Part(receiver_counters, automation_counters));
    service.Add_Watchdog(parts);
    return Run_Receiver(argc, argv, command.Headless, parts);
}
