/*
 * Wires the service manager's notifications into start-up and shutdown through one State shared by
 * every lambda it hands out, so State lives until the last of them is dropped. Add_To gives a
 * part: Create builds the window thread's liveness timer, Start_Timers starts it, and Stop_Timers
 * sends "STOPPING=1" and stops it. Add_Watchdog gives a worker: its start launches the sender
 * thread, its stop sets Stop under the mutex and wakes it, and its done check reads Finished. Each
 * liveness timer marks its own source, and the sender pings only when Liveness reports every
 * source marked since its previous check.
 */
#include "program/service_part.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/main_window.h"
#include "platform/service_notify.h"

// State adds "window thread" here when it is built, and each Thread_Liveness call adds one more
// source.
platform::Liveness_Sources Liveness;
std::function<void(const std::string& source)> Liveness_Test_Seam;

void Mark_Alive(platform::Liveness_Sources::Source& source) {
    source.Mark();
    // The seam runs after the mark, on the thread that made the mark.
    if (Liveness_Test_Seam) Liveness_Test_Seam(source.Name());
}

namespace {

// Four marks per ping: a busy but running loop is never taken for a hung one.
QTimer* Liveness_Timer(QObject& parent, std::chrono::microseconds watchdog_interval,
                       platform::Liveness_Sources::Source& source) {
    auto* timer = new QTimer(&parent);
    // For example, a 20 s watchdog interval gives a 2500 ms timer, while the sender pings every 10
    // s.
    timer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(watchdog_interval / 8));
    // The timer is a child of parent, so it fires and marks on parent's thread.
    QObject::connect(timer, &QTimer::timeout, [&source] { Mark_Alive(source); });
    return timer;
}

} // namespace

struct Service_Notifications::State {
    platform::Service_Notifier Notifier = platform::Service_Notifier::From_Environment();
    std::optional<std::chrono::microseconds> Interval =
        platform::Watchdog_Interval_From_Environment();
    // The source is added as soon as State is built, before any timer exists to mark it.
    platform::Liveness_Sources::Source& Window_Thread = Liveness.Add("window thread");
    QTimer* Window_Timer = nullptr; // a child of the main window

    std::thread Sender;
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Stop = false;
    std::atomic<bool> Finished{false};

    ~State() {
        if (Sender.joinable()) Sender.join();
    }

    // Pings while every loop went round since the previous ping; a hung one stops the pings
    // and the service manager restarts the service.
    void Send_Pings(std::chrono::microseconds period) {
        std::unique_lock lock(Mutex);
        // wait_for returns false when the period runs out with Stop still false, which is one
        // round and one possible ping. It returns true once Stop is set, which ends the loop. A
        // spurious wakeup re-checks Stop and keeps waiting.
        while (!Wake.wait_for(lock, period, [this] { return Stop; }))
            if (Liveness.All_Marked_Since_Last_Check()) Notifier.Send("WATCHDOG=1");
        // Set only after the loop ends, so the worker's done check is true only once pinging has
        // stopped.
        Finished.store(true);
    }
};

Service_Notifications::Service_Notifications() : state_(std::make_shared<State>()) {}

void Service_Notifications::Add_To(Program_Parts& parts) {
    // Without a notifier, no part is added, so neither the timer nor STOPPING=1 exists.
    if (!state_->Notifier.Enabled()) return;
    auto state = state_;
    Program_Part part;
    part.Name = "service";
    // Without a watchdog interval, the part only sends STOPPING=1.
    if (state->Interval) {
        part.Create = [state](TMain_Form& form, Receiver_State&) {
            state->Window_Timer = Liveness_Timer(form, *state->Interval, state->Window_Thread);
        };
        part.Start_Timers = [state] { state->Window_Timer->start(); };
    }
    part.Stop_Timers = [state] {
        state->Notifier.Send("STOPPING=1");
        // Window_Timer is still null when there is no interval or Create never ran.
        if (state->Window_Timer != nullptr) state->Window_Timer->stop();
    };
    parts.Parts.push_back(std::move(part));
}

void Service_Notifications::Add_Watchdog(Program_Parts& parts) {
    auto state = state_;
    if (!state->Notifier.Enabled() || !state->Interval) return;
    parts.Workers.push_back(Worker{
        "service watchdog",
        [state] {
            // The ping period is half the watchdog interval, e.g. 10 s for 20 s.
            state->Sender = std::thread([state] { state->Send_Pings(*state->Interval / 2); });
        },
        [state] {
            {
                const std::lock_guard lock(state->Mutex);
                state->Stop = true;
            }
            state->Wake.notify_all();
        },
        [state] { return !state->Sender.joinable() || state->Finished.load(); }});
}

std::function<void(QObject&)> Service_Notifications::Thread_Liveness(const std::string& name) {
    if (!state_->Notifier.Enabled() || !state_->Interval) return {};
    // The source is added now, when Thread_Liveness is called, not when the returned function
    // runs; the interval is copied.
    return [interval = *state_->Interval, &source = Liveness.Add(name)](QObject& on_thread) {
        Liveness_Timer(on_thread, interval, source)->start();
    };
}

std::function<void()> Service_Notifications::Ready() {
    return [state = state_] { state->Notifier.Send("READY=1"); };
}
