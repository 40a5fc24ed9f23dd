#include "receiver/core/connection_table.h"

#include <cstring>

bool Slot_Matches(const DC9_Connection_Slot& slot, std::string_view address, int32_t port) {
    if (slot.Remote_Port != port) return false;
    const std::string_view own(slot.Remote_Address,
                               strnlen(slot.Remote_Address, sizeof slot.Remote_Address));
    return address.find(own) != std::string_view::npos;
}

int Touch_Connection(DC9_Connection_Table& table, std::string_view address, int32_t port,
                     int32_t ticks) {
    // The connection's own counting slot wins over an earlier free one: taking the free slot
    // would leave the old one counting down to close a connection that is still in use.
    int first_free = -1;
    for (int i = 0; i < table.Used_End; ++i) {
        DC9_Connection_Slot& slot = table.Slot[i];
        if (slot.Countdown == 0) {
            if (first_free < 0) first_free = i;
        } else if (slot.Remote_Port == port && Slot_Matches(slot, address, port)) {
            // The port is tested first: most slots differ there, and it is cheap.
            slot.Countdown = ticks;
            return i;
        }
    }
    if (first_free < 0) {
        if (table.Used_End == DC9_Connection_Slot_Count) return -1;
        first_free = table.Used_End;
    }
    DC9_Connection_Slot& slot = table.Slot[first_free];
    if (address.size() < sizeof slot.Remote_Address) {
        std::memset(slot.Remote_Address, 0, sizeof slot.Remote_Address);
        std::memcpy(slot.Remote_Address, address.data(), address.size());
    }
    slot.Remote_Port = port;
    slot.Countdown = ticks;
    if (ticks != 0 && first_free >= table.Used_End) table.Used_End = first_free + 1;
    return first_free;
}

void Release_Connection(DC9_Connection_Table& table, std::string_view address, int32_t port) {
    for (int i = 0; i < table.Used_End; ++i) {
        DC9_Connection_Slot& slot = table.Slot[i];
        if (slot.Countdown != 0 && Slot_Matches(slot, address, port)) {
            slot.Countdown = 0;
            return;
        }
    }
}

void Count_Down_Connections(
    DC9_Connection_Table& table,
    const std::function<bool(const DC9_Connection_Slot&)>& close_first_match) {
    int used_end = 0;
    for (int i = 0; i < table.Used_End; ++i) {
        DC9_Connection_Slot& slot = table.Slot[i];
        if (slot.Countdown == 0) continue;
        if (slot.Countdown == 1 && close_first_match(slot)) {
            slot.Remote_Port = 0;
            std::memset(slot.Remote_Address, 0, sizeof slot.Remote_Address);
        }
        --slot.Countdown;
        if (slot.Countdown != 0) used_end = i + 1;
    }
    table.Used_End = used_end;
}
