#pragma once
// The report dispatcher's thread: runs the dispatcher's passes from start-up until shutdown
// asks it to stop. Given the automation link, the link lives on this thread: its timer ticks,
// its sockets are written and read here, and every wait of the dispatcher (the answer, the
// pauses) keeps the thread's events going, ending at once on the answer byte, a stored event
// (the pause between passes only) or shutdown. What the dispatcher shows in the windows is
// posted to the window thread, which it never waits for. The event list follows the ring's
// changes on its own.
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

#include "automation/core/dispatcher.h"
#include "platform/event.h"

class Automation_Link;
struct Receiver_State;
class Serial_Port;

class Monitoring_Thread : public QThread {
    Q_OBJECT

  public:
    // On the state's ring, object table, published settings and signals (the state outlives
    // the thread). A link given (without a parent, its timer stopped) moves to this thread now
    // and back to the window thread, shut down, when the thread ends; its timer starts with the
    // thread.
    Monitoring_Thread(Receiver_State& state, Dispatcher_Hooks hooks,
                      Automation_Link* link = nullptr);

    // The thread ends after its current pass, or at once while it waits for Dispatch_Gate or
    // pauses. Shutdown resets the gate and sets Out_Answer_Event first, so no answer wait
    // holds it.
    void Request_Stop();

  protected:
    void run() override;

  private:
    using Clock = std::chrono::steady_clock;

    bool Wait_Keeping_Events(platform::Event& event, std::chrono::milliseconds timeout);

    Receiver_State& state_;
    std::atomic<bool> terminate_{false};
    Automation_Link* link_;
    // Never set: the error pauses wait on it, so that only shutdown ends them early.
    platform::Event no_wake_{platform::Event::Reset::Manual, false};
    Dispatcher dispatcher_;
    // When a wait last took the thread's Qt events (timer ticks, accepted and closed
    // connections, queued calls).
    Clock::time_point events_taken_{};
};

// The dispatcher's hooks: errors as red log lines with the default beep, notices in black,
// each answer byte in the data log ("  RX: ") while that window is visible, and the link
// sound, all posted to the window thread. Lines go out through send. Window thread, once the
// log windows exist.
Dispatcher_Hooks Window_Thread_Hooks(std::function<Send_Result(std::string_view, bool)> send);

// Window_Thread_Hooks whose lines go out by Send_To_Automation: on the link's sockets, which
// live on the dispatcher thread, or on the serial port, as the link's settings of its last
// tick select. Serial write errors are red log lines. Before each line the link drops what it
// received and has not taken as an answer; after a line that went unanswered a TCP link drops
// its connection, a serial one lets late bytes land for one more answer wait.
Dispatcher_Hooks Link_Hooks(Automation_Link& link, Serial_Port& port);
