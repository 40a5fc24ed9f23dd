// The operator's commands from the window thread while panels send to the receiver thread:
// "Clear Events", "Delete all objects", an account's own key, a port change. Each is applied once;
// a frame is cleared whole or kept whole and never stored twice; frames sent after the clear are
// all kept; the receiver answers while the window thread is busy; shutdown ends without a deadlock.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <thread>

#include "app/core/log_text.h"
#include "program/receiver_part.h"
#include "program/store_part.h"
#include "receiver/dc09_receiver_port.h"
#include "store/core/event_ring.h"
#include "store/core/key_file.h"
#include "store/core/object_table.h"
#include "store/event_list_window.h"
#include "store/object_list_window.h"
#include "tests/support/free_port.h"
#include "tests/support/shell_fixture.h"
#include "tools/common/dc09_frame.h"
#include "tools/common/panel_link.h"

namespace {

using namespace std::chrono_literals;

constexpr int Panels = 4;
constexpr int Frames_Each = 250; // two events each: 2000 events, within the ring's 4096 slots

std::string Account_Of(int panel) {
    return "AC" + std::to_string(10 + panel);
}

// A frame of two SIA events whose zones are the frame's number.
std::string Frame(int panel, int number, std::minstd_rand& pad) {
    DC9_Frame_Fields fields;
    fields.Sequence = number + 1;
    fields.Account = Account_Of(panel);
    char sia[32];
    std::snprintf(sia, sizeof sia, "Nri1/BA%03d/TA%03d", number, number);
    fields.SIA = sia;
    return Build_DC9_Frame(fields, pad);
}

struct Engine_Commands_Test : Shell_Fixture {
    Receiver_Counters counters;
    Program_Parts parts;
    uint16_t port_number = 0;

    void SetUp() override {
        Shell_Fixture::SetUp();
        Make_Form();
        Make_Log_Windows();
        state.Startup_Announced = true;
        state.Ring = std::make_unique<Event_Ring>();
        Load_Event_Ring(state.Ring_Path, *state.Ring);
        state.Objects = std::make_unique<Object_Table>();
        Load_Object_Table(state.Object_Path, *state.Objects);
        state.Key_Path = state.Data_Folder + Key_File_Name;
        port_number = Free_Port();
        state.Settings.DC9_Port = port_number;
        state.Settings.DC9_Port_Enable = 1;
        state.Settings.Mon_Port_Open = 0;
        state.Published.Publish(state.Settings);
        parts.Parts = {Store_Part(), Receiver_Part(counters)};
        for (const Program_Part& part : parts.Parts)
            part.Create(*form, state);
        form->Refresh_ReceiverExecute();
        Form_Events->Confirm = [](const Question&) { return true; };
        Form_Latest_Events->Confirm = [](const Question&) { return true; };
        for (const Program_Part& part : parts.Parts)
            if (part.Start_Timers) part.Start_Timers();
    }

    void TearDown() override {
        for (const Program_Part& part : parts.Parts)
            if (part.Stop_Timers) part.Stop_Timers();
        for (const Program_Part& part : parts.Parts)
            if (part.Close_Sockets) part.Close_Sockets();
        Form_Events = nullptr;
        Form_Latest_Events = nullptr;
        Shell_Fixture::TearDown();
    }

    // Log lines with this text, in the log file.
    int Logged(const std::string& text) {
        int count = 0;
        for (const std::string& line :
             Read_Log_Lines(Current_Log_File_Name()).value_or(std::vector<std::string>{}))
            count += line.size() >= text.size() &&
                     line.compare(line.size() - text.size(), text.size(), text) == 0;
        return count;
    }

    Panel_Link Connect(uint16_t number) {
        Panel_Link link;
        // The window thread waits here; the receiver thread accepts all the same.
        for (int attempt = 0; attempt < 200 && !link.Is_Open(); ++attempt)
            if (link.Connect("127.0.0.1", number, 10s) != "") std::this_thread::sleep_for(50ms);
        return link;
    }
};

} // namespace

TEST_F(Engine_Commands_Test, CommandsWhilePanelsSendAreAppliedOnceAndKeepFramesWhole) {
    std::atomic<bool> cleared{false};
    std::atomic<int> acknowledged{0};
    std::atomic<int> finished{0};
    // Per panel, the first frame sent after the clear had ended.
    std::vector<int> first_after_clear(Panels, Frames_Each);
    std::vector<std::thread> panels;
    for (int panel = 0; panel < Panels; ++panel)
        panels.emplace_back([&, panel] {
            Panel_Link link = Connect(port_number);
            EXPECT_TRUE(link.Is_Open());
            std::minstd_rand pad(panel);
            for (int number = 0; number < Frames_Each; ++number) {
                if (cleared && first_after_clear[size_t(panel)] == Frames_Each)
                    first_after_clear[size_t(panel)] = number;
                std::string answer;
                if (!link.Send(Frame(panel, number, pad)) ||
                    link.Read_Answer(answer, 30s) != Panel_Link::Read_Result::Answer)
                    break;
                EXPECT_NE(answer.find("\"ACK\""), std::string::npos) << answer;
                ++acknowledged;
            }
            ++finished;
        });

    // The commands, while the frames come.
    ASSERT_TRUE(
        Process_Events_Until([&] { return acknowledged >= Panels * Frames_Each / 4; }, 60000));
    Form_Events->findChild<QAction*>("Clear1")->trigger();
    cleared = true;
    ASSERT_TRUE(
        Process_Events_Until([&] { return acknowledged >= Panels * Frames_Each / 2; }, 60000));
    Form_Latest_Events->findChild<QAction*>("Menu_Delete_Objects")->trigger();
    const std::array<uint8_t, 32> key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(key_table.Change(state.Key_Path,
                               [&](Account_Keys& keys) { return keys.Set("ABCD", 1, key.data()); }),
              0);
    ASSERT_TRUE(Process_Events_Until([&] { return finished == Panels; }, 120000));
    for (std::thread& panel : panels)
        panel.join();
    EXPECT_EQ(acknowledged, Panels * Frames_Each);

    // Every frame kept whole, none twice; every frame sent after the clear kept.
    std::map<std::pair<std::string, std::string>, int> events;
    {
        const std::lock_guard lock(state.Ring_Mutex);
        for (const Event_Record& record : state.Ring->Slot)
            if (Event_Status(record) != 0) ++events[{record.Account_Number, record.Zone_User}];
    }
    for (const auto& [frame, count] : events)
        EXPECT_EQ(count, 2) << frame.first << " zone " << frame.second;
    for (int panel = 0; panel < Panels; ++panel)
        for (int number = first_after_clear[size_t(panel)]; number < Frames_Each; ++number) {
            char zone[12];
            std::snprintf(zone, sizeof zone, "%03d", number);
            EXPECT_EQ(events.count({Account_Of(panel), zone}), 1u)
                << Account_Of(panel) << " frame " << number;
        }
    // The objects the frames after the deletion made, each once.
    std::map<std::string, int> objects;
    for (uint32_t index = 0; index < Object_Capacity; ++index) {
        const Object_Record record = [&] {
            const std::lock_guard lock(state.Store_Mutex);
            return Copy_Object(*state.Objects, index);
        }();
        if (Is_Object_In_Use(record)) ++objects[record.Account_Number];
    }
    for (const auto& [account, count] : objects)
        EXPECT_EQ(count, 1) << account;

    // The account's own key is in use: its clear frame refused, its encrypted one taken.
    {
        Panel_Link link = Connect(port_number);
        std::minstd_rand pad(7);
        DC9_Frame_Fields fields;
        fields.Account = "ABCD";
        std::string answer;
        ASSERT_TRUE(link.Send(Build_DC9_Frame(fields, pad)));
        ASSERT_EQ(link.Read_Answer(answer, 30s), Panel_Link::Read_Result::Answer);
        EXPECT_EQ(answer.find("\"ACK\""), std::string::npos) << answer;
        fields.Key_Bits = 128;
        fields.Key = key;
        fields.Timestamp = std::time(nullptr); // an encrypted frame must carry its time
        ASSERT_TRUE(link.Send(Build_DC9_Frame(fields, pad)));
        ASSERT_EQ(link.Read_Answer(answer, 30s), Panel_Link::Read_Result::Answer);
        EXPECT_NE(answer.find("ACK\""), std::string::npos) << answer;
    }

    // A port change: closed once, opened on the new number, answering there.
    form->CheckBox_DC9_Port_Enable->click();
    const std::string closed = "Port " + std::to_string(port_number) + " closed.";
    ASSERT_TRUE(Process_Events_Until([&] { return Logged(closed) == 1; }, 30000));
    const uint16_t next = Free_Port();
    form->LabeledEdit_DC9_Port->setText(QString::number(next));
    form->CheckBox_DC9_Port_Enable->click();
    const std::string opened = "Port " + std::to_string(next) + " is open.";
    ASSERT_TRUE(Process_Events_Until([&] { return Logged(opened) == 1; }, 30000));
    Panel_Link link = Connect(next);
    std::minstd_rand pad(99);
    ASSERT_TRUE(link.Send(Frame(0, 999, pad)));
    std::string answer;
    EXPECT_EQ(link.Read_Answer(answer, 30s), Panel_Link::Read_Result::Answer);
    EXPECT_EQ(Logged(closed), 1);
    EXPECT_EQ(Logged(opened), 1);
}
