// automation-sim as a program: a tiny peer sends MLR2 lines and reads the answer bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>

#include "tests/support/automation_software.h"

namespace {

const std::string Report_Line = "5011 1812ABE35001015\x14";
const std::string Heartbeat_Line = "101000           @    \x14";

std::vector<std::string> Lines_Until_Summary(Automation_Sim& sim) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = sim.Line()) {
        lines.push_back(*line);
        if (line->starts_with("summary")) break;
    }
    return lines;
}

TEST(Automation_Sim, HelpNamesEveryLink) {
    Automation_Sim sim({"--help"});
    ASSERT_TRUE(sim.Started());
    std::string text;
    while (std::optional<std::string> line = sim.Line())
        text += *line + "\n";
    EXPECT_EQ(sim.Wait_For_Exit(), 0);
    for (const char* option : {"--listen PORT", "--connect HOST:PORT", "--serial DEVICE",
                               "--answer PLAN", "--count N", "--machine"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(Automation_Sim, BadCommandLineExitsWithTwo) {
    Automation_Sim sim({"--listen", "0", "--answer", "perhaps"});
    EXPECT_EQ(sim.Wait_For_Exit(), 2);
}

TEST(Automation_Sim, ListensDecodesAndAnswersInTheGivenMix) {
    Automation_Sim sim(
        {"--listen", "0", "--machine", "--count", "3", "--answer", "mix:ack,nak,none"});
    uint16_t port = sim.Ready_Port();
    ASSERT_NE(port, 0);
    Tcp_Connection peer = Tcp_Connection::To(port);
    ASSERT_TRUE(peer.Is_Open());
    ASSERT_TRUE(peer.Send(Report_Line));
    EXPECT_EQ(peer.Read_Byte(), 0x06);
    ASSERT_TRUE(peer.Send(Heartbeat_Line));
    EXPECT_EQ(peer.Read_Byte(), 0x15);
    ASSERT_TRUE(peer.Send("501001 1856CDR35001000\x14"));
    EXPECT_EQ(peer.Read_Byte(), -1) << "no answer, then the connection ends with the third line";
    EXPECT_EQ(sim.Wait_For_Exit(), 0);

    std::vector<std::string> lines = Lines_Until_Summary(sim);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("connected peer=127.0.0.1:"));
    EXPECT_EQ(lines[1],
              "line n=1 kind=report layout=MLR2-DG receiver=01 line=1 account=12AB qualifier=E "
              "event=350 group=01 zone=015 answer=ack raw=5011\\x201812ABE35001015");
    EXPECT_TRUE(
        lines[2].starts_with("line n=2 kind=heartbeat receiver=01 answer=nak raw=101000\\x20"));
    EXPECT_TRUE(lines[3].starts_with(
        "line n=3 kind=report layout=MLR2000 receiver=01 line=001 account=56CD "
        "qualifier=R event=350 group=01 zone=000 answer=none"));
    EXPECT_EQ(lines[4],
              "summary lines=3 heartbeats=1 reports=2 unknown=0 ack=1 nak=1 none=1 other=0");
}

TEST(Automation_Sim, HeartbeatsHaveTheirOwnAnswers) {
    Automation_Sim sim({"--listen", "0", "--machine", "--count", "4", "--answer", "nak",
                        "--heartbeat-answer", "ack", "--delay", "10"});
    Tcp_Connection peer = Tcp_Connection::To(sim.Ready_Port());
    ASSERT_TRUE(peer.Is_Open());
    for (const std::string* line : {&Heartbeat_Line, &Report_Line, &Heartbeat_Line}) {
        ASSERT_TRUE(peer.Send(*line));
        EXPECT_EQ(peer.Read_Byte(), *line == Heartbeat_Line ? 0x06 : 0x15);
    }
    ASSERT_TRUE(peer.Send("garbage\x14"));
    EXPECT_EQ(peer.Read_Byte(), 0x15);
    EXPECT_EQ(sim.Wait_For_Exit(), 0);
    std::vector<std::string> lines = Lines_Until_Summary(sim);
    EXPECT_TRUE(lines[4].starts_with("line n=4 kind=unknown answer=nak raw=garbage"));
    EXPECT_EQ(lines.back(),
              "summary lines=4 heartbeats=2 reports=1 unknown=1 ack=2 nak=2 none=0 other=0");
}

TEST(Automation_Sim, LinesAreCutAtTheTerminatorNotAtTheRead) {
    Automation_Sim sim({"--listen", "0", "--machine", "--count", "3", "--answer", "0x41"});
    Tcp_Connection peer = Tcp_Connection::To(sim.Ready_Port());
    ASSERT_TRUE(peer.Is_Open());
    ASSERT_TRUE(peer.Send(Report_Line + Heartbeat_Line)); // two lines in one block
    EXPECT_EQ(peer.Read_Byte(), 0x41);
    EXPECT_EQ(peer.Read_Byte(), 0x41);
    ASSERT_TRUE(peer.Send(Report_Line.substr(0, 7))); // one line in two blocks
    ASSERT_TRUE(peer.Send(Report_Line.substr(7)));
    EXPECT_EQ(peer.Read_Byte(), 0x41);
    EXPECT_EQ(peer.Read_Byte(), -1);
    EXPECT_EQ(sim.Wait_For_Exit(), 0);
    EXPECT_EQ(Lines_Until_Summary(sim).back(),
              "summary lines=3 heartbeats=1 reports=2 unknown=0 ack=0 nak=0 none=0 other=3");
}

// The time field is the wall clock when the line was read: between the send and the answer.
TEST(Automation_Sim, TimesEndEachLineWithTheWallClock) {
    Automation_Sim sim({"--listen", "0", "--machine", "--times", "--count", "1"});
    Tcp_Connection peer = Tcp_Connection::To(sim.Ready_Port());
    ASSERT_TRUE(peer.Is_Open());
    const auto wall_now = [] {
        return std::chrono::duration<double>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const double sent = wall_now();
    ASSERT_TRUE(peer.Send(Report_Line));
    EXPECT_EQ(peer.Read_Byte(), 0x06);
    const double answered = wall_now();
    EXPECT_EQ(sim.Wait_For_Exit(), 0);
    const std::vector<std::string> lines = Lines_Until_Summary(sim);
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.starts_with("line "); });
    ASSERT_NE(line, lines.end());
    const size_t at = line->rfind(" time=");
    ASSERT_NE(at, std::string::npos) << *line;
    EXPECT_NE(line->find(" raw="), std::string::npos) << *line;
    const double read = std::stod(line->substr(at + 6));
    EXPECT_GE(read, sent - 0.001) << *line;
    EXPECT_LE(read, answered + 0.001) << *line;
}

TEST(Automation_Sim, ConnectsToTheReceiversServer) {
    Tcp_Listener receiver;
    Automation_Sim sim(
        {"--connect", "127.0.0.1:" + std::to_string(receiver.Port()), "--machine", "--count", "1"});
    Tcp_Connection peer = receiver.Accept();
    ASSERT_TRUE(peer.Is_Open());
    ASSERT_TRUE(peer.Send(Heartbeat_Line));
    EXPECT_EQ(peer.Read_Byte(), 0x06);
    EXPECT_EQ(sim.Wait_For_Exit(), 0);
    std::vector<std::string> lines = Lines_Until_Summary(sim);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "ready link=connect host=127.0.0.1 port=" + std::to_string(receiver.Port()));
    EXPECT_TRUE(lines[1].starts_with("connected peer=127.0.0.1:"));
    EXPECT_TRUE(lines[2].starts_with("line n=1 kind=heartbeat receiver=01 answer=ack"));
}

TEST(Automation_Sim, AnswersOnASerialDevice) {
    int master = -1, slave = -1;
    char name[64];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    Automation_Sim sim({"--serial", name, "--machine", "--count", "1"});
    std::optional<std::string> ready = sim.Line();
    ASSERT_TRUE(ready);
    EXPECT_EQ(*ready, std::string("ready link=serial device=") + name + " baud=9600");
    ASSERT_EQ(write(master, Report_Line.data(), Report_Line.size()),
              static_cast<ssize_t>(Report_Line.size()));
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    unsigned char byte = 0;
    EXPECT_EQ(read(master, &byte, 1), 1);
    EXPECT_EQ(byte, 0x06);
    EXPECT_EQ(sim.Wait_For_Exit(), 0);
    EXPECT_TRUE(sim.Line()->starts_with("line n=1 kind=report layout=MLR2-DG"));
    close(slave);
    close(master);
}

TEST(Automation_Sim, TimeoutWithoutLinesExitsWithThree) {
    Automation_Sim sim({"--listen", "0", "--machine", "--timeout", "1"});
    ASSERT_NE(sim.Ready_Port(), 0);
    EXPECT_EQ(sim.Wait_For_Exit(), 3);
    EXPECT_EQ(sim.Line(),
              "summary lines=0 heartbeats=0 reports=0 unknown=0 ack=0 nak=0 none=0 other=0");
}

// Lines that come back to back are printed in blocks: the last block still reaches the output
// while the simulator runs on with nothing more to read, in the order the lines came.
TEST(Automation_Sim, LinesOfABurstArePrintedInOrderWhileItRuns) {
    constexpr int Burst = 300;
    Automation_Sim sim({"--listen", "0", "--machine"});
    Tcp_Connection peer = Tcp_Connection::To(sim.Ready_Port());
    ASSERT_TRUE(peer.Is_Open());
    for (int n = 1; n <= Burst; ++n) {
        ASSERT_TRUE(peer.Send(n % 2 != 0 ? Report_Line : Heartbeat_Line));
        ASSERT_EQ(peer.Read_Byte(), 0x06) << "line " << n;
    }
    std::optional<std::string> connected = sim.Line();
    ASSERT_TRUE(connected);
    EXPECT_TRUE(connected->starts_with("connected peer=127.0.0.1:"));
    for (int n = 1; n <= Burst; ++n) {
        std::optional<std::string> line = sim.Line();
        ASSERT_TRUE(line) << "line " << n << " never printed";
        EXPECT_TRUE(line->starts_with("line n=" + std::to_string(n) + " kind=" +
                                      (n % 2 != 0 ? "report" : "heartbeat")))
            << *line;
    }
    EXPECT_TRUE(sim.Running()) << "the lines came without the simulator ending";
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait_For_Exit(), 0);
    EXPECT_EQ(sim.Line(), "summary lines=" + std::to_string(Burst) + " heartbeats=" +
                              std::to_string(Burst / 2) + " reports=" + std::to_string(Burst / 2) +
                              " unknown=0 ack=" + std::to_string(Burst) +
                              " nak=0 none=0 other=0");
}

TEST(Automation_Sim, TerminateSignalPrintsTheSummary) {
    Automation_Sim sim({"--listen", "0", "--machine"});
    Tcp_Connection peer = Tcp_Connection::To(sim.Ready_Port());
    ASSERT_TRUE(peer.Send(Report_Line));
    EXPECT_EQ(peer.Read_Byte(), 0x06);
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait_For_Exit(), 0);
    EXPECT_EQ(Lines_Until_Summary(sim).back(),
              "summary lines=1 heartbeats=0 reports=1 unknown=0 ack=1 nak=0 none=0 other=0");
}

} // namespace
