#pragma once
// The DC-09 frame decoder: the bytes of one read from a panel in, a checked and decoded
// message and the answer it deserves out. No sockets, no settings record, no files.
#include "receiver/core/dc09_answer.h"
#include "receiver/core/sia_data.h"
#include "records/event_record.h"
#include "store/core/account_keys.h"

#include <cstddef>
#include <cstdint>
#include <span>

constexpr size_t DC9_Extended_Data_Size = 64;

// Decodes the first frame in text: skips to the first line feed, checks the CRC and length
// fields, the message token and sequence number, reads the header's R, L and # fields,
// deciphers the data block of an encrypted frame with aes_mode (0 off, 1/2/3 AES-128/192/256)
// and the first 16, 24 or 32 bytes of key, decodes the Contact ID event or the SIA events,
// appends the extended data blocks to extended_data (at most 64 characters, no terminating
// zero) and converts the timestamp, as local time without daylight saving, into Time_Received.
//
// Tokens: "ADM-CID" and "NULL" always; "SIA-DCS" only when sia_events is given, which then
// receives the frame's events (see Parse_SIA_Data; their texts point into text). Without it a
// "SIA-DCS" frame is refused at its token like any unknown token. A "SIA-DCS" frame takes the
// same header, account, encryption, extended data and timestamp rules as an "ADM-CID" frame;
// its record gets only the header fields and the time, and data that Parse_SIA_Data refuses
// (or no "|" or no "]" after the account) refuses the frame. sia_events->Count is 0 for every
// frame that is not an accepted "SIA-DCS" frame.
//
// The text ends at its first zero byte or at its size, whichever comes first; nothing
// outside it is read or written. The decoder writes into the text (the CR becomes a zero
// byte, an encrypted data block is deciphered in place). The caller fills record and
// extended_data with zero bytes first; only the fields decoded are set, and they stay set
// when the frame is refused half-way. sequence_number is 0 until the sequence is read.
//
// Returns Answer_None (no frame recognised), Answer_ACK (clear frame accepted),
// Answer_Star_ACK (encrypted frame accepted) or Answer_DUH (content refused).
DC9_Answer Decode_DC9_Frame(std::span<uint8_t> text, Event_Record& record,
                            std::span<char, DC9_Extended_Data_Size> extended_data,
                            int32_t& sequence_number, uint8_t aes_mode, const uint8_t key[32],
                            SIA_Events* sia_events = nullptr);

// The key an encrypted frame is deciphered with, and whose key it is.
struct DC9_Key {
    uint8_t AES_Mode = 0;         // 0 off, 1/2/3 AES-128/192/256
    const uint8_t* Key = nullptr; // 32 bytes
    bool Account_Key = false;     // the header account's own key
};

// The same with per-account keys. key holds the global key on entry. When account_keys holds a
// key for the account of the frame's header, key becomes that key before the data block is
// deciphered (it points into account_keys), and a clear frame of that account is refused
// (Answer_DUH): an account with its own key must encrypt. Such a frame's link test is accepted
// only when its deciphered block is one ("|]" or "|#ACCOUNT]"), so that one deciphered with
// another key is refused. Without account_keys, or for an
// account without a key, this decodes exactly as the function above with the global key.
DC9_Answer Decode_DC9_Frame(std::span<uint8_t> text, Event_Record& record,
                            std::span<char, DC9_Extended_Data_Size> extended_data,
                            int32_t& sequence_number, DC9_Key& key,
                            const Account_Keys* account_keys, SIA_Events* sia_events = nullptr);
