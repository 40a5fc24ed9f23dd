// The metrics endpoint of the real program after a scripted run: link tests, events, a frame
// refused, a frame dropped, a junk datagram, a frame held back by a full ring, a connection left
// idle, and the automation software answering ACK, NAK and nothing.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "records/event_record.h"
#include "tests/program/dribbling_client.h"
#include "tests/program/prometheus_text.h"
#include "tests/support/automation_software.h"
#include "tests/support/child_process.h"
#include "tests/support/dc09_send_panel.h"
#include "tests/support/free_port.h"
#include "tests/support/morvel_process.h"
#include "tests/support/tcp_peer.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;

namespace {

// Alarms not yet reported in slots 0 .. count - 1, as a ring file left by an earlier run.
std::vector<char> Ring_With_Unreported(uint32_t count) {
    std::vector<char> file(sizeof(Event_Ring), 0);
    auto* ring = reinterpret_cast<Event_Ring*>(file.data());
    ring->Head = count;
    for (uint32_t slot = 0; slot < count; ++slot) {
        Event_Record& record = ring->Slot[slot];
        record.Status = Status_New;
        std::strcpy(record.Receiver_Number, "01");
        std::strcpy(record.Line_Number, "1");
        std::strcpy(record.Account_Number, "9999");
        std::strcpy(record.Qualifier_Event, "1130");
        std::strcpy(record.Group_Partition, "01");
        std::strcpy(record.Zone_User, "001");
        record.Time_Received = 1700000000;
        record.Signal_Quality = 255;
    }
    return file;
}

struct Metrics_End_To_End : ::testing::Test {
    Morvel_Process morvel;
    uint16_t metrics_port = Free_Port();
    uint16_t automation_port = Free_Port();
    Dc09_Send_Panel panel{morvel.Receiver_Port()};

    std::optional<std::string> Get(const char* host, const std::string& path) {
        httplib::Client client(host, metrics_port);
        client.set_connection_timeout(2);
        const httplib::Result result = client.Get(path);
        if (!result) return std::nullopt;
        return std::to_string(result->status) + " " + result->body;
    }
    Prometheus_Samples Metrics() {
        const auto got = Get("127.0.0.1", "/metrics");
        if (!got || !got->starts_with("200 ")) return {"no answer", {}, {}};
        return Read_Prometheus_Text(got->substr(4));
    }

    // The metrics once they show the values expected (counters and the once-a-second gauges
    // come when they come), or the last read when they never do.
    Prometheus_Samples Metrics_Showing(const std::map<std::string, double>& expected) {
        Prometheus_Samples read;
        Wait_Until([&] {
            read = Metrics();
            for (const auto& [series, value] : expected)
                if (read.Series.count(series) == 0 || read.Series.at(series) != value)
                    return false;
            return true;
        });
        return read;
    }
};

} // namespace

TEST_F(Metrics_End_To_End, EveryCounterAfterAScriptedRun) {
    // Room for two events: a link test and a SIA event; then the ring is full of alarms not yet
    // reported, and the next event is held back.
    const std::vector<char> ring = Ring_With_Unreported(Ring_Slots - 2);
    morvel.Write_File(morvel.Ring_Path(), ring.data(), ring.size());
    ASSERT_EQ(morvel.Set_Receiver(
                  {"Mon_Port_Open=1", "Mon_Server=1", "Mon_Port=" + std::to_string(automation_port),
                   "Test_Heartbeat_Period=0", "Metrics_Port=" + std::to_string(metrics_port)}),
              0);
    ASSERT_TRUE(morvel.Start_Receiver());
    ASSERT_TRUE(morvel.Wait_For_Log("Metrics endpoint listening on 127.0.0.1:" +
                                    std::to_string(metrics_port)));

    // Left silent: closed by its countdown.
    Tcp_Connection idle = Tcp_Connection::To(morvel.Receiver_Port());
    ASSERT_TRUE(panel.Link_Test("1234"));        // ACK, 1 event
    ASSERT_TRUE(panel.SIA("1234", "Nri1/BA15")); // ACK, 1 event: the ring is full
    EXPECT_FALSE(panel.SIA("1234", "Nri1/Q15")); // DUH
    const Run_Result held = Run_Program(
        Bin("dc09-send"), {"--port", std::to_string(morvel.Receiver_Port()), "--account", "1234",
                           "--event", "1130", "--timeout", "1000", "--expect", "none", "--quiet"});
    EXPECT_EQ(held.Code, 0) << "held back by the full ring: not answered";
    {
        // A frame whose CRC is wrong is dropped whole.
        Tcp_Connection junk = Tcp_Connection::To(morvel.Receiver_Port());
        ASSERT_TRUE(junk.Send("\nABCD0013\"NULL\"0001L0#1234[]\r"));
        ASSERT_TRUE(morvel.Wait_For_Line("Unrecognised data received from IP: 127.0.0.1"));
    }
    {
        // A datagram that holds no frame is dropped unanswered.
        const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(udp, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(morvel.Receiver_Port());
        const char junk[] = "not a frame";
        EXPECT_EQ(::sendto(udp, junk, sizeof junk - 1, 0, reinterpret_cast<const sockaddr*>(&to),
                           sizeof to),
                  ssize_t(sizeof junk - 1));
        ::close(udp);
    }

    // The automation software: ACK, NAK (offered again after 2 s) and ACK, nothing (the link
    // drops the connection, and is confirmed again once the software is back), then a line
    // left waiting while the metrics are read.
    Tcp_Connection automation = Connect_Automation(automation_port);
    ASSERT_NE(Next_Line(automation), "");
    automation.Send(std::string(1, ACK));
    ASSERT_NE(Next_Line(automation), "");
    automation.Send(std::string(1, NAK));
    ASSERT_NE(Next_Line(automation), "");
    automation.Send(std::string(1, ACK));
    ASSERT_NE(Next_Line(automation), "");
    ASSERT_TRUE(morvel.Wait_For_Log("Link error (data): no ACK from automation software."));
    automation = Connect_Automation(automation_port);
    ASSERT_NE(Next_Line(automation), "");

    const std::map<std::string, double> expected{
        {"morvel_frames_total{answer=\"none\"}", 2},
        {"morvel_frames_total{answer=\"ACK\"}", 2},
        {"morvel_frames_total{answer=\"*ACK\"}", 0},
        {"morvel_frames_total{answer=\"NAK\"}", 0},
        {"morvel_frames_total{answer=\"DUH\"}", 1},
        {"morvel_frames_outside_time_window_total", 0},
        {"morvel_frames_repeated_total", 0},
        {"morvel_events_stored_total", 2},
        {"morvel_events_refused_ring_full_total", 1},
        // The SIA event's answer waited for one flush; the link test's needs none.
        {"morvel_ring_flushes_total", 1},
        {"morvel_ring_flushed_frames_total", 1},
        {"morvel_connections_accepted_total", 6},
        {"morvel_connections_closed_total{reason=\"peer\"}", 5},
        {"morvel_connections_closed_total{reason=\"idle\"}", 1},
        {"morvel_connections_closed_total{reason=\"slots_full\"}", 0},
        {"morvel_connections_closed_total{reason=\"error\"}", 0},
        {"morvel_connections_closed_total{reason=\"shutdown\"}", 0},
        {"morvel_automation_lines_sent_total", 5},
        {"morvel_automation_answers_total{answer=\"ACK\"}", 2},
        {"morvel_automation_answers_total{answer=\"NAK\"}", 1},
        {"morvel_automation_answers_total{answer=\"other\"}", 0},
        {"morvel_automation_answers_total{answer=\"none\"}", 1},
        {"morvel_panel_connections", 0},
        {"morvel_ring_slots_in_use", 4096},
        // Slots 0 and 1 reported; the link test is never reported.
        {"morvel_ring_slots_unreported", 4096 - 3},
        {"morvel_objects_known", 1},
        {"morvel_objects_lost", 0},
        {"morvel_automation_link_state", 3},
        // The one datagram, junk.
        {"morvel_udp_datagrams_received_total", 1},
        {"morvel_udp_datagrams_dropped_total", 1},
        {"morvel_udp_answers_unsent_total", 0},
    };
    // The idle connection's countdown too.
    Prometheus_Samples read = Metrics_Showing(expected);
    ASSERT_EQ(read.Error, "");
    const double since_ack = read.Series["morvel_automation_seconds_since_last_ack"];
    read.Series.erase("morvel_automation_seconds_since_last_ack");
    EXPECT_EQ(read.Series, expected);
    EXPECT_GE(since_ack, 0.0);
    EXPECT_LT(since_ack, 30.0);

    const auto health = Get("127.0.0.1", "/health");
    ASSERT_TRUE(health.has_value());
    EXPECT_TRUE(health->starts_with("200 {\"status\":\"ok\",\"panel_connections\":0,")) << *health;
    EXPECT_EQ(health->find('\n'), health->size() - 1) << "one line";
    EXPECT_EQ(Get("127.0.0.1", "/other"), "404 ");
    EXPECT_EQ(Get("127.0.0.2", "/metrics"), std::nullopt) << "only 127.0.0.1 is served";
    automation.Send(std::string(1, ACK));
    EXPECT_EQ(morvel.Stop(), 0);
}

TEST_F(Metrics_End_To_End, HealthAnsweredAndSigtermHonouredWhileClientsDribble) {
    ASSERT_EQ(morvel.Set_Receiver({"Metrics_Port=" + std::to_string(metrics_port)}), 0);
    ASSERT_TRUE(morvel.Start_Receiver());
    ASSERT_TRUE(morvel.Wait_For_Log("Metrics endpoint listening on 127.0.0.1:" +
                                    std::to_string(metrics_port)));
    // Each sends a byte of its request every 100 ms and connects again when cut off.
    Dribbling_Client first(metrics_port);
    Dribbling_Client second(metrics_port);
    ASSERT_TRUE(Wait_Until([&] { return first.Bytes_Sent() > 2 && second.Bytes_Sent() > 2; }));
    for (int k = 0; k < 3; ++k) {
        const auto health = Get("127.0.0.1", "/health");
        ASSERT_TRUE(health.has_value()) << "no answer while clients dribble";
        EXPECT_TRUE(health->starts_with("200 {\"status\":\"ok\",")) << *health;
    }
    // A request must come whole within 2 s: the dribblers are cut off and come back.
    EXPECT_TRUE(Wait_Until([&] { return first.Closed_By_Server() >= 1; }));
    // The stop never waits on a client: within the 5 s a service manager allows.
    EXPECT_EQ(morvel.Stop(SIGTERM, std::chrono::seconds(5)), 0);
}

// dc09-send as a panel that missed its answer: the same alarm twice, then once more in a write
// of its own. Answered three times, stored once, each repeat counted.
TEST_F(Metrics_End_To_End, RepeatedFramesCountedAndStoredOnce) {
    ASSERT_EQ(morvel.Set_Receiver({"Metrics_Port=" + std::to_string(metrics_port)}), 0);
    ASSERT_TRUE(morvel.Start_Receiver());
    ASSERT_TRUE(morvel.Wait_For_Log("Metrics endpoint listening on 127.0.0.1:" +
                                    std::to_string(metrics_port)));
    const std::vector<std::string> frame{"--port",     std::to_string(morvel.Receiver_Port()),
                                         "--event",    "1130",
                                         "--sequence", "42",
                                         "--expect",   "ACK",
                                         "--quiet"};
    std::vector<std::string> twice = frame;
    twice.insert(twice.end(), {"--count", "2", "--same", "2"});
    const Run_Result sent_twice = Run_Program(Bin("dc09-send"), twice);
    EXPECT_EQ(sent_twice.Code, 0) << sent_twice.Out;
    const Run_Result sent_again = Run_Program(Bin("dc09-send"), frame);
    EXPECT_EQ(sent_again.Code, 0) << sent_again.Out;

    const std::map<std::string, double> expected{
        {"morvel_frames_total{answer=\"ACK\"}", 3},
        {"morvel_frames_repeated_total", 2},
        {"morvel_events_stored_total", 1},
        {"morvel_ring_slots_in_use", 1},
    };
    Prometheus_Samples read = Metrics_Showing(expected);
    ASSERT_EQ(read.Error, "");
    for (const auto& [series, value] : expected)
        EXPECT_EQ(read.Series[series], value) << series;
    EXPECT_EQ(morvel.Stop(), 0);
}

TEST_F(Metrics_End_To_End, OffUnlessAPortIsSet) {
    ASSERT_EQ(morvel.Set_Receiver({}), 0);
    ASSERT_TRUE(morvel.Start_Receiver());
    for (const std::string& line : morvel.Log())
        EXPECT_FALSE(line.starts_with("Metrics")) << line;
    EXPECT_EQ(morvel.Stop(), 0);
}
