// "Clear Events" while the dispatcher waits for the automation software's answer: the answer
// reaches the dispatcher only once the window thread has finished clearing, yet nothing is
// marked in the cleared ring or its file.
#include <fstream>

#include "app/data_log_window.h"
#include "automation/core/send_to_automation.h"
#include "automation/dispatcher_thread.h"
#include "link_fixture.h"
#include "store/core/event_ring.h"

namespace {

struct Clear_Events_Test : Link_Fixture {
    std::unique_ptr<Monitoring_Thread> thread;
    std::unique_ptr<Automation_Outlets> outlets;

    void SetUp() override {
        Link_Fixture::SetUp();
        Make_Log_Windows();
        state.Ring = std::make_unique<Event_Ring>();
        state.Objects = std::make_unique<Object_Table>();
        std::ofstream(state.Ring_Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(state.Ring.get()), sizeof(Event_Ring));
        state.Settings.Mon_Port_Open = 1;
        state.Settings.Mon_Server = 1;
    }

    void TearDown() override {
        state.Dispatch_Gate.Reset_Event();
        state.Out_Answer_Event.Set();
        thread->Request_Stop();
        Process_Events_Until([&] { return thread->isFinished(); }, 5000);
        thread.reset();
        Link_Fixture::TearDown();
    }

    // The dispatcher on its thread, sending through the link as the program does.
    void Start_Dispatcher() {
        outlets.reset(new Automation_Outlets{port,
                                             [this](std::string_view line, bool is_heartbeat) {
                                                 Send_Result result = Send_Result::Sent;
                                                 Run_On_Window_Thread([&] {
                                                     result = link->Send_Line(line, is_heartbeat);
                                                 });
                                                 return result;
                                             },
                                             [](const std::string&) {}, {}, {}});
        thread = std::make_unique<Monitoring_Thread>(
            state, Window_Thread_Hooks([this](std::string_view line, bool is_heartbeat) {
                return Send_To_Automation(*outlets, *state.Published.Current(), line, is_heartbeat);
            }));
        thread->start();
    }
};

bool All_Zero(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

} // namespace

TEST_F(Clear_Events_Test, AnswerAfterTheClearMarksNothing) {
    const Event_Record record = Contact_ID_Event("1234", "1130");
    Append_Event(*state.Ring, {state.Ring_Mutex, state.Ring_Changes}, record, true);

    Tick(); // listening
    QTcpSocket software;
    software.connectToHost(QHostAddress::LocalHost, mon_port);
    ASSERT_TRUE(Process_Events_Until([&] { return link->Server_Connections() == 1; }));
    Tick(); // the link is open; with no heartbeat it counts as confirmed
    Start_Dispatcher();
    ASSERT_TRUE(Process_Events_Until([&] { return software.bytesAvailable() >= 21; }));
    EXPECT_EQ(software.readAll(), "5011 181234E13001015\x14");

    // The acknowledgement is on its way while the operator clears the events.
    software.write("\x06", 1);
    software.flush();
    Clear_Events(*state.Ring, {state.Ring_Mutex, state.Ring_Changes}, state.Ring_Path,
                 state.Dispatch_Gate, [] {});
    // A heartbeat in the next pass shows that the dispatcher is done with the report.
    state.Settings.Test_Heartbeat_Period = 1;
    state.Published.Publish(state.Settings);
    ASSERT_TRUE(Process_Events_Until([&] { return software.bytesAvailable() >= 23; }));
    EXPECT_EQ(software.readAll(), "101000           @    \x14");

    EXPECT_TRUE(All_Zero(state.Ring.get(), sizeof(Event_Ring)))
        << "slot 0 status " << int(state.Ring->Slot[0].Status);
    std::ifstream file(state.Ring_Path, std::ios::binary);
    std::vector<char> bytes(sizeof(Event_Ring));
    file.read(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(All_Zero(bytes.data(), bytes.size()))
        << "slot 0 status in the file " << int(bytes[4]);
}
