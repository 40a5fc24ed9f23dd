#include "program/automation_part.h"

#include <memory>

#include "app/core/receiver_state.h"
#include "app/log_line.h"
#include "automation/automation_link.h"
#include "automation/automation_tab.h"
#include "automation/core/serial_link_port.h"
#include "automation/dispatcher_thread.h"
#include "program/service_part.h"

namespace {

struct Automation_Objects {
    Receiver_State* State = nullptr; // set by Create
    // Lives on the dispatcher thread while that runs.
    std::unique_ptr<Automation_Link> Link;
    std::unique_ptr<Monitoring_Thread> Thread;
};

// The link's hooks with the service's liveness mark and the metrics' counters.
Dispatcher_Hooks Dispatcher_Hooks_For(Automation_Link& link, Dispatcher_Counters& counters) {
    Dispatcher_Hooks hooks = Link_Hooks(link, Automation_Serial_Port);
    hooks.alive = [&source = Liveness.Add("dispatcher")] { Mark_Alive(source); };
    hooks.counters = &counters;
    return hooks;
}

} // namespace

void Add_Automation_Link(Program_Parts& parts, Dispatcher_Counters& counters) {
    auto objects = std::make_shared<Automation_Objects>();
    Program_Part part;
    part.Name = "automation link";
    part.Create = [objects](TMain_Form& form, Receiver_State& state) {
        objects->State = &state;
        objects->Link =
            std::make_unique<Automation_Link>(state, form, Automation_Serial_Port, nullptr);
        new Automation_Tab(form, state.Settings, *objects->Link);
    };
    // The timer starts with the dispatcher thread; the sockets close as it ends.
    part.Stop_Timers = [objects] {
        QMetaObject::invokeMethod(objects->Link.get(), &Automation_Link::Stop_Timer);
    };
    part.Release = [objects] {
        objects->Thread.reset();
        objects->Link.reset();
        try {
            Automation_Serial_Port.Close();
        } catch (const ECommError&) {
            // The program is ending; the descriptor goes with it.
        }
    };
    parts.Parts.push_back(std::move(part));

    parts.Workers.push_back(
        Worker{"dispatcher",
               [objects, &counters] {
                   objects->Thread = std::make_unique<Monitoring_Thread>(
                       *objects->State, Dispatcher_Hooks_For(*objects->Link, counters),
                       objects->Link.get());
                   objects->Thread->start();
               },
               [objects] {
                   if (objects->Thread) objects->Thread->Request_Stop();
               },
               [objects] { return !objects->Thread || objects->Thread->isFinished(); }});
}
