/*
 * Builds the metrics text and the health JSON from hand-set Metrics_Values, then checks them. The
 * metrics text is read back through the strict exposition reader, and each field must appear under
 * its own series with its own value. The health status is checked as "ok" or "degraded" across
 * combinations of output, link state and unreported slots.
 */
#include "program/metrics_text.h"

#include <gtest/gtest.h>

#include "tests/program/prometheus_text.h"

TEST(Metrics_Text, EveryValueUnderItsSeriesInWellFormedText) {
    // Almost every field gets its own value, so a field written under the wrong series shows up as
    // a mismatch in the map comparison below.
    Metrics_Values v;
    // Frames is indexed in the order none, ACK, *ACK, NAK, DUH, as the expected "answer" labels
    // show. Connections_Closed follows the order peer, idle, slots_full, error, shutdown.
    v.Frames = {1, 2, 3, 4, 5};
    v.Frames_Outside_Time_Window = 24;
    v.Events_Stored = 6;
    v.Events_Refused_Ring_Full = 7;
    v.Connections_Accepted = 8;
    v.Connections_Closed = {9, 10, 11, 12, 13};
    v.Lines_Sent = 14;
    v.Answers_ACK = 15;
    v.Answers_NAK = 16;
    v.Answers_Other = 17;
    v.Answers_None = 18;
    v.Panel_Connections = 19;
    v.Ring_Slots_In_Use = 20;
    v.Ring_Slots_Unreported = 21;
    v.Objects_Known = 22;
    v.Objects_Lost = 23;
    v.Link_State = 3;
    v.Seconds_Since_Last_ACK = 1.25;
    v.Ring_Flushes = 24;
    v.Flushed_Frames = 25;
    v.Frames_Repeated = 26;
    v.Udp_Datagrams_Received = 27;
    v.Udp_Datagrams_Dropped = 28;
    v.Udp_Answers_Unsent = 29;
    // The text goes through the reader first, so any format error fails here, before the series
    // are compared.
    const Prometheus_Samples read = Read_Prometheus_Text(Prometheus_Text(v));
    ASSERT_EQ(read.Error, "");
    // The keys are the series exactly as written, label quoting included. Map equality also
    // rejects any extra series the text might carry.
    const std::map<std::string, double> expected{
        {"morvel_frames_total{answer=\"none\"}", 1},
        {"morvel_frames_total{answer=\"ACK\"}", 2},
        {"morvel_frames_total{answer=\"*ACK\"}", 3},
        {"morvel_frames_total{answer=\"NAK\"}", 4},
        {"morvel_frames_total{answer=\"DUH\"}", 5},
        {"morvel_frames_outside_time_window_total", 24},
        {"morvel_events_stored_total", 6},
        {"morvel_events_refused_ring_full_total", 7},
        {"morvel_connections_accepted_total", 8},
        {"morvel_connections_closed_total{reason=\"peer\"}", 9},
        {"morvel_connections_closed_total{reason=\"idle\"}", 10},
        {"morvel_connections_closed_total{reason=\"slots_full\"}", 11},
        {"morvel_connections_closed_total{reason=\"error\"}", 12},
        {"morvel_connections_closed_total{reason=\"shutdown\"}", 13},
        {"morvel_automation_lines_sent_total", 14},
        {"morvel_automation_answers_total{answer=\"ACK\"}", 15},
        {"morvel_automation_answers_total{answer=\"NAK\"}", 16},
        {"morvel_automation_answers_total{answer=\"other\"}", 17},
        {"morvel_automation_answers_total{answer=\"none\"}", 18},
        {"morvel_panel_connections", 19},
        {"morvel_ring_slots_in_use", 20},
        {"morvel_ring_slots_unreported", 21},
        {"morvel_objects_known", 22},
        {"morvel_objects_lost", 23},
        {"morvel_automation_link_state", 3},
        {"morvel_automation_seconds_since_last_ack", 1.25},
        {"morvel_ring_flushes_total", 24},
        {"morvel_ring_flushed_frames_total", 25},
        {"morvel_frames_repeated_total", 26},
        {"morvel_udp_datagrams_received_total", 27},
        {"morvel_udp_datagrams_dropped_total", 28},
        {"morvel_udp_answers_unsent_total", 29},
    };
    EXPECT_EQ(read.Series, expected);
    // Types holds one entry per TYPE line. One gauge and two counters are checked here as samples.
    EXPECT_EQ(read.Types.at("morvel_panel_connections"), "gauge");
    EXPECT_EQ(read.Types.at("morvel_frames_total"), "counter");
    EXPECT_EQ(read.Types.at("morvel_udp_datagrams_dropped_total"), "counter");
}

TEST(Metrics_Text, HealthIsDegradedWhileTheLinkIsDownOrTheRingRefuses) {
    struct Case {
        bool output;
        uint32_t link;
        uint32_t unreported;
        const char* status;
    } cases[] = {
        {false, 0, 0, "ok"},      {true, 3, 10, "ok"},          {true, 1, 0, "degraded"},
        {true, 0, 0, "degraded"}, {false, 0, 4096, "degraded"},
    };
    for (const Case& c : cases) {
        Metrics_Values v;
        v.Output_Configured = c.output;
        v.Link_State = c.link;
        v.Ring_Slots_Unreported = c.unreported;
        // In-use is fixed at 4096, so the last case has every used slot unreported.
        v.Ring_Slots_In_Use = 4096;
        const std::string json = Health_Json(v);
        EXPECT_TRUE(json.starts_with(std::string("{\"status\":\"") + c.status + "\",")) << json;
    }
    Metrics_Values v;
    v.Objects_Known = 2;
    // The exact JSON for otherwise default values: counts print as integers, and the last-ACK age
    // prints as -1.000, with three decimals.
    EXPECT_EQ(Health_Json(v), "{\"status\":\"ok\",\"panel_connections\":0,\"ring_slots_in_use\":0,"
                              "\"ring_slots_unreported\":0,\"objects_known\":2,\"objects_lost\":0,"
                              "\"automation_link_state\":0,\"seconds_since_last_ack\":-1.000}\n");
}

TEST(Prometheus_Reader, RefusesWhatTheFormatDoesNotAllow) {
    // Each text breaks one rule and must produce a non-empty Error.
    const char* refused[] = {
        "",
        "# TYPE a_total counter\na_total 1",      // no newline at the end
        "a 1\n",                                  // no TYPE
        "# TYPE a counter\na 1\n",                // counter not _total
        "# TYPE a gauge\n# TYPE a gauge\na 1\n",  // TYPE twice
        "# TYPE a gauge\na{b=c} 1\n",             // value not quoted
        "# TYPE a gauge\na{b=\"c\"} x\n",         // not a number
        "# TYPE a gauge\na 1\na 2\n",             // series twice
        "# TYPE 1a gauge\n1a 1\n",                // bad name
        "# TYPE a gauge\na{b=\"c\",b=\"d\"} 1\n", // label twice
        "# TYPE a gauge\n\na 1\n",                // empty line
    };
    for (const char* text : refused)
        EXPECT_NE(Read_Prometheus_Text(text).Error, "") << text;
    // A HELP line, an escaped quote inside a label value and a negative decimal value are all
    // accepted together.
    EXPECT_EQ(Read_Prometheus_Text("# HELP a x\n# TYPE a gauge\na{b=\"c\\\"\"} -1.5\n").Error, "");
}
