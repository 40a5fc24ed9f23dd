#pragma once
// The serial link's part in the program's start-up and shutdown: the serial receive thread
// AT_Rec_Thread (added to the workers before the dispatcher), the port list of the automation
// tab, the "Serial Port Settings" window and the "Virtual Serial Ports" command.
#include <filesystem>

#include "program/program_parts.h"

class Com_Port_List;
class Serial_Port;
class TForm_Com_Settings;
class TMain_Form;
class Virtual_Ports_Tool;

void Add_Serial_Receive(Program_Parts& parts);

// The serial link's controls, children of the main window: the port list over the link's port
// (COM names whose device is in the data folder's dosdevices/ or under dev_root), the settings
// window opened by Button_Com_Settings with its step of the automation tab's refresh, and the
// virtual ports command.
struct Serial_Controls {
    TForm_Com_Settings* Com_Settings;
    Com_Port_List* Port_List;
    Virtual_Ports_Tool* Virtual_Ports;
};
Serial_Controls Create_Serial_Controls(TMain_Form& form, Receiver_State& state, Serial_Port& port,
                                       const std::filesystem::path& dev_root);
