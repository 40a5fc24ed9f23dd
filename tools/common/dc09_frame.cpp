/*
 * Builds a frame as a panel sends it. Build_DC9_Frame writes the quoted token, the 4-digit
 * sequence, the optional R and L fields, the account and "[". It then forms a tail of data block,
 * extended data and timestamp, which goes out either clear or padded, enciphered and written as
 * hex by Enciphered. Wrap_DC9_Message adds the LF, the CRC, the length and the CR around the
 * finished message.
 */
#include "tools/common/dc09_frame.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "receiver/core/aes.h"
#include "receiver/core/dc09_crc.h"

namespace {

// What a clear frame has after its "[": the account and the event, or nothing for a link test.
std::string Data_Block(const DC9_Frame_Fields& fields) {
    // SIA data wins over Event. A link test has only the closing "]".
    if (!fields.SIA.empty()) return "#" + fields.Account + "|" + fields.SIA + "]";
    if (!fields.Event) return "]";
    return "#" + fields.Account + "|" + fields.Event_Code + " " + fields.Group + " " + fields.Zone +
           "]";
}

std::string Enciphered(const DC9_Frame_Fields& fields, std::string tail,
                       std::minstd_rand& pad_source, AES_Context* cipher) {
    const std::string after_pad = "|" + tail;
    // Pad up to whole blocks; a text that already fills them gets a whole block of pad.
    const size_t pad = ((after_pad.size() + 16) & ~size_t(15)) - after_pad.size();
    std::string plain;
    for (size_t i = 0; i < pad; ++i)
        plain += char(0x10 + pad_source() % 64);
    plain += after_pad;
    auto* bytes = reinterpret_cast<uint8_t*>(plain.data());
    const size_t blocks = plain.size() / AES_Block_Size;
    // With no caller context, AES_CBC_Encrypt uses the key from fields directly. A failure throws
    // instead of sending an unenciphered frame.
    if (!(cipher ? cipher->CBC_Encrypt(bytes, blocks)
                 : AES_CBC_Encrypt(bytes, blocks, fields.Key.data(), fields.Key_Bits)))
        throw std::runtime_error("libcrypto could not encipher the frame");
    return DC9_Hex_Text(plain);
}

} // namespace

std::string Wrap_DC9_Message(std::string_view message, DC9_Frame_Form form) {
    // The CR is part of body so that a Crc_With_Cr length (message size + 1) runs the CRC over it.
    // A 40-byte message then gets length 41.
    const std::string body = std::string(message) + "\r";
    const size_t length = message.size() + (form.Crc_With_Cr ? 1 : 0);
    const uint16_t crc = DC9_Crc16(reinterpret_cast<const uint8_t*>(body.data()), length);
    char head[32];
    if (form.Binary_Crc)
        std::snprintf(head, sizeof head, "\n%c%c0%03X", char(crc >> 8), char(crc & 0xFF),
                      unsigned(length & 0xFFF));
    else
        std::snprintf(head, sizeof head, "\n%04X%04X", unsigned(crc), unsigned(length & 0xFFFF));
    // The count is given explicitly so that a zero CRC byte in binary form is kept. The binary
    // head is LF, 2 CRC bytes and "0LLL" (7 bytes); the hex head is LF and 8 digits (9 bytes).
    return std::string(head, form.Binary_Crc ? 7 : 9) + body;
}

std::string DC9_Hex_Text(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const char c : bytes) {
        // Byte 0xA7 becomes "A", then "7".
        text += Digits[uint8_t(c) >> 4];
        text += Digits[uint8_t(c) & 15];
    }
    return text;
}

// Writes the same layout that Parse_DC9_Timestamp reads, broken down in UTC by gmtime_r.
std::string DC9_Timestamp_Text(int64_t utc_seconds) {
    const std::time_t t = std::time_t(utc_seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "_%02d:%02d:%02d,%02d-%02d-%04d", utc.tm_hour, utc.tm_min,
                  utc.tm_sec, utc.tm_mon + 1, utc.tm_mday, utc.tm_year + 1900);
    return text;
}

std::string Build_DC9_Frame(const DC9_Frame_Fields& fields, std::minstd_rand& pad_source,
                            AES_Context* cipher) {
    const bool encrypted = fields.Key_Bits != 0;
    char sequence[8];
    // Only the last four digits are sent, e.g. 12345 is sent as "2345".
    std::snprintf(sequence, sizeof sequence, "%04d", fields.Sequence % 10000);
    const char* token = !fields.SIA.empty() ? "SIA-DCS" : fields.Event ? "ADM-CID" : "NULL";
    // An encrypted frame puts "*" before the token, e.g. "*ADM-CID". The R, L and # fields that
    // follow stay clear.
    std::string message = std::string("\"") + (encrypted ? "*" : "") + token + "\"" + sequence;
    if (!fields.Receiver.empty()) message += "R" + fields.Receiver;
    if (!fields.Line.empty()) message += "L" + fields.Line;
    message += "#" + fields.Account + "[";
    std::string tail = Data_Block(fields) + fields.Extended;
    if (fields.Timestamp) tail += DC9_Timestamp_Text(*fields.Timestamp);
    message += encrypted ? Enciphered(fields, std::move(tail), pad_source, cipher) : tail;
    return Wrap_DC9_Message(message, fields.Form);
}
