#pragma once
// The program as a systemd service (Type=notify), when NOTIFY_SOCKET is set: "READY=1" once the
// receiver is ready, "WATCHDOG=1" at half the watchdog interval while every liveness source has
// marked itself since the last ping, "STOPPING=1" when shutdown begins. Without NOTIFY_SOCKET
// none of it runs.
#include <functional>
#include <memory>
#include <string>

#include "platform/liveness.h"

class QObject;
#include "program/program_parts.h"

// The loops that must keep running: the window thread's and the receiver thread's event loops
// (each marked by a timer of its own) and the dispatcher's passes. A thread that joins them adds
// itself with one Add.
extern platform::Liveness_Sources Liveness;

// Runs on the source's own thread at each mark. Empty in the program: a test's build of the
// program sets it to hold a source's thread and watch the pings stop.
extern std::function<void(const std::string& source)> Liveness_Test_Seam;

// Marks the source, then runs the test seam.
void Mark_Alive(platform::Liveness_Sources::Source& source);

class Service_Notifications {
  public:
    Service_Notifications();
    // The part: STOPPING=1 first in shutdown (add it before the other parts) and the window
    // thread's liveness timer.
    void Add_To(Program_Parts& parts);
    // The watchdog's sender, a worker: added last, it is stopped first.
    void Add_Watchdog(Program_Parts& parts);
    // For the receiver port: READY=1, once.
    std::function<void()> Ready();
    // Another thread's event loop as a liveness source named name: the function, called on that
    // thread with an object that lives there, starts the timer that marks it. Empty without a
    // watchdog.
    std::function<void(QObject& on_thread)> Thread_Liveness(const std::string& name);

  private:
    struct State;
    std::shared_ptr<State> state_;
};
