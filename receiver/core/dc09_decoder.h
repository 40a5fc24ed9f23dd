#pragma once
// The DC-09 frame decoder: the bytes of one read from a panel in, a checked and decoded
// message and the answer it deserves out. No sockets, no settings record, no files.
#include "receiver/core/aes_contexts.h"
#include "receiver/core/dc09_answer.h"
#include "receiver/core/dc09_framing.h"
#include "receiver/core/sia_data.h"
#include "records/event_record.h"
#include "store/core/account_keys.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

constexpr size_t DC9_Extended_Data_Size = 64;

// How far an encrypted frame's timestamp may lie from the receiver's clock: a frame recorded
// and sent again later is refused, while an honest panel's clock and the network's delay fit.
constexpr int64_t DC9_Time_Window_Ahead = 20;  // seconds the frame may be ahead
constexpr int64_t DC9_Time_Window_Behind = 40; // seconds the frame may be behind

// The receiver's clock against the frame's: Now_UTC in, the frame's timestamp out.
struct DC9_Clock {
    int64_t Now_UTC = 0;              // the receiver's clock, seconds since 1970 UTC
    std::optional<int64_t> Frame_UTC; // the timestamp read, as seconds since 1970 UTC
};

// Decodes the first frame in text: skips to the first line feed, checks the CRC and length
// fields (in any form of dc09_framing.h), the message token and sequence number, reads the
// header's R, L and # fields,
// deciphers the data block of an encrypted frame with aes_mode (0 off, 1/2/3 AES-128/192/256)
// and the first 16, 24 or 32 bytes of key (set up for this call alone), decodes the Contact ID
// event or the SIA events, appends the extended data blocks to extended_data (at most 64
// characters, no terminating zero) and converts the timestamp, as local time without daylight
// saving, into Time_Received.
//
// Tokens: "ADM-CID" and "NULL" always; "SIA-DCS" only when sia_events is given, which then
// receives the frame's events (see Parse_SIA_Data; their texts point into text). Without it a
// "SIA-DCS" frame is refused at its token like any unknown token. A "SIA-DCS" frame takes the
// same header, account, encryption, extended data and timestamp rules as an "ADM-CID" frame;
// its record gets only the header fields and the time, and data that Parse_SIA_Data refuses
// (or no "|" or no "]" after the account) refuses the frame. An event's data block account
// begins with the header's account, or is any hex digits (none too) followed at once by the
// "|" of its event: the header's account is the frame's account either way.
// An extended data block closed by "]" is copied whole, "_" included; the timestamp follows
// the blocks. sia_events->Count is 0 for every
// frame that is not an accepted "SIA-DCS" frame.
//
// Encrypted frames: everything after the "[" is cipher text, hex digits of either case making a
// whole, non-zero number of blocks; deciphered, it is pad characters (none of "|", "[", "]"),
// then "|" and what a clear frame has after its "[" (a link test: an optional "#" and account,
// then "]"; a link test's pad may also be followed by its "]" at once), then the extended data
// and the timestamp. Anything else is refused. An encrypted frame that passes all this but has
// no timestamp, or one outside the window around now_utc, is answered Answer_NAK: it may be a
// recorded frame sent again, and the "NAK" with the receiver's clock lets an honest panel set
// its own. Clear frames are never held against the clock.
//
// The text ends at its first zero byte or at its size, whichever comes first; nothing
// outside it is read or written. The decoder writes into the text (the CR becomes a zero
// byte, an encrypted data block is deciphered in place). The caller fills record and
// extended_data with zero bytes first; only the fields decoded are set, and they stay set
// when the frame is refused half-way. sequence_number is 0 until the sequence is read.
//
// Returns Answer_None (no frame recognised), Answer_ACK (clear frame accepted),
// Answer_Star_ACK (encrypted frame accepted), Answer_NAK (encrypted frame whose time is missing
// or outside the window) or Answer_DUH (content refused).
DC9_Answer Decode_DC9_Frame(std::span<uint8_t> text, Event_Record& record,
                            std::span<char, DC9_Extended_Data_Size> extended_data,
                            int32_t& sequence_number, uint8_t aes_mode, const uint8_t key[32],
                            int64_t now_utc, SIA_Events* sia_events = nullptr);

// The key an encrypted frame is deciphered with, and whose key it is.
struct DC9_Key {
    uint8_t AES_Mode = 0;         // 0 off, 1/2/3 AES-128/192/256
    const uint8_t* Key = nullptr; // 32 bytes
    // Set by the decoder: the context that deciphered the frame (from the caller's contexts),
    // for its answer. Null for a clear frame or one refused before its data block.
    AES_Context* Cipher = nullptr;
};

// Where the frame's data lies in the text once decoded: from the data block's content (after the
// "[", and of an encrypted frame after its pad and "|", deciphered) up to its timestamp or the
// end. A panel sending a frame again keeps this, while an encrypted frame's pad and timestamp
// may change. Set for every frame decoded to its end (Answer_ACK, Answer_Star_ACK, Answer_NAK).
struct DC9_Data_Span {
    size_t Begin = 0;
    size_t End = 0;
};

// The same with per-account keys, and the frame's timestamp handed back in clock. key holds the
// global key on entry. When account_keys holds a
// key for the account of the frame's header, key becomes that key before the data block is
// deciphered (it points into account_keys), and a clear frame of that account is refused
// (Answer_DUH): an account with its own key must encrypt. Without account_keys, or for an
// account without a key, this decodes exactly as the function above with the global key.
// The data block is deciphered with the key's context from ciphers (the calling thread's own).
// header_sent, when given, tells which of the R and L fields the header held (set as they are
// read, so also for a frame refused after its header).
// form receives how the frame wrote its CRC and length, for an answer written the same way; set
// for every frame whose CRC matched (every result but Answer_None).
DC9_Answer Decode_DC9_Frame(std::span<uint8_t> text, Event_Record& record,
                            std::span<char, DC9_Extended_Data_Size> extended_data,
                            int32_t& sequence_number, DC9_Key& key,
                            const Account_Keys* account_keys, AES_Contexts& ciphers,
                            DC9_Clock& clock, SIA_Events* sia_events = nullptr,
                            DC9_Data_Span* data = nullptr, DC9_Header_Sent* header_sent = nullptr,
                            DC9_Frame_Form* form = nullptr);
