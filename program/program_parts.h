#pragma once
// How the receiver, store and automation parts join the program's start-up and shutdown. Each
// part registers what it creates, starts and stops; the lifecycle calls those steps in the
// receiver's fixed order (see lifecycle.h).
#include <QThread>
#include <functional>
#include <string>
#include <vector>

class TMain_Form;
struct Receiver_State;

struct Program_Part {
    std::string Name;
    // After the main and about windows exist and the data files are loaded: create the
    // part's windows (as Qt::Window children of the main window), timers, sockets and the
    // serial port object, and connect the main window's controls and actions. The state
    // outlives everything the part creates.
    std::function<void(TMain_Form&, Receiver_State&)> Create;
    // Start-up: enable the part's timers (they first fire once the event loop runs).
    std::function<void()> Start_Timers;
    // Shutdown: disable the timers, then deactivate the sockets (closing their connections).
    std::function<void()> Stop_Timers;
    std::function<void()> Close_Sockets;
    // Shutdown, once every worker thread has ended: close and release what the workers used
    // (the serial port).
    std::function<void()> Release;
};

// A worker thread. Workers start in the order they are added and are stopped in the reverse
// order: the serial receive thread is added before the dispatcher.
struct Worker {
    std::string Name;
    std::function<void()> Start;
    std::function<void()> Request_Stop;
    std::function<bool()> Is_Finished;
};

// A QThread whose run() ends soon after requestInterruption(); it counts as finished while
// it is not running.
Worker Thread_Worker(std::string name, QThread& thread);

struct Program_Parts {
    std::vector<Program_Part> Parts;
    std::vector<Worker> Workers;
};
