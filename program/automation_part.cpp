#include "program/automation_part.h"

#include <QTimer>
#include <memory>

#include "app/core/shared_state.h"
#include "app/log_line.h"
#include "automation/automation_link.h"
#include "automation/automation_tab.h"
#include "automation/core/send_to_automation.h"
#include "automation/core/serial_link_port.h"
#include "automation/dispatcher_thread.h"
#include "program/service_part.h"

Dispatcher_Counters Automation_Counters;

namespace {

struct Automation_Objects {
    Automation_Link* Link = nullptr; // a child of the main window
    std::unique_ptr<Monitoring_Thread> Thread;
};

// Send_To_Automation for the dispatcher thread: TCP lines are written on the window thread.
Dispatcher_Hooks Dispatcher_Hooks_For(Automation_Link& link) {
    auto outlets = std::make_shared<Automation_Outlets>(Automation_Outlets{
        Settings, Automation_Serial_Port,
        [&link](std::string_view line, bool is_heartbeat) {
            Send_Result result = Send_Result::Sent;
            Run_On_Window_Thread([&] { result = link.Send_Line(line, is_heartbeat); });
            return result;
        },
        [](const std::string& text) {
            Log_Line_From_Worker(QString::fromStdString(text), Log_Colour::Red);
        }});
    Dispatcher_Hooks hooks =
        Window_Thread_Hooks([outlets](std::string_view line, bool is_heartbeat) {
            return Send_To_Automation(*outlets, line, is_heartbeat);
        });
    hooks.alive = [&source = Liveness.Add("dispatcher")] { Mark_Alive(source); };
    hooks.counters = &Automation_Counters;
    return hooks;
}

} // namespace

void Add_Automation_Link(Program_Parts& parts) {
    auto objects = std::make_shared<Automation_Objects>();
    Program_Part part;
    part.Name = "automation link";
    part.Create = [objects](TMain_Form& form) {
        objects->Link = new Automation_Link(form, Automation_Serial_Port);
        new Automation_Tab(form, *objects->Link);
    };
    part.Start_Timers = [objects] { objects->Link->Timer_Out->start(); };
    part.Stop_Timers = [objects] { objects->Link->Stop_Timer(); };
    part.Close_Sockets = [objects] { objects->Link->Close_Client(); };
    part.Release = [objects] {
        objects->Thread.reset();
        try {
            Automation_Serial_Port.Close();
        } catch (const ECommError&) {
            // The program is ending; the descriptor goes with it.
        }
    };
    parts.Parts.push_back(std::move(part));

    parts.Workers.push_back(
        Worker{"dispatcher",
               [objects] {
                   objects->Thread =
                       std::make_unique<Monitoring_Thread>(Dispatcher_Hooks_For(*objects->Link));
                   objects->Thread->start();
               },
               [objects] {
                   if (objects->Thread) objects->Thread->Request_Stop();
               },
               [objects] { return !objects->Thread || objects->Thread->isFinished(); }});
}
