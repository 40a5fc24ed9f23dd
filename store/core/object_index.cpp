#include "store/core/object_index.h"

#include <cstring>
#include <utility>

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
    // A full table without the account: the oldest record gives way. Its former account is
    // kept for Took, so that a sender of ever new accounts costs a scan per frame, as without
    // the index, and not a rebuild.
    const Object_Slot oldest = Find_Object(table, account, now);
    given_away_ = oldest.Index;
    if (oldest.Index < Object_Capacity)
        given_away_from_ = Account_Text(table.Record[oldest.Index].Account_Number);
    return oldest;
}

void Object_Index::Took(const Object_Table& table, Object_Slot slot, const char* account) {
    const uint32_t given_away = std::exchange(given_away_, Object_Capacity);
    const bool taken_over = slot.Is_New && first_free_ == Object_Capacity &&
                            slot.Index == given_away;
    if (slot.Index >= Object_Capacity ||
        std::memcmp(table.Record[slot.Index].Account_Number, account, Account_Size) != 0 ||
        (slot.Is_New && slot.Index != first_free_ && !taken_over)) {
        // The record holds another account than it was found for: it and the account it held
        // are found anew.
        table_ = nullptr;
        return;
    }
    if (!slot.Is_New) return;
    if (taken_over)
        Taken_Over(table, slot.Index, given_away_from_);
    else
        Free_From(table, slot.Index + 1);
    // Found before any record of the account, so it is now the account's first.
    first_[Account_Text(account)] = slot.Index;
}

void Object_Index::Taken_Over(const Object_Table& table, uint32_t index, const Account& former) {
    const auto held = first_.find(former);
    if (held == first_.end() || held->second != index) return;
    for (uint32_t i = index + 1; i < Object_Capacity; ++i)
        if (Is_Object_In_Use(table.Record[i]) &&
            Account_Text(table.Record[i].Account_Number) == former) {
            held->second = i;
            return;
        }
    first_.erase(held);
}
