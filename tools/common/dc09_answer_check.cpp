/*
 * Checks one receiver answer in stages: the frame head, the length against the message, the CRC,
 * then the quoted token, the 4-digit sequence with the R, L and # fields, and last the data block.
 * Each failing stage returns through Broken, so the result keeps every field read before the
 * problem as well as the problem itself. For "*ACK" the 64 hex digits are turned into two cipher
 * blocks, deciphered with the caller's context or one made for this call, and the text after the
 * first "|" is then checked as a clear block would be. Printable escapes the raw bytes for
 * printing.
 */
#include "tools/common/dc09_answer_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "receiver/core/aes.h"
#include "receiver/core/dc09_crc.h"

namespace {

// Upper-case hex digits only, as DC-09 writes them.
std::optional<unsigned> Hex_Number(std::string_view digits) {
    // Builds the value one digit at a time, e.g. "3F" gives 3*16+15 = 63; an empty view gives 0.
    // The only caller in this file passes 2 digits, so it cannot overflow.
    unsigned value = 0;
    for (const char c : digits) {
        if (c >= '0' && c <= '9')
            value = value * 16 + unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + unsigned(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return value;
}

// An empty view gives 0, not nothing. The callers here pass 2- or 4-digit pieces whose length they
// have already checked, so the int cannot overflow.
std::optional<int> Decimal(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Takes the check by value, so the fields filled before the failure reach the caller along with Ok
// false.
DC9_Answer_Check Broken(DC9_Answer_Check check, std::string problem) {
    check.Ok = false;
    check.Problem = std::move(problem);
    return check;
}

// The header after the sequence: fields led by R, L or #, each running up to the next of
// these letters (as the receiver reads them, "A0" after "L0" is part of the line field).
void Read_Header(std::string_view header, DC9_Answer_Check& check) {
    // The first character is always taken as a letter, even if it is not R, L or #; its value is
    // then skipped. A repeated letter overwrites the earlier value, and a letter followed at once
    // by another gives "". Example: "R1L0A0#1234" gives Receiver "1", Line "0A0" and Account
    // "1234".
    size_t at = 0;
    while (at < header.size()) {
        const char letter = header[at++];
        const size_t end = std::min(header.find_first_of("RL#", at), header.size());
        const std::string value(header.substr(at, end - at));
        if (letter == 'R') check.Receiver = value;
        if (letter == 'L') check.Line = value;
        if (letter == '#') check.Account = value;
        at = end;
    }
}

} // namespace

// Only the first 20 characters are read, so trailing text is accepted. Seconds up to 60 allow a
// leap second. A day that does not exist in its month, such as 31 in April, passes the range check
// and is normalized by timegm into the following month.
std::optional<int64_t> Parse_DC9_Timestamp(std::string_view text) {
    if (text.size() < 20 || text[0] != '_' || text[3] != ':' || text[6] != ':' || text[9] != ',' ||
        text[12] != '-' || text[15] != '-')
        return std::nullopt;
    const auto hours = Decimal(text.substr(1, 2)), minutes = Decimal(text.substr(4, 2)),
               seconds = Decimal(text.substr(7, 2)), month = Decimal(text.substr(10, 2)),
               day = Decimal(text.substr(13, 2)), year = Decimal(text.substr(16, 4));
    if (!hours || !minutes || !seconds || !month || !day || !year || *hours > 23 || *minutes > 59 ||
        *seconds > 60 || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    std::tm utc{};
    utc.tm_year = *year - 1900;
    utc.tm_mon = *month - 1;
    utc.tm_mday = *day;
    utc.tm_hour = *hours;
    utc.tm_min = *minutes;
    utc.tm_sec = *seconds;
    return int64_t(timegm(&utc));
}

DC9_Answer_Check Check_DC9_Answer(std::string_view bytes, int key_bits, const uint8_t* key) {
    // With no key bits the "*ACK" is only checked for its hex digits. Otherwise the context made
    // here lasts only for this one answer.
    if (key_bits == 0) return Check_DC9_Answer(bytes, nullptr);
    AES_Context cipher(key, key_bits);
    return Check_DC9_Answer(bytes, &cipher);
}

DC9_Answer_Check Check_DC9_Answer(std::string_view bytes, AES_Context* cipher) {
    DC9_Answer_Check check;
    if (bytes.size() < 11 || bytes.front() != '\n') return Broken(check, "does not start with LF");
    if (bytes.back() != '\r') return Broken(check, "does not end with CR");
    const auto* const at = reinterpret_cast<const uint8_t*>(bytes.data());
    const DC9_Frame_Head head = Read_DC9_Frame_Head(at, bytes.size());
    if (head.What != DC9_Frame_Head::State::Complete)
        return Broken(check, "CRC or length field is neither 4 upper-case hex digits each nor 2 "
                             "bytes and \"0LLL\"");
    check.Form.Binary_Crc = head.Binary_Crc;
    check.Message = std::string(bytes.substr(head.Quote, bytes.size() - head.Quote - 1));
    // A length one more than the message means the length counted the CR. For a 30-byte message, a
    // length of 31 sets Crc_With_Cr, and the CRC below then runs over 31 bytes, including the CR
    // that follows the message in bytes.
    check.Form.Crc_With_Cr = head.Length == check.Message.size() + 1;
    if (head.Length != check.Message.size() && !check.Form.Crc_With_Cr)
        return Broken(check, "length field " + std::to_string(head.Length) +
                                 " but the message has " + std::to_string(check.Message.size()) +
                                 " bytes");
    const uint16_t actual = DC9_Crc16(at + head.Quote, head.Length);
    if (actual != head.Crc) {
        char text[64];
        std::snprintf(text, sizeof text, "CRC field %04X but the message gives %04X",
                      unsigned(head.Crc), unsigned(actual));
        return Broken(check, text);
    }

    const std::string_view message = check.Message;
    // The search starts at 1 so the opening quote is not taken as the closing one; a 1-byte
    // message has no room for both.
    const size_t close_quote = message.size() > 1 ? message.find('"', 1) : std::string_view::npos;
    if (message.empty() || message[0] != '"' || close_quote == std::string_view::npos)
        return Broken(check, "no token between double quotes");
    check.Token = std::string(message.substr(1, close_quote - 1));
    if (check.Token != "ACK" && check.Token != "*ACK" && check.Token != "NAK" &&
        check.Token != "DUH")
        return Broken(check, "unknown token \"" + check.Token + "\"");
    const size_t bracket = message.find('[', close_quote);
    if (bracket == std::string_view::npos) return Broken(check, "no data block");
    const std::string_view header = message.substr(close_quote + 1, bracket - close_quote - 1);
    // In "0001R1L0#1234", "0001" becomes the sequence and "R1L0#1234" goes to Read_Header.
    if (header.size() < 4 || !Decimal(header.substr(0, 4)))
        return Broken(check, "no 4-digit sequence number");
    check.Sequence = std::string(header.substr(0, 4));
    Read_Header(header.substr(4), check);

    // For a clear answer this holds "]" and any timestamp. For "*ACK" it holds the whole 64-digit
    // block; its "]" only shows up once deciphered.
    std::string data(message.substr(bracket + 1));
    if (check.Token == "*ACK") {
        if (data.size() != 64) return Broken(check, "\"*ACK\" data block is not 64 hex digits");
        std::array<uint8_t, 2 * AES_Block_Size> block;
        for (size_t i = 0; i < block.size(); ++i) {
            const auto byte = Hex_Number(std::string_view(data).substr(2 * i, 2));
            if (!byte) return Broken(check, "\"*ACK\" data block is not 64 hex digits");
            block[i] = uint8_t(*byte);
        }
        // With no cipher, Plain and Time stay empty, and the time rule below is never reached.
        if (!cipher) {
            check.Ok = true;
            return check;
        }
        if (!cipher->CBC_Decrypt(block.data(), 2))
            return Broken(check, "libcrypto could not decipher \"*ACK\"");
        check.Plain.assign(block.begin(), block.end());
        // The pad ends at the first "|". What follows should read like a clear block, e.g. "]"
        // followed by the 20-character timestamp.
        const size_t bar = check.Plain.find('|');
        if (bar == std::string::npos)
            return Broken(check, "deciphered \"*ACK\" has no \"|\" (another key?)");
        data = check.Plain.substr(bar + 1);
    }
    if (data.empty() || data[0] != ']') return Broken(check, "data block does not end with \"]\"");
    // Anything after "]" must be exactly one 20-character timestamp, so the data is 21 characters
    // in all. A valid time followed by extra text still fails.
    if (data.size() > 1) {
        check.Time = Parse_DC9_Timestamp(std::string_view(data).substr(1));
        if (!check.Time || data.size() != 21)
            return Broken(check, "malformed timestamp \"" + data.substr(1) + "\"");
    }
    // Only "NAK" and a deciphered "*ACK" must carry the receiver's time; "ACK" and "DUH" may leave
    // it out.
    if ((check.Token == "NAK" || check.Token == "*ACK") && !check.Time)
        return Broken(check, "\"" + check.Token + "\" without the receiver's time");
    check.Ok = true;
    return check;
}

// Backslashes are doubled so that escapes stay unambiguous: LF, 0x01, "A", CR prints as \n\x01A\r.
std::string Printable(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\\')
            text += "\\\\";
        else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else
            text += c;
    }
    return text;
}
