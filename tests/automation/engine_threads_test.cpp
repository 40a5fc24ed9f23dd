// The engine's threads with traffic on both links, as the program runs them: panels send events
// over TCP to a receiver thread that takes each frame in (stored, then answered), the dispatcher
// reports them over TCP to automation software that acknowledges every line, and the window
// thread's commands come in the middle of it: Clear Events, object look-ups and deletes, a new
// key table. Runs under ThreadSanitizer with the other concurrency tests.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "automation/core/dispatcher.h"
#include "receiver/core/frame_intake.h"
#include "receiver/core/panel_stream.h"
#include "store/core/event_ring.h"
#include "store/core/key_table.h"
#include "store/core/object_table.h"
#include "tests/automation/tcp_link.h"
#include "tests/support/automation_software.h"
#include "tests/support/tcp_peer.h"
#include "tests/support/wait.h"
#include "tests/support/temp_folder.h"
#include "tools/common/dc09_answer_check.h"
#include "tools/common/dc09_frame.h"

using namespace std::chrono_literals;

namespace {

constexpr int Panels = 3;
// Each panel sends until the window thread's commands are over and it has sent some frames
// since, at most this many (one zone each; fewer than the ring holds, all panels together).
constexpr int Most_Frames = 999;
constexpr int Frames_After = 30;

std::string Account_Of(int panel) {
    return std::to_string(1001 + panel);
}

std::string Zone_Of(int frame) {
    char zone[12];
    std::snprintf(zone, sizeof zone, "%03d", frame % 1000);
    return zone;
}

// What the engine's threads share, as start-up creates it.
struct Engine {
    Temp_Folder folder;
    std::string ring_path = folder.File("tavrel.dat");
    std::string object_path = folder.File("latevn.dat");
    std::unique_ptr<Event_Ring> ring = std::make_unique<Event_Ring>();
    std::unique_ptr<Object_Table> objects = std::make_unique<Object_Table>();
    std::mutex ring_mutex, store_mutex, intake_mutex;
    std::atomic<uint64_t> ring_changes{0};
    Key_Table keys;
    Settings_Record settings{};
    std::atomic<uint32_t> link{Link_Open};
    std::atomic<uint8_t> answer{0};
    platform::Event answer_event{platform::Event::Reset::Manual, false};
    platform::Event gate{platform::Event::Reset::Manual, true};
    platform::Event wake{platform::Event::Reset::Automatic, false};
    std::atomic<bool> terminate{false};

    Engine() {
        Load_Event_Ring(ring_path, *ring);
        Load_Object_Table(object_path, *objects);
        settings.Mon_Port_Open = 1;
        settings.Test_Heartbeat_Period = 0;
    }
    Ring_Guard Guard() { return {ring_mutex, ring_changes}; }
};

// The receiver thread's loop over its panel connections: each read's frames taken in one after
// another, each stored before its answer goes out, the dispatcher woken after it.
void Serve_Panels(Engine& engine, std::vector<Tcp_Connection>& panels) {
    Data_File ring_file, object_file;
    Intake_Store store{*engine.ring,       engine.Guard(),    *engine.objects,
                       engine.ring_path,   engine.object_path, engine.store_mutex,
                       ring_file,          object_file,        nullptr};
    std::vector<Panel_Stream> streams(panels.size());
    Intake_Result result;
    AES_Contexts ciphers; // this thread's
    size_t open = panels.size();
    while (open > 0) {
        std::vector<pollfd> fds;
        for (const Tcp_Connection& panel : panels)
            fds.push_back({panel.Is_Open() ? panel.Fd() : -1, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (size_t i = 0; i < panels.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const std::span<uint8_t> room = streams[i].Free_Space();
            const ssize_t got = ::read(panels[i].Fd(), room.data(), room.size());
            if (got <= 0) {
                panels[i].Close();
                --open;
                continue;
            }
            streams[i].Take_In_Read(size_t(got), [&](std::span<uint8_t> frame) {
                const std::shared_ptr<const Account_Keys> keys = engine.keys.Snapshot();
                const Intake_Settings settings{0,
                                               engine.settings.DC9_Encoding_Key,
                                               0,
                                               engine.settings.DC9_Conn_Timeout,
                                               true,
                                               0,
                                               keys->Size() != 0 ? keys.get() : nullptr};
                {
                    const std::lock_guard whole_frame(engine.intake_mutex);
                    Take_In_Frame(frame, "127.0.0.1", settings, ciphers, store, std::time(nullptr),
                                  result);
                }
                panels[i].Send(std::string_view(result.Answer_Text, result.Answer_Length));
                if (Gives_Dispatcher_Work(result, settings.Keep_Unreported)) engine.wake.Set();
                return result.Outcome == Intake_Outcome::Unrecognised ? Frame_Taken::Unrecognised
                                                                      : Frame_Taken::Recognised;
            });
        }
    }
}

} // namespace

TEST(Engine_Threads, PanelsAutomationAndWindowCommandsTogether) {
    Engine engine;

    // The automation software: acknowledges every line at once.
    Tcp_Listener automation_port;
    Tcp_Connection link = Tcp_Connection::To(automation_port.Port());
    Tcp_Connection software = automation_port.Accept();
    ASSERT_TRUE(link.Is_Open() && software.Is_Open());
    Acknowledging_Software automation(software);

    // The dispatcher's thread, its link written and read there.
    Dispatcher dispatcher(
        Dispatcher_Shared{[&] { return std::make_shared<const Settings_Record>(engine.settings); },
                          *engine.ring, engine.Guard(), engine.ring_path, *engine.objects,
                          engine.link, engine.answer, engine.answer_event, engine.gate,
                          engine.wake, engine.terminate},
        Tcp_Link_Hooks(link, engine.answer, engine.answer_event));
    std::thread monitoring([&] { dispatcher.Execute(); });

    // The receiver thread and its panels, each sending its events stop-and-wait. A frame sent
    // once Clear Events has returned must come through; one sent before may be cleared.
    Tcp_Listener receiver_port;
    std::vector<Tcp_Connection> connections;
    std::atomic<bool> cleared{false}, commands_done{false};
    std::atomic<int> answered{0};
    std::vector<int> sent(Panels);
    std::vector<std::set<int>> after_clear(Panels);
    std::vector<std::thread> panels;
    for (int p = 0; p < Panels; ++p)
        panels.emplace_back([&, p] {
            Tcp_Connection panel = Tcp_Connection::To(receiver_port.Port());
            std::minstd_rand pad(unsigned(p + 1));
            int f = 0;
            for (; f < Most_Frames; ++f) {
                if (commands_done.load() && after_clear[size_t(p)].size() >= Frames_After) break;
                DC9_Frame_Fields fields;
                fields.Event = true;
                fields.Sequence = f + 1;
                fields.Account = Account_Of(p);
                fields.Zone = Zone_Of(f);
                if (cleared.load()) after_clear[size_t(p)].insert(f);
                ASSERT_TRUE(panel.Send(Build_DC9_Frame(fields, pad)));
                const auto answer = panel.Read_Until('\r');
                ASSERT_TRUE(answer) << "panel " << p << " frame " << f;
                EXPECT_EQ(Check_DC9_Answer(*answer, 0, nullptr).Token, "ACK");
                answered.fetch_add(1);
                // Paced a little, as panels are, so that the window's commands meet traffic.
                std::this_thread::sleep_for(200us);
            }
            sent[size_t(p)] = f;
        });
    for (int p = 0; p < Panels; ++p)
        connections.push_back(receiver_port.Accept());
    std::thread receiver([&] { Serve_Panels(engine, connections); });

    // The window thread: the lists' reads, a key change, deletes and Clear Events, mid-traffic.
    const auto traffic_reaches = [&](int count) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (answered.load() < count && std::chrono::steady_clock::now() < deadline) {
            const std::lock_guard lock(engine.store_mutex);
            (void)Copy_Object(*engine.objects, uint32_t(answered.load()) % 8);
        }
        return answered.load() >= count;
    };
    ASSERT_TRUE(traffic_reaches(50));
    Account_Keys keys;
    const uint8_t key[32] = {1, 2, 3};
    ASSERT_TRUE(keys.Set("9999", 1, key));
    engine.keys.Publish(std::move(keys));
    Delete_Object(*engine.objects, 0, Object_Capacity, engine.object_path, engine.store_mutex);
    ASSERT_TRUE(traffic_reaches(100));
    Clear_Events(*engine.ring, engine.Guard(), engine.ring_path, engine.gate, [] {},
                 &engine.intake_mutex);
    cleared = true;
    ASSERT_TRUE(traffic_reaches(150));
    Delete_All_Objects(*engine.objects, engine.object_path, engine.store_mutex, engine.gate,
                       [] {});
    EXPECT_LE(Count_Objects(*engine.objects, engine.store_mutex).Known, uint32_t(Panels));
    commands_done = true;

    for (std::thread& panel : panels)
        panel.join();
    receiver.join();
    const auto reported = [&](int p, int f) {
        const std::vector<std::string> lines = automation.Lines();
        return std::count(lines.begin(), lines.end(),
                          Report(Account_Of(p), "1130", "01", Zone_Of(f)));
    };
    const auto all_through = [&] {
        for (int p = 0; p < Panels; ++p)
            for (int f : after_clear[size_t(p)])
                if (reported(p, f) == 0) return false;
        return true;
    };
    Wait_Until(all_through, 30s);

    engine.gate.Reset_Event();
    engine.answer_event.Set();
    engine.terminate = true;
    monitoring.join();
    automation.Stop();

    int total = 0;
    for (int p = 0; p < Panels; ++p) {
        total += sent[size_t(p)];
        EXPECT_FALSE(after_clear[size_t(p)].empty()) << "panel " << p << " sent after the clear";
        for (int f = 0; f < sent[size_t(p)]; ++f) {
            if (after_clear[size_t(p)].count(f) != 0) {
                EXPECT_EQ(reported(p, f), 1) << "panel " << p << " frame " << f;
            } else { // perhaps cleared before its report
                EXPECT_LE(reported(p, f), 1) << "panel " << p << " frame " << f;
            }
        }
    }
    EXPECT_EQ(answered.load(), total) << "every frame acknowledged";
    std::set<std::string> accounts;
    for (const Object_Record& object : engine.objects->Record) {
        if (!Is_Object_In_Use(object)) continue;
        EXPECT_TRUE(accounts.insert(object.Account_Number).second) << object.Account_Number;
    }
}
