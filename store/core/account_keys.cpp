#include "store/core/account_keys.h"

#include <algorithm>
#include <cstring>

namespace {

std::string_view Account_Of(const Key_Record& record) {
    return std::string_view(record.Account_Number,
                            strnlen(record.Account_Number, sizeof record.Account_Number));
}

size_t Key_Size(uint8_t aes_mode) {
    return aes_mode == 3 ? 32 : aes_mode == 2 ? 24 : 16;
}

bool Is_Valid(const Key_Record& record) {
    if (!Is_Key_Account(Account_Of(record)) || record.AES_Mode < 1 || record.AES_Mode > 3)
        return false;
    const auto zero = [](uint8_t byte) { return byte == 0; };
    const size_t account_length = Account_Of(record).size();
    return std::all_of(record.Account_Number + account_length,
                       record.Account_Number + sizeof record.Account_Number,
                       [](char c) { return c == 0; }) &&
           std::all_of(record.Key + Key_Size(record.AES_Mode), std::end(record.Key), zero) &&
           std::all_of(std::begin(record.Reserved_50), std::end(record.Reserved_50), zero);
}

// Where the account is, or would be inserted, in the sorted records.
size_t Position(const std::vector<Key_Record>& records, std::string_view account) {
    const auto at = std::lower_bound(
        records.begin(), records.end(), account,
        [](const Key_Record& record, std::string_view key) { return Account_Of(record) < key; });
    return size_t(at - records.begin());
}

} // namespace

bool Is_Key_Account(std::string_view account) {
    return !account.empty() && account.size() <= 16 &&
           std::all_of(account.begin(), account.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::string_view Key_Size_Name(uint8_t aes_mode) {
    switch (aes_mode) {
    case 1:
        return "AES-128";
    case 2:
        return "AES-192";
    case 3:
        return "AES-256";
    default:
        return "";
    }
}

const Key_Record* Account_Keys::Find(std::string_view account) const {
    const size_t at = Position(records_, account);
    return at < records_.size() && Account_Of(records_[at]) == account ? &records_[at] : nullptr;
}

bool Account_Keys::Set(std::string_view account, uint8_t aes_mode, const uint8_t key[32]) {
    if (!Is_Key_Account(account) || aes_mode < 1 || aes_mode > 3) return false;
    Key_Record record{};
    std::memcpy(record.Account_Number, account.data(), account.size());
    record.AES_Mode = aes_mode;
    std::memcpy(record.Key, key, Key_Size(aes_mode));
    const size_t at = Position(records_, account);
    if (at < records_.size() && Account_Of(records_[at]) == account) {
        records_[at] = record;
        return true;
    }
    if (records_.size() >= Max_Account_Keys) return false;
    records_.insert(records_.begin() + ptrdiff_t(at), record);
    return true;
}

bool Account_Keys::Remove(std::string_view account) {
    const Key_Record* found = Find(account);
    if (!found) return false;
    records_.erase(records_.begin() + (found - records_.data()));
    return true;
}

bool Account_Keys::Assign(std::span<const Key_Record> records) {
    if (records.size() > Max_Account_Keys) return false;
    for (size_t i = 0; i < records.size(); ++i) {
        if (!Is_Valid(records[i])) return false;
        if (i > 0 && !(Account_Of(records[i - 1]) < Account_Of(records[i]))) return false;
    }
    records_.assign(records.begin(), records.end());
    return true;
}
