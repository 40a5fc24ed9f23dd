#include "program/metrics_text.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "automation/core/dispatcher.h"
#include "records/event_record.h"

namespace {

// Appends the pieces in order (appending, rather than adding strings, keeps GCC 12's bounds
// check from seeing a copy past a short string's buffer).
void Append(std::string& text, std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces)
        text.append(piece);
}

// Integral values print exactly; the seconds with millisecond precision.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}
std::string Number(uint64_t value) {
    return std::to_string(value);
}
std::string Number(int64_t value) {
    return std::to_string(value);
}
std::string Number(uint32_t value) {
    return std::to_string(value);
}

class Exposition {
  public:
    template <typename Value>
    void Single(const char* name, const char* type, const char* help, Value value) {
        Header(name, type, help);
        Append(text_, {name, " ", Number(value), "\n"});
    }
    template <size_t N>
    void Labelled(const char* name, const char* help, const char* label,
                  const std::array<const char*, N>& kinds, const std::array<uint64_t, N>& values) {
        Header(name, "counter", help);
        for (size_t k = 0; k < N; ++k)
            Append(text_, {name, "{", label, "=\"", kinds[k], "\"} ", Number(values[k]), "\n"});
    }
    std::string Text() const { return text_; }

  private:
    void Header(const char* name, const char* type, const char* help) {
        Append(text_, {"# HELP ", name, " ", help, "\n# TYPE ", name, " ", type, "\n"});
    }
    std::string text_;
};

} // namespace

bool Is_Degraded(const Metrics_Values& values) {
    return (values.Output_Configured && values.Link_State != Link_Up) ||
           values.Ring_Slots_Unreported >= Ring_Slots;
}

std::string Prometheus_Text(const Metrics_Values& v) {
    Exposition out;
    out.Labelled("morvel_frames_total", "DC-09 frames taken in, by the answer sent.", "answer",
                 std::array{"none", "ACK", "*ACK", "NAK", "DUH"}, v.Frames);
    out.Single("morvel_frames_outside_time_window_total", "counter",
               "Encrypted frames answered NAK because their timestamp was missing or too far "
               "from the receiver's clock.",
               v.Frames_Outside_Time_Window);
    out.Single("morvel_frames_repeated_total", "counter",
               "Event frames sent again after they were stored: answered as before, not stored "
               "or forwarded again.",
               v.Frames_Repeated);
    out.Single("morvel_events_stored_total", "counter", "Events stored in the ring.",
               v.Events_Stored);
    out.Single("morvel_events_refused_ring_full_total", "counter",
               "Events not taken because the ring was full of events not yet reported.",
               v.Events_Refused_Ring_Full);
    out.Single("morvel_ring_flushes_total", "counter",
               "Flushes of the ring file to stable storage before event answers.", v.Ring_Flushes);
    out.Single("morvel_ring_flushed_frames_total", "counter",
               "Event frames answered after those flushes (frames per flush: this / flushes).",
               v.Flushed_Frames);
    out.Single("morvel_connections_accepted_total", "counter", "Panel connections accepted.",
               v.Connections_Accepted);
    out.Labelled("morvel_connections_closed_total", "Panel connections closed, by reason.",
                 "reason", std::array{"peer", "idle", "slots_full", "error", "shutdown"},
                 v.Connections_Closed);
    out.Single("morvel_udp_datagrams_received_total", "counter",
               "Datagrams read on the receiver port's UDP socket.", v.Udp_Datagrams_Received);
    out.Single("morvel_udp_datagrams_dropped_total", "counter",
               "Datagrams dropped unanswered: not exactly one DC-09 frame, or one that decodes "
               "to nothing.",
               v.Udp_Datagrams_Dropped);
    out.Single("morvel_udp_answers_unsent_total", "counter",
               "Answers to datagrams the UDP socket did not take (the panel sends again).",
               v.Udp_Answers_Unsent);
    out.Single("morvel_automation_lines_sent_total", "counter",
               "Lines sent to the automation software (heartbeats and reports).", v.Lines_Sent);
    out.Labelled("morvel_automation_answers_total",
                 "Answers of the automation software to the lines sent, by kind.", "answer",
                 std::array{"ACK", "NAK", "other", "none"},
                 std::array{v.Answers_ACK, v.Answers_NAK, v.Answers_Other, v.Answers_None});
    out.Single("morvel_panel_connections", "gauge", "Open panel connections.", v.Panel_Connections);
    out.Single("morvel_ring_slots_in_use", "gauge", "Ring slots holding an event.",
               v.Ring_Slots_In_Use);
    out.Single("morvel_ring_slots_unreported", "gauge",
               "Ring slots holding an event not yet reported.", v.Ring_Slots_Unreported);
    out.Single("morvel_objects_known", "gauge", "Accounts in the object table.", v.Objects_Known);
    out.Single("morvel_objects_lost", "gauge", "Accounts whose supervision time-out ran out.",
               v.Objects_Lost);
    out.Single("morvel_automation_link_state", "gauge",
               "Out_Link_State: bit 1 link open, bit 2 link confirmed (3 = up).", v.Link_State);
    out.Single("morvel_automation_seconds_since_last_ack", "gauge",
               "Seconds since the automation software acknowledged a line; -1 before the first.",
               v.Seconds_Since_Last_ACK);
    return out.Text();
}

std::string Health_Json(const Metrics_Values& v) {
    std::string text;
    Append(text, {"{\"status\":\"", Is_Degraded(v) ? "degraded" : "ok",
                  "\",\"panel_connections\":", Number(v.Panel_Connections),
                  ",\"ring_slots_in_use\":", Number(v.Ring_Slots_In_Use),
                  ",\"ring_slots_unreported\":", Number(v.Ring_Slots_Unreported),
                  ",\"objects_known\":", Number(v.Objects_Known), ",\"objects_lost\":",
                  Number(v.Objects_Lost), ",\"automation_link_state\":", Number(v.Link_State),
                  ",\"seconds_since_last_ack\":", Number(v.Seconds_Since_Last_ACK), "}\n"});
    return text;
}
