#include "receiver/core/connection_table.h"

#include <cstring>

namespace {

std::string_view Address_Of(const DC9_Connection_Slot& slot) {
    return {slot.Remote_Address, strnlen(slot.Remote_Address, sizeof slot.Remote_Address)};
}

bool Holds(const DC9_Connection_Slot& slot, int32_t connection) {
    return slot.Countdown != 0 && slot.Connection == connection;
}

// The first free slot, or -1 when every slot is counting.
int First_Free(const DC9_Connection_Table& table) {
    for (int i = 0; i < table.Used_End; ++i)
        if (table.Slot[i].Countdown == 0) return i;
    return table.Used_End < DC9_Connection_Slot_Count ? table.Used_End : -1;
}

void Fill(DC9_Connection_Table& table, int slot_index, int32_t connection, std::string_view address,
          int32_t port, int32_t ticks, int64_t now_ms) {
    DC9_Connection_Slot& slot = table.Slot[slot_index];
    if (address.size() < sizeof slot.Remote_Address) {
        std::memset(slot.Remote_Address, 0, sizeof slot.Remote_Address);
        std::memcpy(slot.Remote_Address, address.data(), address.size());
    }
    slot.Remote_Port = port;
    slot.Countdown = ticks;
    slot.Connection = connection;
    slot.Frame_Accepted = false;
    slot.Last_Active_Ms = now_ms;
    if (ticks != 0 && slot_index >= table.Used_End) table.Used_End = slot_index + 1;
}

} // namespace

int Find_Connection(const DC9_Connection_Table& table, int32_t connection, int hint) {
    if (hint >= 0 && hint < table.Used_End && Holds(table.Slot[hint], connection)) return hint;
    for (int i = 0; i < table.Used_End; ++i)
        if (Holds(table.Slot[i], connection)) return i;
    return -1;
}

Slot_For_New Find_Slot_For_New(const DC9_Connection_Table& table, int64_t now_ms,
                               int64_t min_idle_ms) {
    const int free_slot = First_Free(table);
    if (free_slot >= 0) return {free_slot, false};
    int idlest = -1;
    for (int i = 0; i < table.Used_End; ++i) {
        const DC9_Connection_Slot& slot = table.Slot[i];
        if (slot.Frame_Accepted || now_ms - slot.Last_Active_Ms < min_idle_ms) continue;
        if (idlest < 0 || slot.Last_Active_Ms < table.Slot[idlest].Last_Active_Ms) idlest = i;
    }
    return {idlest, idlest >= 0};
}

void Occupy_Slot(DC9_Connection_Table& table, int slot, int32_t connection,
                 std::string_view address, int32_t port, int32_t ticks, int64_t now_ms) {
    Fill(table, slot, connection, address, port, ticks, now_ms);
}

int Touch_Connection(DC9_Connection_Table& table, int32_t connection, std::string_view address,
                     int32_t port, int32_t ticks, int64_t now_ms, bool frame_accepted, int hint) {
    // The connection's own counting slot wins over an earlier free one: taking the free slot
    // would leave the old one counting down to close a connection that is still in use.
    int slot = Find_Connection(table, connection, hint);
    if (slot >= 0) {
        table.Slot[slot].Countdown = ticks;
    } else {
        slot = First_Free(table);
        if (slot < 0) return -1;
        Fill(table, slot, connection, address, port, ticks, now_ms);
    }
    if (frame_accepted) table.Slot[slot].Frame_Accepted = true;
    return slot;
}

void Note_Activity(DC9_Connection_Table& table, int32_t connection, int64_t now_ms, int hint) {
    const int slot = Find_Connection(table, connection, hint);
    if (slot >= 0) table.Slot[slot].Last_Active_Ms = now_ms;
}

int Connections_From(const DC9_Connection_Table& table, std::string_view address) {
    int count = 0;
    for (int i = 0; i < table.Used_End; ++i)
        count += table.Slot[i].Countdown != 0 && Address_Of(table.Slot[i]) == address;
    return count;
}

void Release_Connection(DC9_Connection_Table& table, int32_t connection, int hint) {
    const int slot = Find_Connection(table, connection, hint);
    if (slot >= 0) table.Slot[slot].Countdown = 0;
}

void Count_Down_Connections(
    DC9_Connection_Table& table,
    const std::function<bool(const DC9_Connection_Slot&)>& close_connection) {
    int used_end = 0;
    for (int i = 0; i < table.Used_End; ++i) {
        DC9_Connection_Slot& slot = table.Slot[i];
        if (slot.Countdown == 0) continue;
        if (slot.Countdown == 1 && close_connection(slot)) {
            slot.Remote_Port = 0;
            std::memset(slot.Remote_Address, 0, sizeof slot.Remote_Address);
        }
        --slot.Countdown;
        if (slot.Countdown != 0) used_end = i + 1;
    }
    table.Used_End = used_end;
}
