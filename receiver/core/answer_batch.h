#pragma once
// The answers of one pass of the receiver thread over its ready connections. An event is
// acknowledged only once it is on stable storage, and a flush of the ring file costs as much
// for one frame as for a hundred: every stored event of the pass waits, and one flush at the
// end serves them all. An answer that follows a waiting one on the same connection waits
// behind it, so that a connection's answers keep their order; any other answer goes at once.
// A datagram's answer goes to the address and port the datagram came from; datagrams keep no
// order, so only an event's answer waits. One thread.
#include <cstdint>
#include <functional>
#include <vector>

#include "receiver/core/frame_intake.h"

// The sender of a datagram: IPv4 address and port, both in network byte order.
struct Datagram_Peer {
    uint32_t Address = 0;
    uint16_t Port = 0;

    bool operator==(const Datagram_Peer&) const = default;
};

class Answer_Batch {
  public:
    // connection identifies the panel connection (the caller's own pointer); null for the
    // answer to a datagram, which goes to Peer.
    struct Held {
        const void* Connection;
        Datagram_Peer Peer;
        Intake_Result Result;
    };

    // Whether the result must wait; it is then kept (a copy) until Commit.
    bool Hold(const void* connection, const Intake_Result& result);
    bool Hold_Datagram(const Datagram_Peer& peer, const Intake_Result& result);
    bool Empty() const { return held_.empty(); }
    bool Holds(const void* connection) const;

    struct Commit_Result {
        bool Flushed = false;         // flush() was called (an event waited)
        File_Error Flush_Error;       // its failure
        uint32_t Flushed_Frames = 0;  // the events' frames the flush served (or failed)
    };

    // Ends the pass: calls flush() once when an event waits, then hands every held answer to
    // deliver in the order held, with whether it may go out: false for an event the failed
    // flush left unsure (the caller gives its slots back and does not answer it). Empties the
    // batch before it delivers, so deliver may close connections.
    Commit_Result Commit(const std::function<File_Error()>& flush,
                         const std::function<void(Held& held, bool stored)>& deliver);

  private:
    std::vector<Held> held_;
    std::vector<Held> delivering_; // kept for its capacity
};
