#pragma once
// The report dispatcher's thread: runs the dispatcher's passes from start-up until shutdown
// asks it to stop. Everything the dispatcher makes happen on the window thread (log lines,
// the data log, the sound, the lines for the TCP link) is run there synchronously: the thread
// waits until it is done. The event list follows the ring's changes on its own.
#include <QThread>
#include <atomic>
#include <functional>
#include <string_view>

#include "automation/core/dispatcher.h"

class Monitoring_Thread : public QThread {
    Q_OBJECT

  public:
    // On the process-wide ring, object table, settings and signals.
    explicit Monitoring_Thread(Dispatcher_Hooks hooks);

    // The thread ends after its current pass, or at once while it waits for Dispatch_Gate.
    // Shutdown resets the gate and sets Out_Answer_Event first, so no answer wait holds it.
    void Request_Stop();

  protected:
    void run() override;

  private:
    void Execute();

    std::atomic<bool> terminate_{false};
    Dispatcher dispatcher_;
};

// The dispatcher's hooks, each run on the window thread while the dispatcher waits: errors as
// red log lines with the default beep, notices in black, each answer byte in the data log
// ("  RX: ") while that window is visible, and the link sound. Lines go out through send.
// Window thread, once the log windows exist.
Dispatcher_Hooks Window_Thread_Hooks(std::function<Send_Result(std::string_view, bool)> send);
