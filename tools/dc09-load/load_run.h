#pragma once
// The load run: many panel connections in one thread on epoll, each sending frames
// stop-and-wait, with the tally of what came back. Over UDP each panel is a socket of its own,
// sending each frame as one datagram and sending it again after a second without answer.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/dc09-load/load_options.h"

struct Load_Report {
    int Requested = 0;
    int Connected = 0; // connections that came up
    int Connect_Failed = 0;
    int Most_Held = 0;   // connections open at once, at most
    int Held_At_End = 0; // still open when the run ended
    int Closed_By_Receiver = 0;
    uint64_t Sent = 0;
    uint64_t Acknowledged = 0; // "ACK" or "*ACK", well formed, echoing sequence and account
    uint64_t Acknowledged_In_Window = 0; // of them, answered within the measured time
    uint64_t Refused = 0;                // "NAK" or "DUH"
    uint64_t Broken = 0;                 // malformed answers, or answers that echo the wrong frame
    // The first broken answers: which connection and frame they came to, and what was wrong.
    static constexpr size_t Broken_Answers_Kept = 10;
    std::vector<std::string> Broken_Answers;
    uint64_t No_Answer = 0;        // no answer after the last retry, or when the load ended
    uint64_t Retries = 0;          // frames sent again for want of an answer
    uint64_t Late_Answers = 0;     // answers to an earlier sending of the frame before, passed over
    uint64_t Reconnected = 0;      // new connections made to send a frame again
    uint64_t Reconnect_Failed = 0; // of those, connections that did not come up
    double Window_Seconds = 0;     // the measured time: from all connected to the end of sending
    double Last_Acknowledged_Seconds = 0; // from the start of the run to the last acknowledgement
    std::vector<uint64_t> Latency_Ns;     // send to answer, every well-formed answer
    struct Answer_Time {
        int Connection;
        int Sequence;
        int64_t Wall_Ns; // CLOCK_REALTIME when the answer was read
    };
    std::vector<Answer_Time> Answer_Times; // acknowledged frames, with --answer-times
};

Load_Report Run_Load(const Load_Options& options);
