#pragma once
// The intake's index of the object table: each account's first record and the first free
// record, so that finding a frame's object does not read every record before it. It answers
// as Find_Object does. The intake keeps it up to date for the records it takes (Took); any other
// change of which accounts the records hold (a delete, loading the file) is counted by
// Object_Layout_Changes, and the next look-up rebuilds the index from the table. Used under
// Store_Mutex, by one thread.
#include <cstdint>
#include <unordered_map>

#include "records/object_record.h"
#include "store/core/object_table.h"

class Object_Index {
  public:
    // Find_Object's answer.
    Object_Slot Find(const Object_Table& table, const char* account, int64_t now);
    // The record Find gave for the account field (all its 17 bytes) has been touched
    // (Touch_Object). A record that holds other bytes now makes the next Find rebuild.
    void Took(const Object_Table& table, Object_Slot slot, const char* account);

    // An account field's text up to its NUL (all 17 bytes when it has none), zero-padded.
    struct Account {
        uint64_t Words[2];
        uint8_t Last;
        bool operator==(const Account&) const = default;
    };

  private:
    struct Account_Hash {
        size_t operator()(const Account& account) const;
    };

    void Rebuild(const Object_Table& table);
    void Free_From(const Object_Table& table, uint32_t index);
    // The record at index, the oldest of a full table, now holds another account: its former
    // account's first record is the next one that holds it, if any.
    void Taken_Over(const Object_Table& table, uint32_t index, const Account& former);

    const Object_Table* table_ = nullptr;
    uint64_t layout_ = 0;
    std::unordered_map<Account, uint32_t, Account_Hash> first_; // an account's first record
    uint32_t first_free_ = Object_Capacity;           // Object_Capacity: none is free
    // The oldest record Find gave away in a full table, and the account it held until then.
    uint32_t given_away_ = Object_Capacity;
    Account given_away_from_{};
};
