#include "receiver/core/dc09_response.h"

#include "receiver/core/aes.h"
#include "receiver/core/civil_date.h"
#include "receiver/core/dc09_crc.h"
#include "receiver/core/dc09_hex.h"

#include <cstring>
#include <string_view>

namespace {

// Appends to a text that always has room: the longest answer is far below 512 bytes.
struct Writer {
    char* at;

    void Put(char c) { *at++ = c; }
    void Put(std::string_view s) {
        std::memcpy(at, s.data(), s.size());
        at += s.size();
    }
    // A zero-terminated text field of a record (a full field has no zero byte).
    template <size_t N> void Put_Field(const char (&field)[N]) {
        Put(std::string_view(field, strnlen(field, N)));
    }
    // As printf "%0.<digits>d": a minus sign when negative, at least `digits` digits.
    void Put_Decimal(int64_t value, int digits) {
        uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
        if (value < 0) Put('-');
        char reversed[20];
        int n = 0;
        do {
            reversed[n++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        for (; n < digits; --digits)
            Put('0');
        while (n)
            Put(reversed[--n]);
    }
    void Put_Hex_Byte(uint8_t b) {
        Put(DC9_Hex_Digits[b >> 4]);
        Put(DC9_Hex_Digits[b & 15]);
    }
};

// "]_HH:MM:SS,MM-DD-YYYY": the closing bracket of the data block and the time in UTC.
void Put_Time(Writer& w, int64_t now_utc) {
    int64_t days = now_utc / 86400, second_of_day = now_utc % 86400;
    if (second_of_day < 0) second_of_day += 86400, --days;
    const Civil_Date date = Civil_From_Days(days);
    w.Put("]_");
    w.Put_Decimal(second_of_day / 3600, 2);
    w.Put(':');
    w.Put_Decimal(second_of_day / 60 % 60, 2);
    w.Put(':');
    w.Put_Decimal(second_of_day % 60, 2);
    w.Put(',');
    w.Put_Decimal(date.Month, 2);
    w.Put('-');
    w.Put_Decimal(date.Day, 2);
    w.Put('-');
    w.Put_Decimal(date.Year, 4);
}

// Sequence, R and L as the frame sent them (R left out when the frame had none, "L0" when it
// had no L), and # of the frame answered.
void Put_Header(Writer& w, const Event_Record& record, int32_t sequence, DC9_Header_Sent sent) {
    w.Put_Decimal(sequence, 4);
    if (record.Receiver_Number[0] || sent.Receiver) {
        w.Put('R');
        w.Put_Field(record.Receiver_Number);
    }
    w.Put('L');
    if (record.Line_Number[0] || sent.Line)
        w.Put_Field(record.Line_Number);
    else
        w.Put('0');
    w.Put('#');
    w.Put_Field(record.Account_Number);
}

// The enciphered data part of "*ACK": pad characters, "|" and the time text, a whole number
// of blocks, as upper-case hex digits.
// False when it could not be enciphered.
bool Put_Encrypted_Time(Writer& w, AES_Context& cipher, int64_t now_utc,
                        std::minstd_rand& pad_source) {
    char time_text[48];
    Writer t{time_text};
    t.Put('|');
    Put_Time(t, now_utc);
    const size_t length = size_t(t.at - time_text);
    const size_t pad = ((length + AES_Block_Size) & ~(AES_Block_Size - 1)) - length;

    uint8_t plain[64];
    std::memcpy(plain + pad, time_text, length);
    // Drawn from the character next to the "|" backwards; 0x10 to 0x4F, never "|".
    for (size_t k = pad; k-- > 0;)
        plain[k] = uint8_t(0x10 + pad_source() % 64);
    const size_t blocks = (pad + length) / AES_Block_Size;
    if (!cipher.CBC_Encrypt(plain, blocks)) return false;
    for (size_t k = 0; k < blocks * AES_Block_Size; ++k)
        w.Put_Hex_Byte(plain[k]);
    return true;
}

} // namespace

size_t Build_DC9_Response(DC9_Answer answer, const Event_Record& record, int32_t sequence,
                          AES_Context* cipher, int64_t now_utc, char out[DC9_Response_Size],
                          std::minstd_rand& pad_source, DC9_Header_Sent sent) {
    Writer w{out};
    w.Put("\n00000000");
    switch (answer) {
    case Answer_ACK:
    case Answer_DUH:
        w.Put(answer == Answer_ACK ? "\"ACK\"" : "\"DUH\"");
        Put_Header(w, record, sequence, sent);
        w.Put('[');
        if (record.Time_Received != 0)
            Put_Time(w, now_utc);
        else
            w.Put(']');
        break;
    case Answer_NAK:
        w.Put("\"NAK\"0000R0L0A0[");
        Put_Time(w, now_utc);
        break;
    case Answer_Star_ACK:
        w.Put("\"*ACK\"");
        Put_Header(w, record, sequence, sent);
        w.Put('[');
        if (!cipher || !Put_Encrypted_Time(w, *cipher, now_utc, pad_source)) {
            out[0] = 0;
            return 0;
        }
        break;
    default:
        out[0] = 0;
        return 0;
    }

    const size_t n = size_t(w.at - (out + 9));
    w.Put('\r');
    return Frame_DC9_Answer(out, n, DC9_Frame_Form{});
}

size_t Frame_DC9_Answer(char out[DC9_Response_Size], size_t message_length, DC9_Frame_Form form) {
    char* const message = out + 9;
    const size_t length = message_length + (form.Crc_With_Cr ? 1 : 0);
    const uint16_t crc = DC9_Crc16(reinterpret_cast<const uint8_t*>(message), length);
    Writer w{out + 1};
    if (form.Binary_Crc) {
        w.Put(char(crc >> 8));
        w.Put(char(crc & 0xFF));
        w.Put('0');
        for (int k = 2; k >= 0; --k)
            w.Put(DC9_Hex_Digits[(length >> (4 * k)) & 15]);
        std::memmove(w.at, message, message_length + 1); // the message and its CR move up
        w.at += message_length + 1;
    } else {
        for (int k = 3; k >= 0; --k)
            w.Put(DC9_Hex_Digits[(crc >> (4 * k)) & 15]);
        for (int k = 3; k >= 0; --k)
            w.Put(DC9_Hex_Digits[(length >> (4 * k)) & 15]);
        w.at += message_length + 1;
    }
    *w.at = 0;
    return size_t(w.at - out);
}

namespace {

std::minstd_rand& Thread_Pad_Source() {
    thread_local std::minstd_rand pad_source;
    return pad_source;
}

} // namespace

size_t Build_DC9_Response(DC9_Answer answer, const Event_Record& record, int32_t sequence,
                          AES_Context* cipher, int64_t now_utc, char out[DC9_Response_Size],
                          DC9_Header_Sent sent) {
    return Build_DC9_Response(answer, record, sequence, cipher, now_utc, out, Thread_Pad_Source(),
                              sent);
}

size_t Build_DC9_Response(DC9_Answer answer, const Event_Record& record, int32_t sequence,
                          uint8_t aes_mode, const uint8_t key[32], int64_t now_utc,
                          char out[DC9_Response_Size], std::minstd_rand& pad_source) {
    AES_Context cipher(key, AES_Key_Bits(aes_mode));
    return Build_DC9_Response(answer, record, sequence, &cipher, now_utc, out, pad_source);
}

size_t Build_DC9_Response(DC9_Answer answer, const Event_Record& record, int32_t sequence,
                          uint8_t aes_mode, const uint8_t key[32], int64_t now_utc,
                          char out[DC9_Response_Size]) {
    return Build_DC9_Response(answer, record, sequence, aes_mode, key, now_utc, out,
                              Thread_Pad_Source());
}
