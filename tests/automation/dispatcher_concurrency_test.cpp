// The dispatcher on its own thread, as Monitoring_Thread runs it: events appended by another
// thread, answers delivered by a third through Out_Answer and Out_Answer_Event.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "automation/core/dispatcher.h"
#include "store/core/event_ring.h"
#include "tests/support/automation_software.h"
#include "tests/support/dispatcher_rig.h"
#include "tests/automation/tcp_link.h"
#include "tests/support/tcp_peer.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;

namespace {

// The automation software's side: answers each line from its own thread.
class Answering_Peer {
  public:
    explicit Answering_Peer(rig::Dispatcher_Rig& r) : r_(r), thread_([this] { Run(); }) {}
    ~Answering_Peer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    Send_Result Send(std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        ++waiting_;
        changed_.notify_all();
        return Send_Result::Sent;
    }

    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return stop_ || waiting_ > 0; });
            if (stop_) return;
            --waiting_;
            r_.Out_Answer.store(MLR2_Ack);
            r_.Out_Answer_Event.Set();
        }
    }

    rig::Dispatcher_Rig& r_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    int waiting_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

bool All_Reported(const Event_Ring& ring, uint32_t count) {
    for (uint32_t slot = 0; slot < count; ++slot)
        if (Event_Status(ring.Slot[slot]) != (Status_New | Status_Stored | Status_Reported))
            return false;
    return true;
}

TEST(Dispatcher_Thread, ReportsEventsAppendedWhileItRuns) {
    constexpr uint32_t Events = 200;
    rig::Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    Answering_Peer peer(r);

    Dispatcher_Hooks hooks;
    hooks.log_error = [](const std::string& text) { ADD_FAILURE() << text; };
    hooks.log_notice = [](const std::string&) {};
    hooks.data_log_answer = [](uint8_t) {};
    hooks.link_sound = [] {};
    hooks.send = [&](std::string_view line, bool) { return peer.Send(line); };
    hooks.pause = [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); };
    Dispatcher dispatcher(r.Shared(), hooks);
    std::thread monitoring([&] { dispatcher.Execute(); });

    for (uint32_t i = 0; i < Events; ++i) {
        char zone[4];
        std::snprintf(zone, sizeof zone, "%03u", i % 1000);
        r.Append("1234", "1130", zone);
    }
    Wait_Until([&] { return All_Reported(*r.ring, Events); }, 10s);

    r.terminate = true;
    monitoring.join();
    ASSERT_TRUE(All_Reported(*r.ring, Events));
    std::vector<std::string> lines = peer.Lines();
    ASSERT_EQ(lines.size(), Events) << "each event once, in slot order";
    for (uint32_t i = 0; i < Events; ++i) {
        char zone[4];
        std::snprintf(zone, sizeof zone, "%03u", i);
        EXPECT_EQ(lines[i], std::string("5011 181234E13001") + zone + "\x14");
        EXPECT_EQ(r.File_Status(i), 7);
    }
}

TEST(Dispatcher_Thread, ShutdownEndsAPassWaitingForAnAnswer) {
    rig::Dispatcher_Rig r(60s); // longer than any test: only shutdown ends the wait
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    r.Append("1234", "1130");
    platform::Event sent{platform::Event::Reset::Manual, false};
    r.script = {rig::Silence()};
    r.before_answer = [&] { sent.Set(); };
    std::thread monitoring([&] { r.dispatcher->Execute(); });
    ASSERT_TRUE(sent.Wait(10s));
    // The shutdown order: pause the dispatcher, wake it, ask it to end.
    r.Dispatch_Gate.Reset_Event();
    r.Out_Answer_Event.Set();
    r.terminate = true;
    monitoring.join();
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(Event_Status(r.ring->Slot[0]), Status_New | Status_Stored);
}

TEST(Dispatcher_Thread, StoredEventEndsThePauseBetweenPasses) {
    // The receiver stores an event and sets the wake while the dispatcher pauses: the pause
    // ends on it (not by running out) and the next pass sends the event's line.
    rig::Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    Answering_Peer peer(r);
    std::mutex mutex;
    std::vector<std::string> order; // "woken", "timed out", "line"
    platform::Event pausing{platform::Event::Reset::Manual, false};
    platform::Event stored{platform::Event::Reset::Manual, false};

    Dispatcher_Hooks hooks;
    hooks.log_error = [](const std::string& text) { ADD_FAILURE() << text; };
    hooks.log_notice = [](const std::string&) {};
    hooks.data_log_answer = [](uint8_t) {};
    hooks.link_sound = [] {};
    hooks.send = [&](std::string_view line, bool) {
        std::lock_guard lock(mutex);
        order.push_back("line");
        return peer.Send(line);
    };
    hooks.wait = [&](platform::Event& event, std::chrono::milliseconds timeout) {
        if (&event != &r.Dispatch_Wake) return event.Wait(timeout);
        // The first pause holds until the event is stored, however slow the machine.
        if (!pausing.Is_Set()) {
            pausing.Set();
            stored.Wait(10s);
        }
        const bool woken = event.Wait(timeout);
        std::lock_guard lock(mutex);
        order.push_back(woken ? "woken" : "timed out");
        return woken;
    };
    Dispatcher dispatcher(r.Shared(), hooks);
    std::thread monitoring([&] { dispatcher.Execute(); });

    ASSERT_TRUE(pausing.Wait(10s));
    r.Append("1234", "1130");
    r.Dispatch_Wake.Set();
    stored.Set();
    Wait_Until([&] { return All_Reported(*r.ring, 1); }, 10s);
    r.terminate = true;
    r.Dispatch_Wake.Set();
    monitoring.join();

    ASSERT_TRUE(All_Reported(*r.ring, 1));
    const auto line = std::find(order.begin(), order.end(), "line");
    ASSERT_NE(line, order.end());
    ASSERT_NE(line, order.begin());
    EXPECT_EQ(*(line - 1), "woken") << "the line left at the wake, not after a full pause";
    EXPECT_EQ(std::count(order.begin(), order.end(), "line"), 1);
}

TEST(Dispatcher_Thread, ClearEventsDuringTcpTrafficReportsNothingTwice) {
    // The dispatcher writes its lines on a TCP connection and reads each answer from it on its
    // own thread; the automation software answers from another; the window thread's "Clear
    // Events" comes in the middle of the traffic.
    constexpr unsigned Before = 300, After = 300;
    rig::Dispatcher_Rig r;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    Tcp_Listener listener;
    Tcp_Connection link = Tcp_Connection::To(listener.Port());
    Tcp_Connection software = listener.Accept();
    ASSERT_TRUE(link.Is_Open());
    ASSERT_TRUE(software.Is_Open());

    Acknowledging_Software answering(software);
    Dispatcher dispatcher(r.Shared(), Tcp_Link_Hooks(link, r.Out_Answer, r.Out_Answer_Event));
    std::thread monitoring([&] { dispatcher.Execute(); });

    auto append = [&](unsigned i) {
        char zone[4];
        std::snprintf(zone, sizeof zone, "%03u", i % 1000);
        const uint32_t slot = r.Append("1234", "1130", zone);
        r.Dispatch_Wake.Set();
        return slot;
    };
    for (unsigned i = 0; i < Before; ++i)
        append(i);
    Clear_Events(*r.ring, r.Guard(), r.ring_path, r.Dispatch_Gate, [] {});
    std::vector<uint32_t> after;
    for (unsigned i = Before; i < Before + After; ++i)
        after.push_back(append(i));
    const auto all_reported = [&] {
        std::lock_guard lock(r.ring_mutex);
        return std::all_of(after.begin(), after.end(), [&](uint32_t slot) {
            return (r.ring->Slot[slot].Status & Status_Reported) != 0;
        });
    };
    Wait_Until(all_reported, 20s);

    r.Dispatch_Gate.Reset_Event();
    r.Out_Answer_Event.Set();
    r.terminate = true;
    monitoring.join();
    answering.Stop();

    ASSERT_TRUE(all_reported());
    const std::vector<std::string> lines = answering.Lines();
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << "no event reported twice";
    for (unsigned i = Before; i < Before + After; ++i) {
        char zone[4];
        std::snprintf(zone, sizeof zone, "%03u", i);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), Report("1234", "1130", "01", zone)), 1)
            << "event " << i << " after the clear";
    }
}

} // namespace
