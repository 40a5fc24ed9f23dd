// The automation link on the dispatcher's thread, as the program runs it: lines leave and their
// answers are read there, with the window thread busy elsewhere; the operator's commands from
// the window thread meet the traffic; shutdown ends the thread in an answer wait.
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "automation/automation_link.h"
#include "automation/core/serial_port.h"
#include "automation/dispatcher_thread.h"
#include "store/core/event_ring.h"
#include "tests/automation/link_fixture.h"
#include "tests/support/automation_software.h"
#include "tests/support/free_port.h"
#include "tests/support/record_text.h"
#include "tests/support/shell_fixture.h"

namespace {

struct Link_Thread_Test : Shell_Fixture {
    Serial_Port port;
    std::unique_ptr<Automation_Link> link;
    std::unique_ptr<Monitoring_Thread> thread;
    uint16_t mon_port = 0;

    void SetUp() override {
        Shell_Fixture::SetUp();
        Make_Form();
        Make_Log_Windows(); // hidden: no answer goes to the data log
        state.Ring = std::make_unique<Event_Ring>();
        state.Objects = std::make_unique<Object_Table>();
        std::ofstream(state.Ring_Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(state.Ring.get()), sizeof(Event_Ring));
        mon_port = Free_Port();
        state.Settings.Mon_Port_Open = 1;
        state.Settings.Mon_Server = 1;
        state.Settings.Mon_Port = mon_port;
        state.Settings.Test_Heartbeat_Period = 0;
        state.Published.Publish(state.Settings);
        link = std::make_unique<Automation_Link>(state, *form, port, nullptr);
        thread = std::make_unique<Monitoring_Thread>(state, Link_Hooks(*link, port), link.get());
        thread->start();
    }

    void TearDown() override {
        if (thread) Stop();
        link.reset();
        Shell_Fixture::TearDown();
    }

    bool Stop() { return Stop_Dispatcher_Thread(state, thread); }

    // The automation software connected to the server port, once the link is up.
    Tcp_Connection Connect() {
        EXPECT_TRUE(Process_Events_Until(
            [&] {
                return form->RichEdit_Log->toPlainText().contains(
                    QStringLiteral("Waiting for connection..."));
            },
            20000));
        Tcp_Connection software = Connect_Automation(mon_port);
        EXPECT_TRUE(
            Process_Events_Until([this] { return state.Out_Link_State.load() == Link_Up; }, 20000));
        return software;
    }

    uint32_t Append(unsigned zone_number) {
        char zone[4];
        std::snprintf(zone, sizeof zone, "%03u", zone_number % 1000);
        const Event_Record record = Contact_ID_Event("1234", "1130", zone);
        const uint32_t slot =
            *Append_Event(*state.Ring, {state.Ring_Mutex, state.Ring_Changes}, record, true);
        state.Dispatch_Wake.Set();
        return slot;
    }

    bool Reported(uint32_t slot) {
        std::lock_guard lock(state.Ring_Mutex);
        return (state.Ring->Slot[slot].Status & Status_Reported) != 0;
    }

    static std::string Line_Of(unsigned zone_number) {
        char zone[4];
        std::snprintf(zone, sizeof zone, "%03u", zone_number % 1000);
        return Report("1234", "1130", "01", zone);
    }
};

TEST_F(Link_Thread_Test, LinesLeaveAndAreAnsweredWhileTheWindowThreadIsBusy) {
    Tcp_Connection software = Connect();
    // From here on the window thread handles no event until every line is through.
    constexpr unsigned Events = 50;
    std::vector<uint32_t> appended;
    for (unsigned i = 0; i < Events; ++i) {
        appended.push_back(Append(i));
        ASSERT_EQ(Next_Line(software), Line_Of(i));
        ASSERT_TRUE(software.Send(std::string(1, ACK)));
    }
    EXPECT_TRUE(Wait_Until([&] { return Reported(appended.back()); }));
    for (uint32_t slot : appended)
        EXPECT_TRUE(Reported(slot)) << "slot " << slot;
}

TEST_F(Link_Thread_Test, ClearEventsDuringTrafficReportsNothingTwiceAndLosesNothingAfter) {
    Tcp_Connection software = Connect();
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<bool> done{false};
    // The automation software answers every line from its own thread.
    std::thread answering([&] {
        while (!done.load()) {
            const auto line = software.Read_Until(DC4, std::chrono::milliseconds(100));
            if (!line) continue;
            software.Send(std::string(1, ACK));
            std::lock_guard lock(mutex);
            lines.push_back(*line);
        }
    });
    constexpr unsigned Before = 300, After = 300;
    for (unsigned i = 0; i < Before; ++i)
        Append(i);
    // The operator's "Clear Events" while lines are on their way.
    Clear_Events(*state.Ring, {state.Ring_Mutex, state.Ring_Changes}, state.Ring_Path,
                 state.Dispatch_Gate, [] {});
    std::vector<uint32_t> appended;
    for (unsigned i = Before; i < Before + After; ++i)
        appended.push_back(Append(i));
    EXPECT_TRUE(Wait_Until([&] {
        return std::all_of(appended.begin(), appended.end(),
                           [this](uint32_t s) { return Reported(s); });
    }));
    done = true;
    answering.join();

    std::set<std::string> unique(lines.begin(), lines.end());
    EXPECT_EQ(unique.size(), lines.size()) << "no event reported twice";
    for (unsigned i = Before; i < Before + After; ++i)
        EXPECT_EQ(unique.count(Line_Of(i)), 1u) << "event " << i << " after the clear";
}

TEST_F(Link_Thread_Test, ShutdownEndsAnAnswerWaitOnTheSocket) {
    Tcp_Connection software = Connect();
    Append(1);
    ASSERT_EQ(Next_Line(software), Line_Of(1)); // never answered
    EXPECT_TRUE(Stop());
    EXPECT_EQ(link->thread(), QCoreApplication::instance()->thread())
        << "the link comes back to the window thread, shut down";
}

} // namespace
