// The automation path through the real program: a panel's frames to the receiver port, the
// lines at the automation software, its answers, and the ring file's status bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <unistd.h>

#include "records/event_record.h"
#include "records/object_record.h"
#include "tests/automation/pty_pair.h"
#include "tests/support/automation_software.h"
#include "tests/support/dc09_send_panel.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/morvel_process.h"
#include "tests/support/record_text.h"

using namespace std::chrono_literals;

namespace {

// File_Status reads a slot's status byte: an event kept but not yet acknowledged carries only
// Status_New; one the automation software acknowledged carries all three bits.
constexpr uint8_t File_Stored = Status_New;                                     // 1
constexpr uint8_t File_Reported = Status_New | Status_Stored | Status_Reported; // 7

// Members are built in declaration order: receiver_port reads the running process's port, and
// panel needs receiver_port, so morvel must come first.
struct Automation_End_To_End : ::testing::Test {
    Morvel_Process morvel;
    uint16_t receiver_port = morvel.Receiver_Port();
    // Client-mode tests replace this with a simulator's listening port before calling Start.
    uint16_t automation_port = Free_Port();
    Dc09_Send_Panel panel{receiver_port};

    std::string Automation_Port() const { return std::to_string(automation_port); }

    // Settings on top of an open receiver port and a TCP server link without heartbeats.
    void Start(const std::vector<std::string>& settings = {}) {
        // The callers' settings go after these defaults; tests repeat keys set here, such as
        // Mon_Port_Open or Test_Heartbeat_Period, to change them.
        std::vector<std::string> all{"DC9_Port_Enable=1",
                                     "DC9_Port=" + std::to_string(receiver_port),
                                     "Mon_Port_Open=1",
                                     "Mon_Server=1",
                                     "Mon_Port=" + Automation_Port(),
                                     "Test_Heartbeat_Period=0"};
        all.insert(all.end(), settings.begin(), settings.end());
        // A failing ASSERT here returns only from Start, so a test that must stop on it wraps the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(morvel.Set(all), 0);
        ASSERT_TRUE(morvel.Start());
    }

    // Polls until every listed slot has its expected status byte, so a status written just after
    // the last answer still counts; the result is Wait_Until's, false if the statuses never all
    // match.
    bool File_Statuses(const std::vector<std::pair<uint32_t, uint8_t>>& expected) const {
        return Wait_Until([&] {
            return std::all_of(expected.begin(), expected.end(), [&](const auto& e) {
                return morvel.File_Status(e.first) == e.second;
            });
        });
    }

    // TearDown stops the program after every test, including the ones that already stopped it
    // once, and expects exit code 0.
    void TearDown() override {
        // The program's own log tells what it was doing when a line did not come.
        if (HasFailure()) ADD_FAILURE() << "the receiver's log:\n" << morvel.Standard_Output();
        EXPECT_EQ(morvel.Stop(), 0) << morvel.Error_Output();
    }
};

} // namespace

// Slots 0 to 3 fill in arrival order; the link test in slot 1 is skipped, so the reports come from
// 0, 2 and 3, each only after the previous one was acknowledged.
TEST_F(Automation_End_To_End, EventsGoOutInRingOrderWithoutLinkTestsAndAreMarkedReported) {
    Start();
    // All of them arrive while no automation software is connected.
    ASSERT_TRUE(panel.Event("1234", "1130"));
    ASSERT_TRUE(panel.Link_Test("1234"));
    ASSERT_TRUE(panel.Event("1234", "3130"));
    ASSERT_TRUE(panel.Event("5678AB", "1401", "02", "007"));
    // All four wait as stored before any software connects, so none can have been reported early.
    ASSERT_TRUE(
        File_Statuses({{0, File_Stored}, {1, File_Stored}, {2, File_Stored}, {3, File_Stored}}));

    Tcp_Connection automation = Connect_Automation(automation_port);
    for (const std::string& expected :
         {Report("1234", "1130"), Report("1234", "3130"),
          // An account longer than the Contact ID line's four characters goes whole.
          std::string("S011[#5678AB|1401 02 007]\x14")}) {
        EXPECT_EQ(Next_Line(automation), expected) << "no heartbeat with the period 0";
        automation.Send(std::string(1, ACK));
    }
    EXPECT_TRUE(File_Statuses({{0, File_Reported}, {2, File_Reported}, {3, File_Reported}}));
    EXPECT_EQ(morvel.File_Status(1), File_Stored) << "a link test is stored, never reported";
    // The established line follows an acknowledged heartbeat, and with period 0 none is ever sent.
    EXPECT_EQ(morvel.Count("Connection with automation software established."), 0u);
}

namespace {

// The nice value of each of the program's threads by name (/proc/PID/task/TID/stat).
std::map<std::string, int> Thread_Nice_Values(pid_t pid) {
    // Each thread has a task directory whose stat file holds its name in parentheses; the name may
    // contain spaces or parentheses, so the first '(' and the last ')' bound it.
    std::map<std::string, int> nice_of;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        // Skipping ") " leaves the state field first; reading fields 3 through 19 takes 17 reads,
        // and the last one read is the nice value.
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        for (int number = 3; number <= 19; ++number) // after the name: the state (3) to nice (19)
            fields >> field;
        // Threads with the same name share one key, and the last one read wins.
        nice_of[text.substr(open + 1, close - open - 1)] = std::stoi(field);
    }
    return nice_of;
}

} // namespace

TEST_F(Automation_End_To_End, DispatcherThreadRunsBeforeTheOthersWhereTheProgramMayLetIt) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The tests run as root where they install their packages; as another user the limit says.
    const int steps = ::geteuid() == 0 ? 5 : 0;
    std::map<std::string, int> nice_of;
    // Thread names are cut at 15 characters. The dispatcher sets its value once it runs.
    EXPECT_TRUE(Wait_Until([&] {
        nice_of = Thread_Nice_Values(morvel.Pid());
        return nice_of.contains("Monitoring_Thre") && nice_of.contains("Receiver_Thread") &&
               nice_of.at("Monitoring_Thre") == nice_of.at("Receiver_Thread") - steps;
    }));
    ASSERT_TRUE(nice_of.contains("morvel") && nice_of.contains("Receiver_Thread"));
    // The main thread, named after the program, is compared with the receiver thread to show that
    // only the dispatcher moved.
    EXPECT_EQ(nice_of.at("morvel"), nice_of.at("Receiver_Thread")) << "the others keep theirs";
    ASSERT_TRUE(panel.Link_Test("1234")); // the program is up: its stop below is a clean one
}

// The event is stored before any software connects, yet the heartbeat still goes first; after
// that, later reports need no new heartbeat and the established line is logged once.
TEST_F(Automation_End_To_End, HeartbeatConfirmsTheLinkOnceBeforeAnyReport) {
    Start({"Test_Heartbeat_Period=30"});
    ASSERT_TRUE(panel.Event("1234", "1130"));
    Tcp_Connection automation = Connect_Automation(automation_port);
    EXPECT_EQ(Next_Line(automation), Heartbeat);
    automation.Send(std::string(1, ACK));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130"));
    automation.Send(std::string(1, ACK));
    ASSERT_TRUE(morvel.Wait_For_Log("Connection with automation software established."));

    ASSERT_TRUE(panel.Event("1234", "1131"));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1131")) << "the link stays confirmed";
    automation.Send(std::string(1, ACK));
    EXPECT_TRUE(File_Statuses({{0, File_Reported}, {1, File_Reported}}));
    EXPECT_EQ(morvel.Count("Connection with automation software established."), 1u);
}

TEST_F(Automation_End_To_End, NegativeAnswerIsRetriedAfterTwoSecondsOnAConfirmedLink) {
    Start({"Test_Heartbeat_Period=30"});
    Tcp_Connection automation = Connect_Automation(automation_port);
    EXPECT_EQ(Next_Line(automation), Heartbeat);
    automation.Send(std::string(1, ACK));
    ASSERT_TRUE(panel.Event("1234", "1130"));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130"));
    // The time is taken before NAK is sent, so the measured gap is at least the real retry wait.
    const auto refused = Clock::now();
    automation.Send(std::string(1, NAK));
    // Offered again without a heartbeat first: the link is still confirmed.
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130"));
    EXPECT_GE(Clock::now() - refused, 2000ms);
    automation.Send(std::string(1, ACK));
    EXPECT_TRUE(File_Statuses({{0, File_Reported}}));
    EXPECT_EQ(morvel.Count("Link error (data): negative ACK from automation software."), 1u);
}

// With a 3-second period, a report left unanswered counts as a link error; slot 0 stays stored,
// and the program closes the connection.
TEST_F(Automation_End_To_End, MissingAnswerDropsTheLinkUntilTheNextHeartbeat) {
    Start({"Test_Heartbeat_Period=3"});
    Tcp_Connection automation = Connect_Automation(automation_port);
    EXPECT_EQ(Next_Line(automation), Heartbeat);
    automation.Send(std::string(1, ACK));
    ASSERT_TRUE(panel.Event("1234", "1130"));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130")); // left unanswered
    ASSERT_TRUE(morvel.Wait_For_Log("Link error (data): no ACK from automation software."));
    EXPECT_EQ(morvel.File_Status(0), File_Stored);
    EXPECT_TRUE(automation.Closed_By_Peer()) << "a late answer must find no line to answer";
    automation = Connect_Automation(automation_port);
    EXPECT_EQ(Next_Line(automation), Heartbeat) << "reports wait for a confirmed link";
    automation.Send(std::string(1, ACK));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130"));
    automation.Send(std::string(1, ACK));
    EXPECT_TRUE(File_Statuses({{0, File_Reported}}));
    // Two: one for each connection whose heartbeat was acknowledged.
    EXPECT_EQ(morvel.Count("Connection with automation software established."), 2u);
}

TEST_F(Automation_End_To_End, EventsWhileTheSoftwareIsAwayAreDeliveredWhenItReconnects) {
    Start();
    Tcp_Connection automation = Connect_Automation(automation_port);
    ASSERT_TRUE(panel.Event("1234", "1130"));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130"));
    automation.Send(std::string(1, ACK));
    // Waiting for slot 0 before closing makes sure the first acknowledgement was taken, so that
    // event is not offered again after the reconnect.
    ASSERT_TRUE(File_Statuses({{0, File_Reported}}));
    automation.Close();

    ASSERT_TRUE(panel.Event("1234", "1131"));
    ASSERT_TRUE(panel.Link_Test("1234"));
    ASSERT_TRUE(panel.Event("1234", "1132"));
    ASSERT_TRUE(panel.Event("1234", "3131"));
    // Slots 1 to 4 hold the events that arrived while away; the link test in slot 2 is skipped, so
    // three reports follow in ring order.
    automation = Connect_Automation(automation_port);
    for (const std::string& expected :
         {Report("1234", "1131"), Report("1234", "1132"), Report("1234", "3131")}) {
        EXPECT_EQ(Next_Line(automation), expected);
        automation.Send(std::string(1, ACK));
    }
    EXPECT_TRUE(File_Statuses({{1, File_Reported}, {3, File_Reported}, {4, File_Reported}}));
    EXPECT_EQ(morvel.File_Status(2), File_Stored);
}

// While the automation software answers its heartbeats, a second connection is refused and
// the reports stay with the first; once the first stops answering, the next one takes over.
TEST_F(Automation_End_To_End, SecondClientIsRefusedWhileTheFirstAnswers) {
    Start({"Test_Heartbeat_Period=30"});
    Tcp_Connection first = Connect_Automation(automation_port);
    EXPECT_EQ(Next_Line(first), Heartbeat);
    first.Send(std::string(1, ACK));
    ASSERT_TRUE(morvel.Wait_For_Log("Connection with automation software established."));

    for (int n = 0; n < 3; ++n) {
        // A plain connection: Is_Open shows that the connection itself was made, and
        // Closed_By_Peer shows that the program then closed it.
        Tcp_Connection intruder = Tcp_Connection::To(automation_port);
        ASSERT_TRUE(intruder.Is_Open());
        EXPECT_TRUE(intruder.Closed_By_Peer()) << n;
    }
    const std::string refused = "Connection from 127.0.0.1 to automation software port " +
                                Automation_Port() +
                                " refused: the automation software is connected.";
    EXPECT_TRUE(morvel.Wait_For_Log(refused));
    ASSERT_TRUE(panel.Event("1234", "1130"));
    EXPECT_EQ(Next_Line(first), Report("1234", "1130"));
    first.Send(std::string(1, ACK));
    ASSERT_TRUE(File_Statuses({{0, File_Reported}}));
    EXPECT_EQ(morvel.Count(refused), 1u)
        << "a burst of refusals is one line, then a count";

    ASSERT_TRUE(panel.Event("1234", "1131"));
    // The first connection's silence ends it; the second must earn its own heartbeat before the
    // report of slot 1 is offered again.
    EXPECT_EQ(Next_Line(first), Report("1234", "1131")); // left unanswered
    EXPECT_TRUE(first.Closed_By_Peer());
    Tcp_Connection second = Connect_Automation(automation_port);
    EXPECT_EQ(Next_Line(second), Heartbeat);
    second.Send(std::string(1, ACK));
    EXPECT_EQ(Next_Line(second), Report("1234", "1131"));
    second.Send(std::string(1, ACK));
    EXPECT_TRUE(File_Statuses({{1, File_Reported}}));
}

// The automation software answers a line after its answer wait, then refuses the next: the
// late acknowledgement must not count for any later line, and the refused line goes out again.
TEST_F(Automation_End_To_End, LateAnswerThenRefusalSendsTheRefusedLineAgain) {
    // With no heartbeats, A goes out as soon as the software connects, and B waits behind it in
    // slot 1.
    Start();
    Tcp_Connection automation = Connect_Automation(automation_port);
    ASSERT_TRUE(panel.Event("1234", "1130"));
    ASSERT_TRUE(panel.Event("1234", "1131"));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130"));
    ASSERT_TRUE(morvel.Wait_For_Log("Link error (data): no ACK from automation software."));
    automation.Send(std::string(1, ACK)); // A's answer, late
    // Whatever still comes on this connection is refused.
    for (int n = 0; n < 3; ++n) {
        // An empty line means nothing came before the 3-second deadline, so the loop stops early;
        // any line that does come is refused.
        if (Next_Line(automation, false, 3000ms).empty()) break;
        automation.Send(std::string(1, NAK));
    }
    automation = Connect_Automation(automation_port);
    // Slot 0 is still only stored: the ACK that came after the answer wait was counted for
    // nothing.
    EXPECT_EQ(morvel.File_Status(0), File_Stored) << "the late answer acknowledged nothing";
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130"));
    automation.Send(std::string(1, ACK));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1131"));
    automation.Send(std::string(1, NAK));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1131")) << "a refused line goes again";
    automation.Send(std::string(1, ACK));
    EXPECT_TRUE(File_Statuses({{0, File_Reported}, {1, File_Reported}}));
}

// With Out_IP set, the refusal line has no reason added, unlike the refusal of a second client
// while the first one answers.
TEST_F(Automation_End_To_End, StrangerIsRefusedAndTheFeedStaysWithOut_IP) {
    Start({"Out_IP=127.0.0.1"});
    Tcp_Connection automation = Connect_Automation(automation_port);
    Tcp_Connection stranger = Connect_Automation(automation_port, "127.0.0.2");
    ASSERT_TRUE(stranger.Is_Open());
    EXPECT_TRUE(stranger.Closed_By_Peer());
    EXPECT_TRUE(morvel.Wait_For_Log("Connection from 127.0.0.2 to automation software port " +
                                    Automation_Port() + " refused."));
    ASSERT_TRUE(panel.Event("1234", "1130"));
    EXPECT_EQ(Next_Line(automation), Report("1234", "1130"));
    automation.Send(std::string(1, ACK));
    EXPECT_TRUE(File_Statuses({{0, File_Reported}}));
}

namespace {

// The object file with one object: account 5678 on receiver 2, line 3.
void Seed_Object(const Morvel_Process& morvel, uint8_t ping_state, uint32_t ping_timeout_minutes) {
    // The table is static and reset with = {} on each call, so nothing from an earlier seed
    // survives and every other record stays zero; it is written whole, as raw bytes, before Start
    // so the program finds it when it starts.
    static Object_Table objects;
    objects = {};
    Object_Record& object = objects.Record[0];
    object.Last_Event_Time = 1700000000;
    Put_Text(object.Account_Number, "5678");
    Put_Text(object.Receiver_Number, "2");
    Put_Text(object.Line_Number, "3");
    object.Ping_State = ping_state;
    object.Ping_Timeout = ping_timeout_minutes;
    morvel.Write_File(morvel.Object_Path(), &objects, sizeof objects);
}

// Expected lines are compared whole, including the trailing DC4 that ends every line the program
// sends.
const std::string Trouble_5678 = std::string("5023 185678E35001000") + DC4;
// The restore follows the frame that brought the object back, with that frame's receiver and
// line.
const std::string Restore_5678 = std::string("5011 185678R35001000") + DC4;

// After the trouble report: a frame of the object restores it; the restore and the event are
// reported once each, and nothing more follows for the object.
void Expect_Restore_Once(Dc09_Send_Panel& panel, Tcp_Connection& automation) {
    // The restore and the event's own report may come in either order, so both are collected into
    // a multiset and each is acknowledged before the next is read.
    EXPECT_TRUE(panel.Event("5678", "1130"));
    std::multiset<std::string> lines;
    for (int n = 0; n < 2; ++n) {
        lines.insert(Next_Line(automation));
        automation.Send(std::string(1, ACK));
    }
    EXPECT_EQ(lines, (std::multiset<std::string>{Restore_5678, Report("5678", "1130")}));
    // An event from another account must be the very next line; a second restore for 5678 would
    // come first and fail this check.
    EXPECT_TRUE(panel.Event("9999", "1131"));
    EXPECT_EQ(Next_Line(automation), Report("9999", "1131")) << "nothing more for 5678";
    automation.Send(std::string(1, ACK));
}

} // namespace

TEST_F(Automation_End_To_End, SupervisionLossAndRestoreAreReportedOnceEach) {
    // The object is seeded as already lost with its report still due, so the trouble line is the
    // first thing the software receives.
    Seed_Object(morvel, Ping_Lost | Ping_Report_Due, 70); // found lost, its report still due
    Start();
    Tcp_Connection automation = Connect_Automation(automation_port);
    EXPECT_EQ(Next_Line(automation), Trouble_5678);
    automation.Send(std::string(1, ACK));
    Expect_Restore_Once(panel, automation);
}

// The shortest supervision time-out, one minute, runs out while the link is up.
TEST_F(Automation_End_To_End, SupervisionTimeOutIsReportedAndRestored) {
    Seed_Object(morvel, 0, 1);
    Start();
    Tcp_Connection automation = Connect_Automation(automation_port);
    // The 90-second deadline gives the one-minute time-out room to run out and to be noticed.
    EXPECT_EQ(Next_Line(automation, false, std::chrono::seconds(90)), Trouble_5678);
    automation.Send(std::string(1, ACK));
    Expect_Restore_Once(panel, automation);
}

// With the output port closed, both events stay stored through the stop; the second Start opens
// the port, and the events are reported from the ring file.
TEST_F(Automation_End_To_End, EventsUnreportedAtARestartAreReportedAfterIt) {
    Start({"Mon_Port_Open=0"});
    ASSERT_TRUE(panel.Event("1234", "1130"));
    ASSERT_TRUE(panel.Event("1234", "1131"));
    ASSERT_TRUE(File_Statuses({{0, File_Stored}, {1, File_Stored}}));
    ASSERT_EQ(morvel.Stop(), 0);

    Start();
    Tcp_Connection automation = Connect_Automation(automation_port);
    for (const std::string& expected : {Report("1234", "1130"), Report("1234", "1131")}) {
        EXPECT_EQ(Next_Line(automation), expected);
        automation.Send(std::string(1, ACK));
    }
    EXPECT_TRUE(File_Statuses({{0, File_Reported}, {1, File_Reported}}));
}

TEST_F(Automation_End_To_End, ClientModeAgainstAClosedPortLogsTheAttemptAndTheRefusal) {
    // Nothing listens on the free automation port, so the connection attempt is refused.
    Start({"Mon_Server=0", "Out_IP=127.0.0.1"});
    const std::vector<std::string> expected{
        "Connecting to automation software server. IP: 127.0.0.1  Port: " + Automation_Port(),
        "Can't open port " + Automation_Port(), "Communication port error. Connection refused"};
    ASSERT_TRUE(morvel.Wait_For_Log(expected.back()));
    std::vector<std::string> link_lines;
    // Other lines of the log are filtered out, so the comparison checks only that these three
    // came, in this order.
    for (const std::string& line : morvel.Log())
        if (std::find(expected.begin(), expected.end(), line) != expected.end())
            link_lines.push_back(line);
    EXPECT_EQ(link_lines, expected);
}

TEST_F(Automation_End_To_End, ClientModeDeliversToTheSimulatorAndReconnects) {
    // The simulator listens on a port of its choosing, reported by Ready_Port, and exits after two
    // lines: the heartbeat and one report.
    Automation_Sim simulator({"--listen", "0", "--machine", "--count", "2"});
    ASSERT_TRUE(simulator.Started());
    automation_port = simulator.Ready_Port();
    ASSERT_NE(automation_port, 0);
    Start({"Mon_Server=0", "Out_IP=127.0.0.1", "Test_Heartbeat_Period=30"});
    ASSERT_TRUE(morvel.Wait_For_Log("Port " + Automation_Port() + " connected."));
    EXPECT_EQ(morvel.Count("Can't open port " + Automation_Port()), 0u)
        << "a connection that is made is no failure";
    ASSERT_TRUE(panel.Event("1234", "1130"));

    std::vector<std::string> lines;
    // Line yields lines until the simulator's output ends; only those starting with "line " are
    // lines it received.
    while (auto line = simulator.Line())
        if (line->starts_with("line ")) lines.push_back(*line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("kind=heartbeat receiver=01"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("account=1234 qualifier=E event=130 group=01 zone=015"),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(simulator.Wait_For_Exit(), 0);
    EXPECT_TRUE(File_Statuses({{0, File_Reported}}));
    // The simulator is gone: the program tries again.
    EXPECT_TRUE(morvel.Wait_For_Log(
        "Connecting to automation software server. IP: 127.0.0.1  Port: " + Automation_Port(), 2));
}

// ---- The ring full: without an automation output it keeps the newest events; with one it
// holds panels back while the automation software is away.

namespace {

// dc09-load sending Contact ID events 1130 under the accounts ACCOUNT0000, ACCOUNT0001, ...,
// one a connection, each connection its frames stop-and-wait.
Run_Result Load_Events(uint16_t receiver_port, const std::string& account, int connections,
                       int frames) {
    // Errors go into the same output as the summary, so a failed run prints both in the assertion
    // message.
    Process_Setup setup;
    setup.Errors_To_Output = true;
    return Run_Program(Bin("dc09-load"),
                       {"--port", std::to_string(receiver_port), "--event", "1130", "--account",
                        account, "--connections", std::to_string(connections), "--frames",
                        std::to_string(frames)},
                       setup);
}

// Start() does not wait for the receiver port; dc09-load does not retry.
bool Receiver_Port_Open(const Morvel_Process& morvel, uint16_t receiver_port) {
    // True once the receiver logs that its port is open; the frames sent after that are not lost
    // to a port still closed.
    return morvel.Wait_For_Line("Port " + std::to_string(receiver_port) + " is open.").has_value();
}

// For 1000 this gives "1000 sent, 1000 acknowledged", searched for as part of dc09-load's output.
std::string Acknowledged(int frames) {
    return std::to_string(frames) + " sent, " + std::to_string(frames) + " acknowledged";
}

// The ring file as it is on disk.
std::unique_ptr<Event_Ring> Ring_File(const Morvel_Process& morvel) {
    auto ring = std::make_unique<Event_Ring>();
    const auto bytes = Read_Bytes<std::byte>(morvel.Ring_Path());
    // A file of another size leaves the ring zeroed, with Head 0 and every status 0, so the checks
    // fail instead of reading past the data.
    if (bytes.size() == sizeof *ring) std::memcpy(ring.get(), bytes.data(), bytes.size());
    return ring;
}

} // namespace

TEST_F(Automation_End_To_End, WithoutAutomationOutputEveryEventIsAcknowledgedAndTheNewestKept) {
    Start({"Mon_Port_Open=0"});
    ASSERT_TRUE(Receiver_Port_Open(morvel, receiver_port));
    // 1000 events under A accounts, then 4000 under B accounts: the oldest 904 give way.
    Run_Result run = Load_Events(receiver_port, "A", 4, 250);
    ASSERT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find(Acknowledged(1000)), std::string::npos) << run.Out;
    run = Load_Events(receiver_port, "B", 8, 500);
    ASSERT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find(Acknowledged(4000)), std::string::npos) << run.Out;

    const auto ring = Ring_File(morvel);
    // The A events fill slots 0 to 999; the 4000 B events fill 1000 to 4095 and then wrap into 0
    // to 903, so Head is 5000 % 4096 = 904 and slots 904 to 999 still hold the last 96 A events.
    EXPECT_EQ(ring->Head, 5000u % Ring_Slots);
    for (uint32_t slot = 0; slot < Ring_Slots; ++slot) {
        const bool from_the_first_load = slot >= 904 && slot < 1000;
        ASSERT_EQ(ring->Slot[slot].Status, File_Stored) << "slot " << slot;
        ASSERT_EQ(ring->Slot[slot].Account_Number[0], from_the_first_load ? 'A' : 'B')
            << "slot " << slot;
    }
    // Without an automation output, the oldest events are overwritten, so the ring is never full
    // of unreported events.
    EXPECT_EQ(morvel.Count("The event store is full of events not yet reported: frames are not "
                           "acknowledged until it has room."),
              0u);
}

TEST_F(Automation_End_To_End, FullRingHoldsPanelsBackUntilTheAutomationSoftwareTakesTheEvents) {
    Start();
    ASSERT_TRUE(Receiver_Port_Open(morvel, receiver_port));
    // 8 connections of 512 frames make 4096 events, which fill every slot with unreported events.
    const Run_Result run = Load_Events(receiver_port, "A", 8, 512);
    ASSERT_EQ(run.Code, 0) << run.Out;
    EXPECT_NE(run.Out.find(Acknowledged(4096)), std::string::npos) << run.Out;
    // The 4097th event is not answered: the panel will send it again.
    const Run_Result held = Run_Program(
        Bin("dc09-send"), {"--port", std::to_string(receiver_port), "--event", "1130", "--account",
                           "C1", "--expect", "none", "--timeout", "1000", "--quiet"});
    EXPECT_EQ(held.Code, 0) << held.Out;
    EXPECT_TRUE(morvel.Wait_For_Log("The event store is full of events not yet reported: frames "
                                    "are not acknowledged until it has room."));

    Automation_Sim simulator(
        {"--connect", "127.0.0.1:" + Automation_Port(), "--machine", "--count", "4097"});
    ASSERT_TRUE(simulator.Started());
    // The oldest event reported makes room for the next one.
    ASSERT_TRUE(File_Statuses({{0, File_Reported}}));
    EXPECT_TRUE(panel.Event("C2", "1130"));
    EXPECT_TRUE(morvel.Wait_For_Log("The event store takes events again."));
    size_t reports = 0;
    while (const auto line = simulator.Line()) // read as it goes, so that it never waits
        reports += line->starts_with("line ");
    EXPECT_EQ(reports, 4097u) << "every event reported once";
    EXPECT_EQ(simulator.Wait_For_Exit(), 0);
    std::unique_ptr<Event_Ring> ring;
    // The ring file is re-read on each try, because the last acknowledgement may be marked after
    // the simulator exits.
    EXPECT_TRUE(Wait_Until([&] {
        ring = Ring_File(morvel);
        return std::all_of(std::begin(ring->Slot), std::end(ring->Slot),
                           [](const Event_Record& event) { return event.Status == File_Reported; });
    })) << "the last acknowledgement is marked too";
    EXPECT_STREQ(ring->Slot[0].Account_Number, "C2");
}

TEST_F(Automation_End_To_End, SiaEventsReachTheSimulatorAsSiaLinesAndAreMarkedReported) {
    Automation_Sim simulator({"--listen", "0", "--machine", "--count", "3"});
    ASSERT_TRUE(simulator.Started());
    automation_port = simulator.Ready_Port();
    ASSERT_NE(automation_port, 0);
    Start({"Mon_Server=0", "Out_IP=127.0.0.1", "Report_Format=1"});
    // One frame of three events, acknowledged only once all three are in the ring file.
    ASSERT_TRUE(panel.SIA("1234", "Nri1/BA15/BA0016/ri2id7/OP"));
    const auto ring = Read_Bytes<std::byte>(morvel.Ring_Path());
    const char* const expected_records[][3] = {
        {"NBA", "1", "15"}, {"NBA", "1", "0016"}, {"NOP", "2", "7"}};
    for (uint32_t slot = 0; slot < 3; ++slot) {
        Event_Record record;
        // The slots start 4 bytes into the file, each record right after the one before.
        std::memcpy(&record, ring.data() + 4 + sizeof record * slot, sizeof record);
        EXPECT_NE(record.Status, 0) << slot;
        EXPECT_EQ(record.Event_Format, Event_Format_SIA) << slot;
        EXPECT_STREQ(record.Account_Number, "1234");
        EXPECT_STREQ(record.Qualifier_Event, expected_records[slot][0]);
        // strnlen caps the read at the field's length, so a value that fills it, such as zone
        // 0016, needs no terminator.
        EXPECT_EQ(std::string(record.SIA_Area, strnlen(record.SIA_Area, 3)),
                  expected_records[slot][1]);
        EXPECT_EQ(std::string(record.SIA_Zone, strnlen(record.SIA_Zone, 4)),
                  expected_records[slot][2]);
    }

    std::vector<std::string> lines;
    while (auto line = simulator.Line())
        if (line->starts_with("line ")) lines.push_back(*line);
    const char* const expected_lines[] = {
        "kind=sia layout=MLR2000 receiver=01 line=001 account=1234 function=N area=1 code=BA "
        "zone=15 answer=ack raw=S01001[#1234|Nri1BA15]",
        "kind=sia layout=MLR2000 receiver=01 line=001 account=1234 function=N area=1 code=BA "
        "zone=0016 answer=ack raw=S01001[#1234|Nri1BA0016]",
        "kind=sia layout=MLR2000 receiver=01 line=001 account=1234 function=N area=2 code=OP "
        "zone=7 answer=ack raw=S01001[#1234|Nri2OP7]"};
    ASSERT_EQ(lines.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NE(lines[k].find(expected_lines[k]), std::string::npos) << lines[k];
    EXPECT_EQ(simulator.Wait_For_Exit(), 0);
    EXPECT_TRUE(File_Statuses({{0, File_Reported}, {1, File_Reported}, {2, File_Reported}}));
}

// ---- The serial link, on a pseudo-terminal that the data folder names COM5.

namespace {

// The COM name is a link in the data folder's dosdevices folder, made in SetUp before any Start so
// the program finds it when it opens the port.
struct Serial_End_To_End : Automation_End_To_End {
    Pty_Pair pty;

    void SetUp() override {
        std::filesystem::create_directories(morvel.Data_Folder() + "dosdevices");
        std::filesystem::create_symlink(pty.Path(), morvel.Data_Folder() + "dosdevices/com5");
    }

    void Start_Serial() {
        Start({"Mon_Port_Open=2", "COM_Nr=COM5", "COM_Baud=19200"});
        // Events are sent only once the port is open, so none can be offered before the serial
        // side is ready.
        ASSERT_TRUE(morvel.Wait_For_Log("Automation software port COM5 is open."));
    }

    // The next line the far end receives, or what came before the deadline.
    std::string Serial_Line() {
        std::string line;
        // Reads one byte at a time until the line's closing DC4; an empty Receive means the
        // deadline passed, and the partial line is returned to fail the comparison.
        while (line.empty() || line.back() != DC4) {
            const std::vector<uint8_t> byte = pty.Receive(1);
            if (byte.empty()) return line;
            line += char(byte[0]);
        }
        return line;
    }
};

} // namespace

TEST_F(Serial_End_To_End, EventsGoOutOnTheSerialPortAndAreMarkedReported) {
    Start_Serial();
    ASSERT_TRUE(panel.Event("1234", "1130"));
    ASSERT_TRUE(panel.Event("1234", "3130"));
    for (const std::string& expected : {Report("1234", "1130"), Report("1234", "3130")}) {
        EXPECT_EQ(Serial_Line(), expected);
        pty.Send({0x41, uint8_t(ACK)}); // the noise byte is dropped
    }
    EXPECT_TRUE(File_Statuses({{0, File_Reported}, {1, File_Reported}}));
}

TEST_F(Serial_End_To_End, PortHeldElsewhereIsReportedOnStandardError) {
    // The pseudo-terminal is held open before Start, so the program's own open fails; the failure
    // goes to standard error, and the log never says the port is open.
    Serial_Port holder;
    holder.Set_Port_Name(pty.Path());
    holder.Open();
    Start({"Mon_Port_Open=2", "COM_Nr=COM5"});
    EXPECT_TRUE(Wait_Until([&] {
        return morvel.Error_Output().find("Error opening COM5. Port already in use?") !=
               std::string::npos;
    })) << morvel.Error_Output();
    EXPECT_EQ(morvel.Count("Automation software port COM5 is open."), 0u);
}
