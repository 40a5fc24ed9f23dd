// The real program with its automation link on a serial line: COM1 is a pseudo-terminal linked
// in the data folder's dosdevices/, a panel sends to the receiver port, and the automation
// software on the far end of the line is automation-sim (through socat) or the test itself.
#include <gtest/gtest.h>

#include <signal.h>

#include "automation/core/com_names.h"
#include "automation/core/virtual_ports.h"
#include "records/event_record.h"
#include "tests/automation/pty_pair.h"
#include "tests/support/automation_software.h"
#include "tests/support/dc09_send_panel.h"
#include "tests/support/morvel_process.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t File_Stored = Status_New;                                     // 1
constexpr uint8_t File_Reported = Status_New | Status_Stored | Status_Reported; // 7

// socat joining two pseudo-terminals linked at the two paths, for as long as the test runs.
class Socat_Line {
  public:
    Socat_Line(const fs::path& first, const fs::path& second)
        : first_(first), second_(second),
          process_(Find_In_Path("socat"), Socat_Arguments(first, second), Quiet()) {}
    ~Socat_Line() {
        process_.Signal(SIGTERM);
        process_.Wait_For_Exit(std::chrono::seconds(5));
    }

    bool Linked() const {
        return Wait_Until([&] { return Linked_Terminal(first_) && Linked_Terminal(second_); });
    }

  private:
    static Process_Setup Quiet() {
        Process_Setup setup;
        setup.Output = "/dev/null";
        setup.Errors = "/dev/null";
        return setup;
    }

    fs::path first_, second_;
    Child_Process process_;
};

struct Serial_Link_End_To_End : ::testing::Test {
    // The far end outlives the program: a line that hangs up under it is a driver error.
    std::unique_ptr<Socat_Line> socat;
    std::unique_ptr<Automation_Sim> simulator;
    Pty_Pair line; // or the test itself, on the master of this pair
    Morvel_Process morvel;
    uint16_t receiver_port = morvel.Receiver_Port();
    Dc09_Send_Panel panel{receiver_port};

    // A serial link on COM1 at 19200 baud with a heartbeat every second; the data folder then
    // has its dosdevices/ for the test's line.
    void Set_Serial_Link() {
        ASSERT_EQ(morvel.Set({"DC9_Port_Enable=1", "DC9_Port=" + std::to_string(receiver_port),
                              "Mon_Port_Open=2", "COM_Nr=COM1", "COM_Baud=19200",
                              "Test_Heartbeat_Period=1", "Test_Rec_Nr=1", "Report_Format=0"}),
                  0);
        fs::create_directories(morvel.Data_Folder() + "dosdevices");
    }

    fs::path COM1() const { return Dos_Device_Link(morvel.Data_Folder(), "COM1"); }

    void Start() {
        ASSERT_TRUE(morvel.Start());
        ASSERT_TRUE(morvel.Wait_For_Log("Automation software port COM1 is open."))
            << morvel.Error_Output() << Log_Text();
    }

    // The run's log lines, for the failure messages.
    std::string Log_Text() const {
        std::string text;
        for (const std::string& logged : morvel.Log())
            text += logged + "\n";
        return text;
    }

    bool File_Status_Is(uint32_t slot, uint8_t status) const {
        return Wait_Until([&] { return morvel.File_Status(slot) == status; });
    }

    void TearDown() override {
        EXPECT_EQ(morvel.Stop(), 0) << morvel.Error_Output();
        for (const std::string& logged : morvel.Log())
            EXPECT_FALSE(logged.starts_with("Serial Port Error: ")) << logged;
    }
};

// The next line the automation software receives on the serial line, up to its DC4; "" after
// the deadline.
std::string Next_Serial_Line(Pty_Pair& line) {
    std::string text;
    const auto until = Clock::now() + Test_Deadline;
    while (Clock::now() < until) {
        const std::vector<uint8_t> byte = line.Receive(1);
        if (byte.empty()) continue;
        text += char(byte[0]);
        if (byte[0] == uint8_t(DC4)) return text;
    }
    return {};
}

} // namespace

TEST_F(Serial_Link_End_To_End, EventsReachTheSimulatorOverSocatBetweenHeartbeats) {
    if (Find_In_Path("socat").empty()) GTEST_SKIP() << "socat is not installed";
    ASSERT_NO_FATAL_FAILURE(Set_Serial_Link());
    const fs::path far_end = morvel.Data_Folder() + "automation-end";
    socat = std::make_unique<Socat_Line>(COM1(), far_end);
    ASSERT_TRUE(socat->Linked());
    simulator = std::make_unique<Automation_Sim>(std::vector<std::string>{
        "--serial", far_end.string(), "--baud", "19200", "--machine", "--answer", "ack"});
    ASSERT_TRUE(simulator->Started());
    const auto ready = simulator->Line(); // its end of the line is open
    ASSERT_TRUE(ready && ready->starts_with("ready link=serial")) << ready.value_or("");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(morvel.Wait_For_Log("Connection with automation software established."));

    ASSERT_TRUE(panel.Event("1234", "1130"));
    ASSERT_TRUE(panel.Event("5678", "3401"));
    const std::vector<std::string> reports{"account=1234 qualifier=E event=130 group=01 zone=015",
                                           "account=5678 qualifier=R event=401 group=01 zone=015"};
    // Every line the simulator takes is acknowledged; heartbeats go on every second.
    std::vector<std::string> reported;
    size_t heartbeats = 0;
    while (reported.size() < reports.size() || heartbeats < 3) {
        const auto printed = simulator->Line();
        ASSERT_TRUE(printed) << "reports " << reported.size() << ", heartbeats " << heartbeats;
        if (!printed->starts_with("line ")) continue;
        EXPECT_NE(printed->find("answer=ack"), std::string::npos) << *printed;
        if (printed->find("kind=heartbeat receiver=01") != std::string::npos) ++heartbeats;
        for (const std::string& report : reports)
            if (printed->find(report) != std::string::npos) reported.push_back(report);
    }
    EXPECT_EQ(reported, reports);
    EXPECT_TRUE(File_Status_Is(0, File_Reported));
    EXPECT_TRUE(File_Status_Is(1, File_Reported));
    EXPECT_EQ(morvel.Count("Link error (heartbeat): no ACK from automation software."), 0u);
}

TEST_F(Serial_Link_End_To_End, NoiseBeforeTheAcknowledgementAndALinkWithoutAnswers) {
    ASSERT_NO_FATAL_FAILURE(Set_Serial_Link());
    fs::create_symlink(line.Path(), COM1());
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<uint8_t> noisy_ack{0x41, 0x06};
    const std::string established = "Connection with automation software established.";
    const std::string no_ack = "Link error (heartbeat): no ACK from automation software.";

    // A heartbeat answered with a stray byte before the 0x06 confirms the link.
    ASSERT_EQ(Next_Serial_Line(line), Heartbeat);
    line.Send(noisy_ack);
    ASSERT_TRUE(morvel.Wait_For_Log(established));

    // A heartbeat without an answer: the link drops back to "port open".
    ASSERT_EQ(Next_Serial_Line(line), Heartbeat);
    ASSERT_TRUE(morvel.Wait_For_Log(no_ack));

    // An event stored while the link is down waits: only heartbeats go out until one is
    // acknowledged. (The heartbeat read first may have left before the event was stored.)
    ASSERT_TRUE(panel.Event("1234", "1130"));
    ASSERT_TRUE(File_Status_Is(0, File_Stored));
    ASSERT_EQ(Next_Serial_Line(line), Heartbeat);
    ASSERT_TRUE(morvel.Wait_For_Log(no_ack, 2));
    ASSERT_EQ(Next_Serial_Line(line), Heartbeat);
    EXPECT_EQ(morvel.File_Status(0), File_Stored);

    // Confirmed again: the event follows and is marked reported once acknowledged.
    line.Send(noisy_ack);
    ASSERT_TRUE(morvel.Wait_For_Log(established, 2));
    EXPECT_EQ(Next_Serial_Line(line), Report("1234", "1130"));
    EXPECT_EQ(morvel.File_Status(0), File_Stored);
    line.Send(noisy_ack);
    EXPECT_TRUE(File_Status_Is(0, File_Reported));
}
