#pragma once
// The receiver port's connection table: one slot per panel connection it has seen, each with
// the number of timer ticks left before the connection is closed. Connections are told apart by
// their socket descriptor, never by their address text: distinct connections may share an
// address (panels behind one carrier's NAT) and one address text may begin another
// ("127.0.0.1" and "127.0.0.10"). The receiver port's thread only.
#include <cstdint>
#include <functional>
#include <string_view>

constexpr int DC9_Connection_Slot_Count = 2048;

struct DC9_Connection_Slot {
    char Remote_Address[16]; // dotted IPv4 text, zero-terminated
    int32_t Remote_Port;
    int32_t Countdown;      // ticks left before the connection is closed; 0 = slot free
    int32_t Connection;     // the connection's socket descriptor
    bool Frame_Accepted;    // a frame on it was answered "ACK" or "*ACK"
    int64_t Last_Active_Ms; // steady clock: when it connected or last sent bytes
};

struct DC9_Connection_Table {
    DC9_Connection_Slot Slot[DC9_Connection_Slot_Count];
    // One past the highest slot that may be counting: the walks stop there.
    int Used_End = 0;
};

// The counting slot of the connection, or -1. hint: the slot it was given last, tried first.
int Find_Connection(const DC9_Connection_Table& table, int32_t connection, int hint = -1);

// Where a new connection goes while it is being accepted: the first free slot; with every slot
// counting, the slot of the connection idle longest among those that never had a frame accepted
// and have been idle at least min_idle_ms (its connection is to be closed first: Evicts); else
// none (Slot -1). The idle minimum spares connections whose first frame is on its way.
struct Slot_For_New {
    int Slot = -1;
    bool Evicts = false;
};
Slot_For_New Find_Slot_For_New(const DC9_Connection_Table& table, int64_t now_ms,
                               int64_t min_idle_ms);

// A new connection takes the slot (from Find_Slot_For_New, its old connection closed) with
// the address (when it has at most 15 characters), port and countdown ticks, active now.
void Occupy_Slot(DC9_Connection_Table& table, int slot, int32_t connection,
                 std::string_view address, int32_t port, int32_t ticks, int64_t now_ms);

// Re-arms the connection's countdown with ticks: its counting slot, else the first free slot,
// which then takes its address (when it has at most 15 characters) and port, active at now_ms.
// Ticks 0 frees the slot. frame_accepted marks the connection as one that had a frame
// accepted. Returns the slot, or -1 when every slot is counting for another connection
// (nothing is recorded then).
int Touch_Connection(DC9_Connection_Table& table, int32_t connection, std::string_view address,
                     int32_t port, int32_t ticks, int64_t now_ms, bool frame_accepted = false,
                     int hint = -1);

// The connection sent bytes at now_ms: it is not idle.
void Note_Activity(DC9_Connection_Table& table, int32_t connection, int64_t now_ms, int hint = -1);

// Counting slots whose address is exactly the text: the connections held from one address.
int Connections_From(const DC9_Connection_Table& table, std::string_view address);

// Frees the counting slot of a connection that has ended (closed by the peer, or by the
// receiver other than through its countdown), so that the slots count live connections.
void Release_Connection(DC9_Connection_Table& table, int32_t connection, int hint = -1);

// One timer tick: every counting slot counts down by one. A slot at 1 first has its connection
// closed by close_connection (it returns whether the connection was still open), which then
// forgets address and port.
void Count_Down_Connections(
    DC9_Connection_Table& table,
    const std::function<bool(const DC9_Connection_Slot&)>& close_connection);
