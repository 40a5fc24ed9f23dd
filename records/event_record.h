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
    char SIA_Zone[4];           // SIA: zone or user digits as sent, up to 4; "" when none
    int64_t Time_Received;      // seconds since 1970 UTC
    char IP_Address[16];
    uint32_t Signal_Quality;    // 0..100 percent, 255 = none
    uint8_t Event_Format;       // Event_Format_Contact_ID (also link tests) or Event_Format_SIA
    char SIA_Area[3];           // SIA: the "ri" area digits as sent, up to 3; "" when none
};
#pragma pack(pop)

static_assert(sizeof(Event_Record) == 80);
static_assert(offsetof(Event_Record, Receiver_Number) == 1);
static_assert(offsetof(Event_Record, Line_Number) == 8);
static_assert(offsetof(Event_Record, Account_Number) == 15);
static_assert(offsetof(Event_Record, Qualifier_Event) == 32);
static_assert(offsetof(Event_Record, Group_Partition) == 37);
static_assert(offsetof(Event_Record, Zone_User) == 40);
static_assert(offsetof(Event_Record, SIA_Zone) == 44);
static_assert(offsetof(Event_Record, Time_Received) == 48);
static_assert(offsetof(Event_Record, IP_Address) == 56);
static_assert(offsetof(Event_Record, Signal_Quality) == 72);
static_assert(offsetof(Event_Record, Event_Format) == 76);
static_assert(offsetof(Event_Record, SIA_Area) == 77);

// What a record carries. The bytes of SIA_Zone, Event_Format and SIA_Area were reserved (zero)
// before SIA records existed, so every record of an older ring file reads as Contact ID.
//
// A SIA record (SIA DC-03 data of a "SIA-DCS" frame, one record per event code) keeps the
// function letter and the event code in Qualifier_Event ("NBA": new event, burglary alarm),
// and the area and zone/user number in Group_Partition and Zone_User as far as they fit there;
// SIA_Area and SIA_Zone hold them whole, with every digit as sent, zero-padded and without a
// zero byte when they fill their field.
enum : uint8_t {
    Event_Format_Contact_ID = 0,
    Event_Format_SIA = 1,
};

inline bool Is_SIA_Event(const Event_Record& record) {
    return record.Event_Format == Event_Format_SIA;
}

// The SIA DC-03 function letters that carry events. Contact ID qualifiers are hex digits, so a
// qualifier that is one of these letters belongs to a SIA event.
constexpr char SIA_Function_New = 'N';
constexpr char SIA_Function_Old = 'O';

inline bool Is_SIA_Function(char letter) {
    return letter == SIA_Function_New || letter == SIA_Function_Old;
}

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
