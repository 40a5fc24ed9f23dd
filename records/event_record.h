#pragma once
// The event record and the ring image: the byte layout is the ring file's format.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct Event_Record {
    uint8_t Status;             // bit set of Status_New, Status_Stored, Status_Reported; 0 = empty
    char Receiver_Number[7];
    char Line_Number[7];
    char Account_Number[17];
    char Qualifier_Event[5];    // qualifier + event code, or "NULL" for a link test
    char Group_Partition[3];
    char Zone_User[4];
    uint8_t Reserved_44[4];
    int64_t Time_Received;      // seconds since 1970 UTC
    char IP_Address[16];
    uint32_t Signal_Quality;    // 0..100 percent, 255 = none
    uint8_t Reserved_76[4];
};
#pragma pack(pop)

static_assert(sizeof(Event_Record) == 80);
static_assert(offsetof(Event_Record, Receiver_Number) == 1);
static_assert(offsetof(Event_Record, Line_Number) == 8);
static_assert(offsetof(Event_Record, Account_Number) == 15);
static_assert(offsetof(Event_Record, Qualifier_Event) == 32);
static_assert(offsetof(Event_Record, Group_Partition) == 37);
static_assert(offsetof(Event_Record, Zone_User) == 40);
static_assert(offsetof(Event_Record, Time_Received) == 48);
static_assert(offsetof(Event_Record, IP_Address) == 56);
static_assert(offsetof(Event_Record, Signal_Quality) == 72);

enum : uint8_t {
    Status_New = 1,
    Status_Stored = 2,
    Status_Reported = 4,
};

constexpr uint32_t Ring_Slots = 4096;

// Aligned so that Head can be read and written atomically across threads.
#pragma pack(push, 1)
struct alignas(4) Event_Ring {
    uint32_t Head;              // Head & 0xFFF is the slot the next append fills
    Event_Record Slot[Ring_Slots];
};
#pragma pack(pop)

static_assert(sizeof(Event_Ring) == 327684);
static_assert(offsetof(Event_Ring, Slot) == 4);
static_assert(alignof(Event_Ring) == 4);
