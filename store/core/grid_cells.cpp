/*
 * Turns event and object records into the texts of two grids' cells and headers, and builds sample
 * records whose texts are as wide as any a column can show, so that a caller can size each column
 * by measuring them. Event cells take the status byte apart from the record, so the caller passes
 * the value it read, while object cells depend on the record alone. Every text field is read only
 * up to its terminator or its array's end, whichever comes first.
 */
#include "store/core/grid_cells.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "store/core/object_table.h"

namespace {

constexpr std::array<std::string_view, Event_Columns> event_headers{
    "Time Received",     "Receiver Number", "Line Number", "Account Number", "Qualifier + Event",
    "Group / Partition", "Zone / User",     "IP Address",  "Signal Quality", "Status",
};

constexpr std::array<std::string_view, Object_Columns> object_headers{
    "Time / Date",
    "Account Number",
    "Receiver Number",
    "Line Number",
    "Qualifier + Event",
    "Group / Partition",
    "Zone / User",
    "IP Address",
    "Signal Quality",
    "Ping Timeout",
    "",
    "Key",
};

// A text field up to its terminating zero, never beyond its slot (file content is not checked).
template <std::size_t N> std::string_view Field(const char (&field)[N]) {
    // strnlen stops at N, so a field with no terminating zero yields all N characters rather than
    // reading past the array.
    return {field, strnlen(field, N)};
}

template <std::size_t N> bool Is_Link_Test(const char (&qualifier_event)[N]) {
    return Field(qualifier_event) == "NULL";
}

template <std::size_t N> std::string Spaced(const char (&field)[N]) {
    return " " + std::string(Field(field));
}

// " PING" for a link test, else the qualifier's low 4 bits and the event code: " 1   130"; a
// SIA event's function letter as it is: " N   BA".
template <std::size_t N> std::string Qualifier_Event_Text(const char (&qualifier_event)[N]) {
    if (Is_Link_Test(qualifier_event)) return " PING";
    const std::string_view text = Field(qualifier_event);
    // The guard keeps substr(1) from being called on an empty text, where it would throw
    // std::out_of_range; an empty field gives an empty code.
    const std::string_view code = text.empty() ? text : text.substr(1);
    const std::string qualifier =
        Is_SIA_Function(qualifier_event[0])
            ? std::string(1, qualifier_event[0])
            : std::to_string(static_cast<uint8_t>(qualifier_event[0]) & 0x0F);
    return " " + qualifier + "   " + std::string(code);
}

// Local time of the full 64-bit count of seconds, so dates after 2038 stay right.
std::string Local_Time_Text(int64_t seconds, const char* format) {
    // With a 64-bit time_t the assignment below cannot truncate the stored seconds.
    static_assert(sizeof(std::time_t) >= sizeof(int64_t));
    const std::time_t time = seconds;
    std::tm local{};
    // A time localtime_r cannot convert gives an empty cell, not a wrong date.
    if (!localtime_r(&time, &local)) return {};
    char text[64];
    // Both callers' formats take the six values in this order: hour, minute, second, year, month,
    // day; snprintf cuts any longer text at 63 characters.
    std::snprintf(text, sizeof text, format, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

template <std::size_t N> void Fill(char (&field)[N], char digit) {
    // Every character but the last is the digit and the last is the terminator, so the text has
    // the greatest length the field allows.
    std::memset(field, digit, N - 1);
    field[N - 1] = 0;
}

template <typename Record> void Fill_Common(Record& record) {
    Fill(record.Receiver_Number, '8');
    Fill(record.Line_Number, '8');
    Fill(record.Account_Number, 'D'); // accounts are hex digits
    // The five bytes include the terminator; the qualifier '1' gives 0x31 & 0x0F = 1, so column 4
    // reads " 1   888".
    std::memcpy(record.Qualifier_Event, "1888", 5);
    Fill(record.Group_Partition, '8');
    Fill(record.Zone_User, '8');
    std::memcpy(record.IP_Address, "888.888.888.888", 16);
    // 100 is the widest value column 8 shows: an event above 100 gets an empty cell.
    record.Signal_Quality = 100;
}

// A date and time with two digits everywhere: 28 December 2088, 18:58:58 or so, local.
constexpr int64_t Widest_Time = 3754925938;

std::vector<Event_Record> Widest_Events() {
    Event_Record contact_id{};
    Fill_Common(contact_id);
    contact_id.Time_Received = Widest_Time;
    Event_Record sia = contact_id;
    sia.Event_Format = Event_Format_SIA;
    std::memcpy(sia.Qualifier_Event, "OWW", 4);
    std::memcpy(sia.SIA_Area, "888", 3);
    std::memcpy(sia.SIA_Zone, "8888", 4);
    Event_Record link_test = contact_id;
    std::memcpy(link_test.Qualifier_Event, "NULL", 5);
    return {contact_id, sia, link_test};
}

} // namespace

std::vector<std::string> Event_Widest_Texts(int column) {
    std::vector<std::string> texts;
    for (const Event_Record& record : Widest_Events())
        for (const uint8_t status : {uint8_t(Status_New | Status_Stored | Status_Reported),
                                     uint8_t(Status_New | Status_Stored), uint8_t(Status_New)})
            texts.push_back(Event_Cell_Text(record, status, column));
    return texts;
}

std::vector<std::string> Object_Widest_Texts(int column) {
    Object_Record record{};
    Fill_Common(record);
    record.Last_Event_Time = Widest_Time;
    // 9999 gives "9999 min" in column 9.
    record.Ping_Timeout = 9999;
    std::vector<std::string> texts{Object_Cell_Text(record, column)};
    std::memcpy(record.Qualifier_Event, "OWW", 4);
    texts.push_back(Object_Cell_Text(record, column));
    std::memcpy(record.Qualifier_Event, "NULL", 5);
    texts.push_back(Object_Cell_Text(record, column));
    return texts;
}

// at() throws std::out_of_range for a column outside the table instead of reading past the
// headers.
std::string_view Event_Header(int column) {
    return event_headers.at(column);
}

std::string_view Object_Header(int column) {
    return object_headers.at(column);
}

std::string Event_Cell_Text(const Event_Record& record, uint8_t status, int column) {
    switch (column) {
    case 0:
        return Local_Time_Text(record.Time_Received, "   %02d:%02d:%02d %04d-%02d-%02d");
    case 1:
        return Spaced(record.Receiver_Number);
    case 2:
        return Spaced(record.Line_Number);
    case 3:
        return Spaced(record.Account_Number);
    case 4:
        return Qualifier_Event_Text(record.Qualifier_Event);
    case 5:
        // A SIA event's area and zone whole, as the panel sent them.
        return Is_SIA_Event(record) ? Spaced(record.SIA_Area) : Spaced(record.Group_Partition);
    case 6:
        return Is_SIA_Event(record) ? Spaced(record.SIA_Zone) : Spaced(record.Zone_User);
    case 7:
        return Spaced(record.IP_Address);
    case 8:
        if (record.Signal_Quality > 100) return {};
        return std::to_string(record.Signal_Quality) + " %";
    case 9:
        // The link test is tested first, so it reads "Not reportable" whatever its status. The
        // status is compared whole: any value other than 7, or 3 for Pending, including one with
        // other bits set, reads "Unknown".
        if (Is_Link_Test(record.Qualifier_Event)) return "Not reportable";
        if (status == (Status_New | Status_Stored | Status_Reported)) return "Reported";
        if (Is_Pending(record, status)) return "Pending";
        return "Unknown";
    }
    return {};
}

bool Is_Pending(const Event_Record& record, uint8_t status) {
    return !Is_Link_Test(record.Qualifier_Event) && status == (Status_New | Status_Stored);
}

std::string Object_Cell_Text(const Object_Record& record, int column) {
    // A slot not in use shows empty text in every column. Columns 10 and 11 have no case, so their
    // cells are always empty.
    if (!Is_Object_In_Use(record)) return {};
    switch (column) {
    case 0:
        return Local_Time_Text(record.Last_Event_Time, "%02d:%02d:%02d   %04d-%02d-%02d");
    case 1:
        return std::string(Field(record.Account_Number));
    case 2:
        return std::string(Field(record.Receiver_Number));
    case 3:
        return std::string(Field(record.Line_Number));
    case 4:
        return Qualifier_Event_Text(record.Qualifier_Event);
    case 5:
        return std::string(Field(record.Group_Partition));
    case 6:
        return std::string(Field(record.Zone_User));
    case 7:
        return std::string(Field(record.IP_Address));
    case 8:
        // For objects 255 alone means no signal quality, so 101 to 254 are shown as they are,
        // unlike in event cells.
        if (record.Signal_Quality == 255) return {};
        return " " + std::to_string(record.Signal_Quality) + " %";
    case 9:
        return std::to_string(record.Ping_Timeout) + " min";
    }
    return {};
}

bool Has_Account(const Object_Record& record) {
    return Is_Object_In_Use(record) && !Field(record.Account_Number).empty();
}
