#include "program/receiver_part.h"

#include <QThread>
#include <QTimer>

#include "app/core/receiver_state.h"
#include "app/main_window.h"
#include "platform/open_file_limit.h"
#include "receiver/dc09_receiver_port.h"
#include "receiver/receiver_tab.h"
#include "store/core/object_table.h"

namespace {

// Runs the work on the port's thread and waits for it. The receiver thread never waits for the
// window thread, so the wait always ends.
void Run_On_Port_Thread(DC9_Receiver_Port& port, const std::function<void()>& work) {
    if (port.thread() == QThread::currentThread())
        work();
    else
        QMetaObject::invokeMethod(&port, work, Qt::BlockingQueuedConnection);
}

} // namespace

Program_Part Receiver_Part(Receiver_Counters& counters, std::function<void()> on_ready,
                           std::function<void(QObject&)> liveness) {
    struct State {
        Receiver_State* Engine = nullptr;
        DC9_Receiver_Port* Port = nullptr;
        QThread* Thread = nullptr;
        // The object table's supervision, beside the intake that re-arms it.
        QTimer* Supervision = nullptr;
        std::function<void(QObject&)> Liveness;
    };
    auto state = std::make_shared<State>();
    state->Liveness = std::move(liveness);
    Program_Part part;
    part.Name = "receiver";
    part.Create = [state, &counters, on_ready](TMain_Form& form, Receiver_State& engine) {
        state->Engine = &engine;
        // Every panel connection is a file descriptor.
        platform::Raise_Open_File_Limit();
        // A child of the main window until the timers start (the tab's tests drive it there);
        // then it moves to the receiver thread.
        state->Port = new DC9_Receiver_Port(engine, counters, &form);
        state->Port->On_Ready = on_ready;
        new Receiver_Tab(form, engine.Settings, *state->Port);
    };
    part.Start_Timers = [state] {
        DC9_Receiver_Port* const port = state->Port;
        state->Thread = new QThread(port->parent());
        state->Thread->setObjectName(QStringLiteral("Receiver_Thread"));
        state->Supervision = new QTimer(port);
        state->Supervision->setObjectName(QStringLiteral("Timer_Supervision"));
        state->Supervision->setInterval(1000);
        QObject::connect(state->Supervision, &QTimer::timeout, port, [&engine = *state->Engine] {
            if (Ping_Tick(*engine.Objects, engine.Object_Path, engine.Store_Mutex))
                engine.Object_Change_Event.Set();
        });
        port->setParent(nullptr);
        port->moveToThread(state->Thread);
        QObject::connect(state->Thread, &QThread::finished, port, &QObject::deleteLater);
        state->Thread->start();
        QMetaObject::invokeMethod(port, [state] {
            state->Port->Timer_DC9->start();
            state->Supervision->start();
            if (state->Liveness) state->Liveness(*state->Port);
        });
    };
    part.Stop_Timers = [state] {
        Run_On_Port_Thread(*state->Port, [state] {
            if (state->Supervision != nullptr) state->Supervision->stop();
            state->Port->Stop_Timer();
        });
    };
    // The port and its connections close on their thread; then the thread ends.
    part.Close_Sockets = [state] {
        Run_On_Port_Thread(*state->Port, [state] { state->Port->Close_Port(); });
        if (state->Thread == nullptr) return;
        state->Thread->quit();
        state->Thread->wait();
        state->Thread = nullptr;
    };
    return part;
}
