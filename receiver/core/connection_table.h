#pragma once
// The receiver port's connection table: one slot per panel connection it has seen, each with
// the number of timer ticks left before the connection is closed. Window thread only.
#include <cstdint>
#include <functional>
#include <string_view>

constexpr int DC9_Connection_Slot_Count = 2048;

struct DC9_Connection_Slot {
    char Remote_Address[16]; // dotted IPv4 text, zero-terminated
    int32_t Remote_Port;
    int32_t Countdown; // ticks left before the connection is closed; 0 = slot free
};

struct DC9_Connection_Table {
    DC9_Connection_Slot Slot[DC9_Connection_Slot_Count];
    // One past the highest slot that may be counting: the walks stop there.
    int Used_End = 0;
};

// A slot stands for a connection when the ports are equal and the connection's address text
// contains the slot's address (equality for dotted addresses of equal length).
bool Slot_Matches(const DC9_Connection_Slot& slot, std::string_view address, int32_t port);

// Re-arms the connection's countdown with ticks: the counting slot that stands for it, else the
// first free slot, which then takes its address (when it has at most 15 characters) and port.
// Ticks 0 frees the slot. Returns the slot, or -1 when every slot is counting for another
// connection (nothing is recorded then).
int Touch_Connection(DC9_Connection_Table& table, std::string_view address, int32_t port,
                     int32_t ticks);

// Frees the counting slot that stands for a connection that has ended (closed by the peer, or
// by the receiver other than through its countdown), so that the slots count live connections.
void Release_Connection(DC9_Connection_Table& table, std::string_view address, int32_t port);

// One timer tick: every counting slot counts down by one. A slot at 1 first has its connection
// closed by close_first_match (the first open connection the slot stands for; it returns
// whether there was one), and then forgets address and port, so that nothing matches it any
// more.
void Count_Down_Connections(
    DC9_Connection_Table& table,
    const std::function<bool(const DC9_Connection_Slot&)>& close_first_match);
