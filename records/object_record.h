#pragma once
// The object (account) record and table: the byte layout is the object file's format.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct Object_Record {
    int64_t Last_Event_Time;    // seconds since 1970 UTC; 0 = record free
    char Account_Number[17];
    char Receiver_Number[7];
    char Line_Number[7];
    char Qualifier_Event[5];
    char Group_Partition[3];
    char Zone_User[4];
    char IP_Address[16];
    uint8_t Reserved_67[5];
    uint8_t Signal_Quality;     // percent, 255 = none
    uint8_t Ping_State;         // Ping_Lost | Ping_Report_Due
    uint8_t Reserved_74[2];
    uint32_t Ping_Timeout;      // minutes, 0 = supervision off
    uint32_t Ping_Countdown;    // seconds left, 0 = not counting
    uint8_t Reserved_84[4];
};
#pragma pack(pop)

static_assert(sizeof(Object_Record) == 88);
static_assert(offsetof(Object_Record, Account_Number) == 8);
static_assert(offsetof(Object_Record, Receiver_Number) == 25);
static_assert(offsetof(Object_Record, Line_Number) == 32);
static_assert(offsetof(Object_Record, Qualifier_Event) == 39);
static_assert(offsetof(Object_Record, Group_Partition) == 44);
static_assert(offsetof(Object_Record, Zone_User) == 47);
static_assert(offsetof(Object_Record, IP_Address) == 51);
static_assert(offsetof(Object_Record, Signal_Quality) == 72);
static_assert(offsetof(Object_Record, Ping_State) == 73);
static_assert(offsetof(Object_Record, Ping_Timeout) == 76);
static_assert(offsetof(Object_Record, Ping_Countdown) == 80);

enum : uint8_t {
    Ping_Lost = 1,
    Ping_Report_Due = 2,
};

constexpr uint32_t Object_Capacity = 10000;

struct Object_Table {
    Object_Record Record[Object_Capacity];
};
static_assert(sizeof(Object_Table) == 880000);
