#include "store/core/object_index.h"

#include <cstring>

namespace {

constexpr size_t Account_Size = sizeof(Object_Record::Account_Number);
static_assert(Account_Size == 17, "two words and a last byte");

// The account as Find_Object compares it: its text up to its NUL, within the field's width.
Object_Index::Account Account_Text(const char* account) {
    char padded[Account_Size] = {};
    std::memcpy(padded, account, strnlen(account, Account_Size));
    Object_Index::Account key;
    std::memcpy(key.Words, padded, sizeof key.Words);
    key.Last = static_cast<uint8_t>(padded[Account_Size - 1]);
    return key;
}

} // namespace

size_t Object_Index::Account_Hash::operator()(const Account& account) const {
    // Accounts differ mostly in their last digits: each word is mixed before they are joined.
    const uint64_t mixed = (account.Words[0] * 0x9E3779B97F4A7C15ull) ^
                           ((account.Words[1] ^ account.Last) * 0xC2B2AE3D27D4EB4Full);
    return static_cast<size_t>(mixed ^ (mixed >> 29));
}

void Object_Index::Rebuild(const Object_Table& table) {
    table_ = &table;
    layout_ = Object_Layout_Changes();
    first_.clear();
    first_free_ = Object_Capacity;
    for (uint32_t i = 0; i < Object_Capacity; ++i) {
        const Object_Record& record = table.Record[i];
        if (!Is_Object_In_Use(record)) {
            if (first_free_ == Object_Capacity) first_free_ = i;
            continue;
        }
        first_.try_emplace(Account_Text(record.Account_Number), i);
    }
}

void Object_Index::Free_From(const Object_Table& table, uint32_t index) {
    first_free_ = index;
    while (first_free_ < Object_Capacity && Is_Object_In_Use(table.Record[first_free_]))
        ++first_free_;
}

Object_Slot Object_Index::Find(const Object_Table& table, const char* account, int64_t now) {
    if (table_ != &table || layout_ != Object_Layout_Changes()) Rebuild(table);
    const auto found = first_.find(Account_Text(account));
    const uint32_t match = found == first_.end() ? Object_Capacity : found->second;
    if (first_free_ < match) return {first_free_, true};
    if (match < Object_Capacity) return {match, false};
    // A full table without the account: the oldest record gives way.
    return Find_Object(table, account, now);
}

void Object_Index::Took(const Object_Table& table, Object_Slot slot, const char* account) {
    if (slot.Index >= Object_Capacity ||
        std::memcmp(table.Record[slot.Index].Account_Number, account, Account_Size) != 0 ||
        (slot.Is_New && slot.Index != first_free_)) {
        // The record holds another account than it was found for, or it was the oldest record
        // of a full table, taken over: its former account may be held further on.
        table_ = nullptr;
        return;
    }
    if (!slot.Is_New) return;
    // Found before any record of the account, so it is now the account's first.
    first_[Account_Text(account)] = slot.Index;
    Free_From(table, slot.Index + 1);
}
