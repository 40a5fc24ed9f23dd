#pragma once
// The key file tavkey.dat: a header, then one record per account with its own AES key, sorted
// by account. The CRC-32 of the header covers every byte of the file after it (the records),
// and the header's own first 12 bytes, so that a truncated or damaged file is recognised.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct Key_File_Header {
    char Magic[4];       // "MVKY"
    uint16_t Version;    // 1
    uint16_t Reserved_6; // zero
    uint32_t Count;      // records after the header, at most Max_Account_Keys
    uint32_t Crc32;      // CRC-32 (IEEE) of bytes 0..11 and of all records
};

struct Key_Record {
    char Account_Number[17]; // 1..16 upper-case hex digits, zero-padded
    uint8_t AES_Mode;        // 1 AES-128, 2 AES-192, 3 AES-256 (as DC9_AES_Mode)
    uint8_t Key[32];         // the first 16, 24 or 32 bytes are the key, the rest zero
    uint8_t Reserved_50[14]; // zero
};
#pragma pack(pop)

static_assert(sizeof(Key_File_Header) == 16);
static_assert(offsetof(Key_File_Header, Version) == 4);
static_assert(offsetof(Key_File_Header, Count) == 8);
static_assert(offsetof(Key_File_Header, Crc32) == 12);
static_assert(sizeof(Key_Record) == 64);
static_assert(offsetof(Key_Record, Account_Number) == 0);
static_assert(offsetof(Key_Record, AES_Mode) == 17);
static_assert(offsetof(Key_Record, Key) == 18);
static_assert(offsetof(Key_Record, Reserved_50) == 50);

inline constexpr char Key_File_Magic[4] = {'M', 'V', 'K', 'Y'};
inline constexpr uint16_t Key_File_Version = 1;
inline constexpr uint32_t Max_Account_Keys = 10000;
