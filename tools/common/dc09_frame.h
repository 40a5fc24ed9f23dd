#pragma once
// DC-09 frames as an alarm panel sends them, for the command-line tools: clear or AES-encrypted
// "NULL" link tests, "ADM-CID" Contact ID events and "SIA-DCS" SIA events, with extended data
// and a timestamp.
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "receiver/core/aes.h"
#include "receiver/core/dc09_framing.h"

struct DC9_Frame_Fields {
    bool Event = false;               // "ADM-CID" event, else a "NULL" link test
    int Sequence = 1;                 // 0..9999, sent as 4 digits
    std::string Receiver = "1";       // R field; empty leaves it out
    std::string Line = "1";           // L field; empty leaves it out
    std::string Account = "1234";     // # field and the event's account
    std::string Event_Code = "1130";  // Contact ID qualifier and event code
    std::string Group = "01";         // group or partition, 2 characters
    std::string Zone = "015";         // zone or user, 3 characters
    std::string SIA;                  // not empty: a "SIA-DCS" frame with this SIA data after
                                      // "#account|", e.g. "Nri1/BA15" (Event is not looked at)
    std::string Extended;             // extended data blocks as sent, e.g. "[Q87][B10.1.2.3]"
    std::optional<int64_t> Timestamp; // seconds since 1970 UTC
    int Key_Bits = 0;                 // 0 clear; 128, 192 or 256 encrypted
    std::array<uint8_t, 32> Key{};
    DC9_Frame_Form Form; // how the CRC and length are written
};

// The whole frame: LF, CRC, length, message, CR. Encrypted frames get pad characters from
// pad_source (never "|" or a zero byte) in front of the "|", and are enciphered with cipher,
// the context of fields.Key kept by the caller (null: one set up for this frame alone).
std::string Build_DC9_Frame(const DC9_Frame_Fields& fields, std::minstd_rand& pad_source,
                            AES_Context* cipher = nullptr);

// LF, the CRC and the length of the message as 4 upper-case hex digits each (or in form: the
// CRC as 2 raw bytes and the length as "0LLL"; both taking in the CR), the message, CR.
std::string Wrap_DC9_Message(std::string_view message, DC9_Frame_Form form = {});

// The bytes as upper-case hex digits, two a byte, high digit first.
std::string DC9_Hex_Text(std::string_view bytes);

// "_HH:MM:SS,MM-DD-YYYY" of a UTC time.
std::string DC9_Timestamp_Text(int64_t utc_seconds);
