#include "receiver/core/dc09_decoder.h"

#include "receiver/core/civil_date.h"
#include "receiver/core/dc09_crc.h"
#include "receiver/core/dc09_framing.h"
#include "receiver/core/dc09_hex.h"
#include "receiver/core/local_reading.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace {

// The text being decoded: bytes [0, end) of a buffer; every position at or past end reads as
// the zero byte that ends the text, so no look-ahead ever leaves the buffer.
struct Text {
    uint8_t* bytes;
    size_t end;

    uint8_t At(size_t i) const { return i < end ? bytes[i] : 0; }

    // The first c at or after from, or end.
    size_t Find(uint8_t c, size_t from) const {
        if (from >= end) return end;
        const void* hit = std::memchr(bytes + from, c, end - from);
        return hit ? size_t(static_cast<const uint8_t*>(hit) - bytes) : end;
    }

    // Ends the text at i (i <= end), writing the zero byte when it lies inside the text.
    void End_At(size_t i) {
        if (i < end) bytes[i] = 0;
        end = i;
    }
};

bool Is_Decimal_Digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Copies the hex digits starting at i, at most N - 1 of them, into field as a zero-terminated
// text (the rest of the field zero) and returns how many were copied.
template <size_t N> size_t Copy_Hex(const Text& text, size_t i, char (&field)[N]) {
    std::memset(field, 0, N);
    size_t count = 0;
    while (count < N - 1 && DC9_Is_Hex_Digit(text.At(i + count))) {
        field[count] = char(text.At(i + count));
        ++count;
    }
    return count;
}

// Reads a two-digit number the lenient way: the low 4 bits of each character.
int Two_Digits(const Text& text, size_t i) {
    return (text.At(i) & 15) * 10 + (text.At(i + 1) & 15);
}

// The timestamp "_HH:MM:SS,MM-DD-YYYY" at position at (the "_"). A well-formed one sets
// Time_Received and frame_utc (the same fields taken as UTC), ends the text after the year and
// returns the first year character's position; a malformed one is ignored and the position of
// the check that failed returned.
size_t Read_Timestamp(Text& text, size_t at, Event_Record& record,
                      std::optional<int64_t>& frame_utc) {
    const int hours = Two_Digits(text, at + 1);
    if (text.At(at + 3) != ':' || hours > 23) return at + 3;
    const int minutes = Two_Digits(text, at + 4);
    if (text.At(at + 6) != ':') return at + 6;
    const int seconds = Two_Digits(text, at + 7);
    if (text.At(at + 9) != ',') return at + 9;
    const int month = Two_Digits(text, at + 10);
    if (text.At(at + 12) != '-') return at + 12;
    const int day = Two_Digits(text, at + 13);
    if (text.At(at + 15) != '-') return at + 15;
    int year = 0;
    for (size_t i = at + 16; i < at + 20; ++i) {
        if (!Is_Decimal_Digit(text.At(i))) return at + 16;
        year = year * 10 + (text.At(i) - '0');
    }
    text.End_At(at + 20);

    record.Time_Received = Local_Standard_Seconds({year, month, day, hours, minutes, seconds});
    frame_utc = Days_From_Civil(year, month, day) * 86400 + hours * 3600 + minutes * 60 + seconds;
    return at + 16;
}

enum class Message : uint8_t { Contact_ID, Link_Test, SIA };

// The message tokens in the order they are tried, each with its closing double quote.
struct Token {
    std::string_view Text;
    Message Kind;
    bool Encrypted; // a leading "*"
};

constexpr Token Tokens[] = {
    {"ADM-CID\"", Message::Contact_ID, false}, {"NULL\"", Message::Link_Test, false},
    {"*ADM-CID\"", Message::Contact_ID, true}, {"*NULL\"", Message::Link_Test, true},
    {"SIA-DCS\"", Message::SIA, false},        {"*SIA-DCS\"", Message::SIA, true},
};

// Turns the cipher text [from, end) into bytes in place, deciphers it and passes over the pad.
// Returns the position of the character that ends the pad, a "|" or a "]", or nothing when the
// data block is not cipher text (a character that is not a hex digit, or not a whole, non-zero
// number of blocks), the cipher failed, or its pad ends at a "[" or at the end.
std::optional<size_t> Decipher_Data_Block(Text& text, size_t from, AES_Context& cipher) {
    const size_t hex_digits = text.end - from;
    if (hex_digits == 0 || hex_digits % (2 * AES_Block_Size) != 0) return std::nullopt;
    const size_t n = hex_digits / 2;
    uint8_t* data = text.bytes + from;
    for (size_t k = 0; k < n; ++k) {
        const int high = DC9_Cipher_Hex_Value(data[2 * k]);
        const int low = DC9_Cipher_Hex_Value(data[2 * k + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        data[k] = uint8_t(high << 4 | low);
    }
    text.End_At(from + n);
    if (!cipher.CBC_Decrypt(data, n / AES_Block_Size)) return std::nullopt;
    // The deciphered bytes may hold a zero byte: the text ends there.
    text.end = text.Find(0, from);
    size_t i = from;
    while (i < text.end && text.bytes[i] != '|' && text.bytes[i] != '[' && text.bytes[i] != ']')
        ++i;
    if (i == text.end || text.bytes[i] == '[') return std::nullopt;
    return i;
}

// Whether the data block's account at i begins with the header's account (an empty header
// account accepts any).
bool Account_Matches(const Text& text, size_t i, const Event_Record& record) {
    char account[sizeof record.Account_Number];
    const size_t account_length = Copy_Hex(text, i, account);
    const size_t header_length = strnlen(record.Account_Number, sizeof record.Account_Number);
    return account_length >= header_length &&
           std::memcmp(account, record.Account_Number, header_length) == 0;
}

// Whether the data block's account at i, of any hex digits or none, is followed by the "|"
// of its event. Such an event may name another account than the header, or none: the header's
// account routes it, and the data log keeps the frame as sent. The event's own shape is then
// checked whole, which an encrypted frame under a wrong key does not pass.
bool Is_Account_Then_Bar(const Text& text, size_t i) {
    while (DC9_Is_Hex_Digit(text.At(i)))
        ++i;
    return text.At(i) == '|';
}

// Whether a deciphered link test's block is one: after the "|" (and an optional "#", already
// passed at i) nothing or the header's account, then "]". A link test has no event whose shape
// would show a wrong key or a forged cipher text: this is its check.
bool Is_Link_Test_Block(const Text& text, size_t i, const Event_Record& record) {
    size_t end = i;
    while (DC9_Is_Hex_Digit(text.At(end)))
        ++end;
    return text.At(end) == ']' && (end == i || Account_Matches(text, i, record));
}

// The SIA data between the "|" after the account at i and the "]" that ends the data block.
// Returns the position of the "]", or nothing when the data block has no "]", no "|" before it
// (a "|" in the extended data after it does not count) or its data is malformed.
std::optional<size_t> Read_SIA_Data(const Text& text, size_t i, SIA_Events& events) {
    const size_t close = text.Find(']', i);
    const size_t bar = text.Find('|', i);
    if (close == text.end || bar > close) return std::nullopt;
    const std::string_view data(reinterpret_cast<const char*>(text.bytes) + bar + 1,
                                close - bar - 1);
    if (!Parse_SIA_Data(data, events)) return std::nullopt;
    return close;
}

} // namespace

DC9_Answer Decode_DC9_Frame(std::span<uint8_t> text, Event_Record& record,
                            std::span<char, DC9_Extended_Data_Size> extended_data,
                            int32_t& sequence_number, uint8_t aes_mode, const uint8_t key[32],
                            int64_t now_utc, SIA_Events* sia_events) {
    DC9_Key global{aes_mode, key};
    AES_Contexts ciphers; // this frame's alone
    DC9_Clock clock{now_utc, std::nullopt};
    return Decode_DC9_Frame(text, record, extended_data, sequence_number, global, nullptr, ciphers,
                            clock, sia_events);
}

DC9_Answer Decode_DC9_Frame(std::span<uint8_t> input, Event_Record& record,
                            std::span<char, DC9_Extended_Data_Size> extended_data,
                            int32_t& sequence_number, DC9_Key& key,
                            const Account_Keys* account_keys, AES_Contexts& ciphers,
                            DC9_Clock& clock, SIA_Events* sia_events, DC9_Data_Span* data,
                            DC9_Header_Sent* header_sent, DC9_Frame_Form* form) {
    DC9_Header_Sent ignored;
    DC9_Header_Sent& header = header_sent ? *header_sent : ignored;
    header = DC9_Header_Sent{};
    sequence_number = 0;
    key.Cipher = nullptr;
    clock.Frame_UTC.reset();
    if (sia_events) sia_events->Count = 0;
    uint8_t* const bytes = input.data();
    const size_t size = input.size();

    // The frame starts at the first LF; a zero byte before it ends the text first.
    if (size == 0) return Answer_None;
    const void* lf_hit = std::memchr(bytes, '\n', size);
    if (!lf_hit) return Answer_None;
    const size_t lf = size_t(static_cast<const uint8_t*>(lf_hit) - bytes);
    if (std::memchr(bytes, 0, lf)) return Answer_None;

    // CRC and length: 4 hex digits each, or the CRC as 2 raw bytes and "0LLL". A zero byte
    // or the end of the buffer is not a hex digit, so these never read past the text.
    Text text{bytes, size};
    const DC9_Frame_Head head = Read_DC9_Frame_Head(bytes + lf, size - lf);
    if (head.What != DC9_Frame_Head::State::Complete) return Answer_None;
    const size_t length = head.Length;

    // The message runs from the first double quote after the fields to the CR at quote + length
    // (or the last of the length bytes); both must come before the first zero byte.
    const size_t quote = head.Binary_Crc ? lf + head.Quote : text.Find('"', lf + head.Quote);
    if (quote == size || std::memchr(bytes + lf + head.Quote, 0, quote - lf - head.Quote))
        return Answer_None;
    const DC9_Cr_Place place = Place_DC9_Frame_Cr(bytes, quote, length, size, head.Crc);
    const size_t cr = place.Cr;
    if (cr >= size || bytes[cr] != '\r' || std::memchr(bytes + quote, 0, cr - quote))
        return Answer_None;
    // Checked before the CR becomes the end of the text: it may be one of the length bytes.
    if (DC9_Crc16(bytes + quote, length) != head.Crc) return Answer_None;
    text.End_At(cr);
    if (form) *form = DC9_Frame_Form{head.Binary_Crc, place.With_Length};

    const Token* token = nullptr;
    for (const Token& t : Tokens) {
        if (t.Kind == Message::SIA && !sia_events) continue;
        if (t.Text.size() <= cr - quote - 1 &&
            std::memcmp(bytes + quote + 1, t.Text.data(), t.Text.size()) == 0) {
            token = &t;
            break;
        }
    }
    if (!token) return Answer_DUH;
    const bool encrypted = token->Encrypted;

    const size_t sequence = quote + 1 + token->Text.size();
    int32_t value = 0;
    for (size_t i = sequence; i < sequence + 4; ++i) {
        if (!Is_Decimal_Digit(text.At(i))) return Answer_DUH;
        value = value * 10 + (text.At(i) - '0');
    }
    sequence_number = value;

    // Header: one character at a time up to the "[". A field letter is stepped over and the
    // hex digits after it copied; the digits themselves are then walked over one by one.
    // Every character is looked at once, so a field letter right after an empty field ("L#1")
    // is read like any other.
    size_t i = sequence;
    for (;;) {
        if (i >= text.end) return Answer_None;
        const uint8_t c = bytes[i++];
        if (c == '[') break; // the data block starts after it
        if (c == '#') Copy_Hex(text, i, record.Account_Number);
        if (c == 'R') {
            Copy_Hex(text, i, record.Receiver_Number);
            header.Receiver = true;
        }
        if (c == 'L') {
            Copy_Hex(text, i, record.Line_Number);
            header.Line = true;
        }
    }

    if (account_keys && record.Account_Number[0] != 0) {
        if (const Key_Record* own = account_keys->Find(record.Account_Number)) {
            key = DC9_Key{own->AES_Mode, own->Key, nullptr};
            if (!encrypted) return Answer_DUH;
        }
    }
    if (encrypted) {
        if (key.AES_Mode == 0) return Answer_DUH; // no key
        key.Cipher = &ciphers.For(key.AES_Mode, key.Key);
        const std::optional<size_t> pad_end = Decipher_Data_Block(text, i, *key.Cipher);
        if (!pad_end) return Answer_DUH;
        i = *pad_end;
        // Only a link test's pad may run up to its "]".
        if (bytes[i] == '|')
            ++i;
        else if (token->Kind != Message::Link_Test)
            return Answer_DUH;
    }

    const size_t data_begin = i;
    if (text.At(i) == '#') ++i;

    if (token->Kind == Message::Link_Test) {
        if (encrypted && !Is_Link_Test_Block(text, i, record)) return Answer_DUH;
        std::memcpy(record.Qualifier_Event, "NULL", 5);
    } else if (!Account_Matches(text, i, record) && !Is_Account_Then_Bar(text, i)) {
        return Answer_DUH;
    } else if (token->Kind == Message::SIA) {
        const std::optional<size_t> close = Read_SIA_Data(text, i, *sia_events);
        if (!close) {
            sia_events->Count = 0;
            return Answer_DUH;
        }
        i = *close;
    } else {
        // "|" Q X Y Z " " G G " " C C C "]"; an account alone is an event without fields.
        const size_t bar = text.Find('|', i);
        if (bar == text.end) {
            i = text.end;
        } else {
            for (size_t k = 1; k <= 4; ++k)
                if (!DC9_Is_Hex_Digit(text.At(bar + k))) return Answer_DUH;
            Copy_Hex(text, bar + 1, record.Qualifier_Event);
            if (text.At(bar + 5) != ' ' || text.At(bar + 8) != ' ' || text.At(bar + 12) != ']')
                return Answer_DUH;
            Copy_Hex(text, bar + 6, record.Group_Partition);
            Copy_Hex(text, bar + 9, record.Zone_User);
            i = bar + 1;
        }
    }

    // Tail: extended data blocks and the timestamp, up to the end of the text or a CR.
    size_t stored = 0;
    size_t data_end = text.end;
    for (;;) {
        if (i >= text.end || bytes[i] == '\r') break;
        ++i;
        if (text.At(i) == '[') {
            // Copied up to the timestamp; a "_" inside a block that is closed later (a photo
            // link's path) is data. next_close is the first "]" at or after i.
            size_t next_close = text.Find(']', i);
            bool in_block = false;
            for (; i < text.end && bytes[i] != '\r'; ++i) {
                if (i > next_close) next_close = text.Find(']', i);
                if (bytes[i] == '[') in_block = true;
                if (bytes[i] == ']') in_block = false;
                if (bytes[i] == '_' && !(in_block && next_close < text.end)) break;
                if (stored < extended_data.size()) extended_data[stored++] = char(bytes[i]);
            }
        }
        if (text.At(i) == '_') {
            const size_t at = i;
            i = Read_Timestamp(text, i, record, clock.Frame_UTC);
            if (clock.Frame_UTC) data_end = at; // a whole timestamp ends the text
        }
    }
    if (data) *data = DC9_Data_Span{data_begin, data_end};
    if (!encrypted) return Answer_ACK;
    if (!clock.Frame_UTC || *clock.Frame_UTC > clock.Now_UTC + DC9_Time_Window_Ahead ||
        *clock.Frame_UTC < clock.Now_UTC - DC9_Time_Window_Behind) {
        if (sia_events) sia_events->Count = 0; // not accepted: no events
        return Answer_NAK;
    }
    return Answer_Star_ACK;
}
