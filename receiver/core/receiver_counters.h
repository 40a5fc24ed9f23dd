#pragma once
// What the receiver port has done since start-up, for the metrics endpoint. The intake bumps
// these atomics and goes on; the endpoint only reads them, so it never holds up a frame.
#include <array>
#include <atomic>
#include <cstdint>

#include "receiver/core/frame_intake.h"

// Why a panel connection ended.
enum class Close_Reason : uint8_t { Peer, Idle, Slots_Full, Error, Shutdown };
constexpr size_t Close_Reason_Count = 5;

struct Receiver_Counters {
    // Frames by the answer sent, indexed by DC9_Answer (Answer_None: not answered).
    std::array<std::atomic<uint64_t>, 5> Frames{};
    // Encrypted frames answered "NAK" for a time missing or outside the window.
    std::atomic<uint64_t> Frames_Outside_Time_Window{0};
    // Event frames sent again after being stored, answered but not stored again.
    std::atomic<uint64_t> Frames_Repeated{0};
    std::atomic<uint64_t> Events_Stored{0};
    std::atomic<uint64_t> Events_Refused_Ring_Full{0};
    // Flushes of the ring file before answers, and the event frames they served: their ratio
    // is how many frames one flush covers.
    std::atomic<uint64_t> Ring_Flushes{0};
    std::atomic<uint64_t> Flushed_Frames{0};
    std::atomic<uint64_t> Connections_Accepted{0};
    std::array<std::atomic<uint64_t>, Close_Reason_Count> Connections_Closed{};
    std::atomic<int64_t> Open_Connections{0};
    // Datagrams read from the UDP socket; of them, those dropped as not one frame; and answers
    // to datagrams the socket did not take.
    std::atomic<uint64_t> Datagrams_Received{0};
    std::atomic<uint64_t> Datagrams_Dropped{0};
    std::atomic<uint64_t> Datagram_Answers_Unsent{0};
};

// One frame taken in: its answer, and its events stored or refused for want of room.
void Count_Frame(Receiver_Counters& counters, const Intake_Result& result);
void Count_Closed(Receiver_Counters& counters, Close_Reason reason);
