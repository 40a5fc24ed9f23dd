#pragma once
// The key file tavkey.dat (records/key_record.h): read at start-up, written whole and atomically
// (mode 0600) after every change. A missing file means no per-account keys.
#include <string>

#include "store/core/account_keys.h"

inline constexpr const char* Key_File_Name = "tavkey.dat";

enum class Key_File_Status : uint8_t {
    Loaded,     // the keys are in Keys
    Missing,    // no file: no per-account keys
    Unreadable, // the file could not be read (Error); Keys empty
    Damaged,    // truncated or corrupt (Problem says how, never with key bytes); Keys empty
};

struct Key_File_Read {
    Key_File_Status Status = Key_File_Status::Missing;
    Account_Keys Keys;
    int Error = 0;       // errno, for Unreadable
    std::string Problem; // for Damaged
};

// Reads and checks the whole file: header, size, CRC-32 and every record. A file that fails any
// check is refused as a whole and left as it is.
Key_File_Read Read_Key_File(const std::string& path);

// Replaces the file with the keys (platform::Replace_File: the old file stays when the write
// fails). Returns 0 or the errno of the failure.
int Save_Key_File(const std::string& path, const Account_Keys& keys);

class Key_Table;

// Start-up: publishes the file's keys in the table (none when the file is missing or refused).
// Returns "" or, for a file that cannot be read or is refused, the log line that says so and
// that the receiver runs on with the global key only.
std::string Load_Key_Table(const std::string& path, Key_Table& table);
