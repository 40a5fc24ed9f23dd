#pragma once
// The texts of the event list's and the object list's cells, taken from the records in
// memory. Texts are Latin-1 bytes, like the record fields they come from.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/event_record.h"
#include "records/object_record.h"

constexpr int Event_Columns = 10;

constexpr int Object_Columns = 12;
constexpr int Object_Timeout_Column = 9;
constexpr int Object_Trash_Column = 10;
constexpr int Object_Key_Column = 11; // the account's own key: its size, never the key

std::string_view Event_Header(int column);
std::string_view Object_Header(int column);

// status is the record's Status byte as read by Event_Status.
std::string Event_Cell_Text(const Event_Record& record, uint8_t status, int column);

// An event stored and waiting for its report ("Pending"); link tests are never reported.
bool Is_Pending(const Event_Record& record, uint8_t status);

// A free record shows empty cells.
std::string Object_Cell_Text(const Object_Record& record, int column);

// Every text a column can show at its widest: its cells for records whose fields are full
// (16-character account, 15-character address, 3- and 4-digit areas and zones, every status),
// so that the lists can make each column wide enough for any of them.
std::vector<std::string> Event_Widest_Texts(int column);
std::vector<std::string> Object_Widest_Texts(int column);

// Whether the object's row shows an account (and so its trash icon and time-out edit).
bool Has_Account(const Object_Record& record);
