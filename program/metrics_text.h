#pragma once
// The metrics endpoint's two texts from one set of values: the Prometheus text exposition format
// (GET /metrics) and a one-line JSON health (GET /health). Plain C++, no Qt.
#include <array>
#include <cstdint>
#include <string>

struct Metrics_Values {
    // Counters since start-up.
    std::array<uint64_t, 5> Frames{}; // by DC9_Answer: none, ACK, *ACK, NAK, DUH
    uint64_t Frames_Outside_Time_Window = 0; // of the NAKs: encrypted, time missing or off
    uint64_t Frames_Repeated = 0; // of the ACKs and *ACKs: repeats of stored frames
    uint64_t Events_Stored = 0;
    uint64_t Events_Refused_Ring_Full = 0;
    uint64_t Ring_Flushes = 0;   // flushes of the ring file before answers
    uint64_t Flushed_Frames = 0; // the event frames they served
    uint64_t Connections_Accepted = 0;
    std::array<uint64_t, 5> Connections_Closed{}; // by Close_Reason
    uint64_t Udp_Datagrams_Received = 0;
    uint64_t Udp_Datagrams_Dropped = 0;  // not one frame: not answered
    uint64_t Udp_Answers_Unsent = 0;     // the socket did not take the answer
    uint64_t Lines_Sent = 0;
    uint64_t Answers_ACK = 0;
    uint64_t Answers_NAK = 0;
    uint64_t Answers_Other = 0;
    uint64_t Answers_None = 0;
    // Gauges.
    int64_t Panel_Connections = 0;
    uint32_t Ring_Slots_In_Use = 0;
    uint32_t Ring_Slots_Unreported = 0;
    uint32_t Objects_Known = 0;
    uint32_t Objects_Lost = 0;
    uint32_t Link_State = 0;            // Out_Link_State
    double Seconds_Since_Last_ACK = -1; // -1: no line acknowledged yet
    bool Output_Configured = false;     // Mon_Port_Open 1 or 2
};

// "ok", or "degraded" while the automation output is configured and its link is not up, or
// while the ring is full of events not yet reported (panels are then not acknowledged).
bool Is_Degraded(const Metrics_Values& values);

std::string Prometheus_Text(const Metrics_Values& values);
std::string Health_Json(const Metrics_Values& values);
