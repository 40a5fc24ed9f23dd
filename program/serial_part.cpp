#include "program/serial_part.h"

#include <QPushButton>
#include <memory>

#include "app/core/receiver_state.h"
#include "app/main_window.h"
#include "automation/com_port_list.h"
#include "automation/core/serial_link_port.h"
#include "automation/serial_receive_thread.h"
#include "automation/serial_settings_window.h"
#include "automation/virtual_ports_tool.h"

Serial_Controls Create_Serial_Controls(TMain_Form& form, Receiver_State& state, Serial_Port& port,
                                       const std::filesystem::path& dev_root) {
    auto* com_settings = new TForm_Com_Settings(state.Settings, &form);
    form.Add_Refresh_Mon_Out_Step([com_settings] { com_settings->Refresh_Baud_List(); });
    // Button_Com_SettingsClick: the window does not block the main window.
    QObject::connect(form.Button_Com_Settings, &QPushButton::clicked, com_settings, [com_settings] {
        com_settings->show();
        com_settings->raise();
    });
    return {com_settings, new Com_Port_List(form, state, port, dev_root),
            new Virtual_Ports_Tool(form, state.Data_Folder, dev_root)};
}

void Add_Serial_Receive(Program_Parts& parts) {
    struct Receive {
        Receiver_State* State = nullptr; // set by Create
        std::unique_ptr<AT_Rec_Thread> Thread;
    };
    auto thread = std::make_shared<Receive>();
    Program_Part part;
    part.Name = "serial receive";
    part.Create = [thread](TMain_Form& form, Receiver_State& state) {
        thread->State = &state;
        Create_Serial_Controls(form, state, Automation_Serial_Port, "/dev");
    };
    // Only once the thread has ended (a thread still running is never destroyed).
    part.Release = [thread] { thread->Thread.reset(); };
    parts.Parts.push_back(std::move(part));

    parts.Workers.push_back(
        Worker{"serial receive",
               [thread] {
                   thread->Thread =
                       std::make_unique<AT_Rec_Thread>(*thread->State, Automation_Serial_Port);
                   thread->Thread->start();
               },
               [thread] {
                   if (thread->Thread) thread->Thread->requestInterruption();
               },
               [thread] { return !thread->Thread || thread->Thread->isFinished(); }});
}
