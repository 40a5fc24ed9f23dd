#pragma once
// Checks a receiver's DC-09 answer as a panel would: framing, length and CRC, the token, the
// echoed sequence and header fields, the timestamp, and for "*ACK" the enciphered data block.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "receiver/core/aes.h"
#include "receiver/core/dc09_framing.h"

struct DC9_Answer_Check {
    bool Ok = false;      // well formed: LF, CRC, length, message, CR, a known token
    std::string Problem;  // why it is not
    std::string Token;    // ACK, *ACK, NAK or DUH
    std::string Message;  // the bytes between the length field and the CR
    std::string Sequence; // 4 digits
    std::string Receiver; // R field ("" when left out)
    std::string Line;     // L field
    std::string Account;  // # field
    std::string Plain;    // "*ACK": the deciphered data block (pad characters, "|", the rest)
    std::optional<int64_t> Time; // the answer's timestamp, seconds since 1970 UTC
    DC9_Frame_Form Form;         // how its CRC and length were written
};

// bytes: one whole answer, from its LF to its CR. key_bits (128, 192, 256) and key (32 bytes)
// decipher a "*ACK"; with key_bits 0 a "*ACK" is only checked for its 64 hex digits.
DC9_Answer_Check Check_DC9_Answer(std::string_view bytes, int key_bits, const uint8_t* key);
// The same with the key's context kept by the caller (null: a "*ACK" is only checked for its
// 64 hex digits).
DC9_Answer_Check Check_DC9_Answer(std::string_view bytes, AES_Context* cipher);

// Seconds since 1970 UTC of "_HH:MM:SS,MM-DD-YYYY" at the start of text, or nothing.
std::optional<int64_t> Parse_DC9_Timestamp(std::string_view text);

// The bytes for printing: control characters as \n, \r or \xNN.
std::string Printable(std::string_view bytes);
