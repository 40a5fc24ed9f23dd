#pragma once
// The per-account AES keys: account number -> key of 128, 192 or 256 bits, at most
// Max_Account_Keys of them, kept sorted by account so that a look-up is a binary search.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "records/key_record.h"

// A DC-09 account as the decoder reads it from a header: 1 to 16 of "0123456789ABCDEF".
bool Is_Key_Account(std::string_view account);

// "AES-128", "AES-192" or "AES-256" for mode 1, 2 or 3; "" otherwise.
std::string_view Key_Size_Name(uint8_t aes_mode);

class Account_Keys {
  public:
    // The account's record, or null (an empty or unknown account).
    const Key_Record* Find(std::string_view account) const;

    // Sets or replaces the account's key (aes_mode 1..3; the first 16, 24 or 32 bytes of key are
    // kept, the rest of the record's key zero). Returns false, changing nothing, for an invalid
    // account or mode, or a new account when the table is full.
    bool Set(std::string_view account, uint8_t aes_mode, const uint8_t key[32]);

    // Returns whether the account had a key.
    bool Remove(std::string_view account);

    std::span<const Key_Record> Records() const { return records_; }
    size_t Size() const { return records_.size(); }

    // Takes records as read from the key file. Returns false, changing nothing, unless every
    // record is valid (account, mode, zero bytes past the key and in the reserved bytes) and
    // they are in strictly ascending account order.
    bool Assign(std::span<const Key_Record> records);

  private:
    std::vector<Key_Record> records_;
};
