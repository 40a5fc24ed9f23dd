/*
 * Reads the DC-09 tools' shared options. A tool's argument loop calls Take_Frame_Option for each
 * argument, which either claims it (and its value) or leaves it to the tool. After all arguments,
 * Finish_Frame_Options checks how they combine and fills the key bytes; at each send, Frame_Time
 * picks the frame's timestamp from the choice recorded here. Problems come back as text, and bad
 * numbers are replaced by in-range values so that parsing can go on.
 */
#include "tools/common/frame_options.h"

#include <cerrno>
#include <cstdlib>

#include "receiver/core/key_entry.h"
#include "tools/common/dc09_answer_check.h"

// Kept in step by hand with the names Take_Frame_Option checks below.
const char* const Frame_Options_Usage =
    "Receiver:\n"
    "  --host ADDRESS       receiver address (default 127.0.0.1)\n"
    "  --port N             receiver port (default 7777)\n"
    "  --udp                DC-09 over UDP to that port: each frame one datagram, each answer\n"
    "                       one datagram back\n"
    "Frame (a \"NULL\" link test unless --event or --sia is given):\n"
    "  --event QXYZ         a Contact ID event (\"ADM-CID\"): qualifier and event code,\n"
    "                       e.g. 1130 (1 new event, 130 burglary)\n"
    "  --group GG           group or partition of the event (default 01)\n"
    "  --zone CCC           zone or user of the event (default 015)\n"
    "  --sia DATA           SIA events (\"SIA-DCS\"): the SIA data sent after \"#ACCT|\",\n"
    "                       sent as it is, e.g. 'Nri1/BA15' (new burglary alarm, area 1,\n"
    "                       zone 15) or 'Nri1/BA15/BA16/ri2/FA3' (three events)\n"
    "  --account ACCT       account, up to 16 hex digits (default 1234)\n"
    "  --receiver R         receiver number, hex digits; \"\" leaves it out (default 1)\n"
    "  --line L             line number, hex digits; \"\" leaves it out (default 1)\n"
    "  --sequence N         sequence number of the first frame, 0-9999 (default 1)\n"
    "  --quality N          signal quality block \"[QN]\"\n"
    "  --address A.B.C.D    panel address block \"[BA.B.C.D]\"\n"
    "  --extended TEXT      more extended data, sent as it is, e.g. \"[Xinfo]\"\n"
    "  --timestamp          the frame carries the current UTC time (the default for an\n"
    "                       encrypted frame)\n"
    "  --no-timestamp       the frame carries no time, even when encrypted\n"
    "  --binary-crc         the CRC as 2 raw bytes, high byte first, and the length as \"0LLL\"\n"
    "  --crc-with-cr        the length and the CRC take in the CR\n"
    "  --time T             the frame carries the time T: seconds since 1970 UTC, seconds\n"
    "                       from now with a sign (-41: 41 s behind the receiver's window),\n"
    "                       or HH:MM:SS,MM-DD-YYYY in UTC\n"
    "Encryption (\"*NULL\", \"*ADM-CID\", \"*SIA-DCS\"):\n"
    "  --aes 128|192|256    encrypt with AES of this key size\n"
    "  --key TEXT           the key as text, as typed with key format \"Text\"\n"
    "  --key-hex HEX        the key as hex digits, as typed with key format \"Hex\"\n"
    "Delivery:\n"
    "  --split N            cut each write after N bytes and send the rest after a pause, as\n"
    "                       a slow link delivers a frame; a write of N bytes or fewer goes\n"
    "                       whole\n"
    "  --split-pause MS     the pause between the two pieces (default 200; 0: the rest at once,\n"
    "                       in a write of its own)\n";

// Resetting errno keeps a stale ERANGE from an earlier call out of the test. strtoll accepts
// leading spaces and a sign, but *end rejects trailing text: "12x" gives nothing, and "-5" with
// low 0 is out of range.
std::optional<long long> Parse_Number(const std::string& text, long long low, long long high) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || value < low || value > high) return std::nullopt;
    return value;
}

bool Take_Frame_Option(const std::vector<std::string>& args, size_t& i, Frame_Options& options,
                       std::string& error) {
    // Returns false only for a name it does not know, so the caller can try its own options. A bad
    // or missing value returns true with error set.
    const std::string& name = args[i];
    static const char* const Without_Value[] = {"--timestamp", "--no-timestamp"};
    if (name == "--udp") {
        options.Udp = true;
        return true;
    }
    if (name == "--binary-crc" || name == "--crc-with-cr") {
        (name == "--binary-crc" ? options.Fields.Form.Binary_Crc
                                : options.Fields.Form.Crc_With_Cr) = true;
        return true;
    }
    static const char* const With_Value[] = {
        "--host",     "--port",     "--event", "--group",    "--zone",    "--sia",
        "--account",  "--receiver", "--line",  "--sequence", "--quality", "--address",
        "--extended", "--aes",      "--key",   "--key-hex",  "--time"};
    static const char* const Delivery[] = {"--split", "--split-pause"};
    // Without_Value[0] is "--timestamp", which picks Now; the other picks None. A later one
    // overrides an earlier one.
    if (name == Without_Value[0] || name == Without_Value[1]) {
        options.Time = name == Without_Value[0] ? Frame_Options::Time_Choice::Now
                                                : Frame_Options::Time_Choice::None;
        return true;
    }
    bool known = false;
    for (const char* option : With_Value)
        known = known || name == option;
    for (const char* option : Delivery)
        known = known || name == option;
    if (!known) return false;
    // When the value is missing, i is not advanced, so the caller does not skip past the end.
    if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return true;
    }
    const std::string& value = args[++i];
    DC9_Frame_Fields& fields = options.Fields;
    // On a bad value, error is set and low is returned, so the field still holds an in-range
    // value; "--port x" leaves Port 1 with the error.
    const auto number = [&](long long low, long long high) {
        const auto parsed = Parse_Number(value, low, high);
        if (!parsed)
            error = name + " takes a number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not \"" + value + "\"";
        return parsed.value_or(low);
    };
    if (name == "--host")
        options.Host = value;
    else if (name == "--port")
        options.Port = uint16_t(number(1, 65535));
    else if (name == "--event") {
        // Takes the text as it is, with no check of its digits; Finish_Frame_Options refuses it
        // together with --sia.
        fields.Event = true;
        fields.Event_Code = value;
    } else if (name == "--group")
        fields.Group = value;
    else if (name == "--zone")
        fields.Zone = value;
    else if (name == "--sia") {
        fields.SIA = value;
        if (value.empty()) error = "--sia needs the SIA data, e.g. 'Nri1/BA15'";
    } else if (name == "--account")
        fields.Account = value;
    else if (name == "--receiver")
        fields.Receiver = value;
    else if (name == "--line")
        fields.Line = value;
    else if (name == "--sequence")
        fields.Sequence = int(number(0, 9999));
    else if (name == "--quality")
        fields.Extended += "[Q" + value + "]";
    else if (name == "--address")
        fields.Extended += "[B" + value + "]";
    else if (name == "--extended")
        fields.Extended += value;
    else if (name == "--aes") {
        // The range admits values such as 200, so the sizes are checked again. The error.empty()
        // test keeps the range message when the number was not valid.
        fields.Key_Bits = int(number(128, 256));
        if (error.empty() && fields.Key_Bits != 128 && fields.Key_Bits != 192 &&
            fields.Key_Bits != 256)
            error = "--aes takes 128, 192 or 256";
    } else if (name == "--key")
        options.Key_Text = value;
    else if (name == "--key-hex")
        options.Key_Hex = value;
    else if (name == "--time") {
        options.Time = Frame_Options::Time_Choice::Chosen;
        // A sign makes the time relative. "+" is removed first because Parse_Number would read
        // "+5" anyway, but only the sign decides relativity. A value with neither a sign nor a
        // number is tried as HH:MM:SS,MM-DD-YYYY, with the "_" that Parse_DC9_Timestamp expects
        // put in front.
        options.Chosen_Relative = value.starts_with('+') || value.starts_with('-');
        const auto seconds =
            Parse_Number(value.starts_with('+') ? value.substr(1) : value, -(1LL << 40), 1LL << 40);
        const auto text = Parse_DC9_Timestamp("_" + value);
        if (seconds)
            options.Chosen_Time = *seconds;
        else if (text)
            options.Chosen_Time = *text;
        else
            error = "--time takes seconds since 1970, +N or -N seconds from now, or "
                    "HH:MM:SS,MM-DD-YYYY, not \"" +
                    value + "\"";
    } else if (name == "--split")
        options.Split = size_t(number(1, 65535));
    else if (name == "--split-pause")
        options.Split_Pause = std::chrono::milliseconds(number(0, 3600000));
    return true;
}

// With Chosen and a relative time of -41 and a now of 1000, the frame carries 959.
std::optional<int64_t> Frame_Time(const Frame_Options& options, int64_t now) {
    switch (options.Time) {
    case Frame_Options::Time_Choice::Now:
        return now;
    case Frame_Options::Time_Choice::None:
        return std::nullopt;
    case Frame_Options::Time_Choice::Chosen:
        return options.Chosen_Relative ? now + options.Chosen_Time : options.Chosen_Time;
    case Frame_Options::Time_Choice::Default:
        break;
    }
    // Default: an encrypted frame carries the sending time and a clear frame carries none.
    if (options.Fields.Key_Bits == 0) return std::nullopt;
    return now;
}

std::string Finish_Frame_Options(Frame_Options& options) {
    DC9_Frame_Fields& fields = options.Fields;
    // The checks run in order, and the first problem is returned. A clear run returns "" before
    // any key bytes are touched.
    if (fields.Event && !fields.SIA.empty()) return "give either --event or --sia";
    const bool has_key = !options.Key_Text.empty() || !options.Key_Hex.empty();
    if (!options.Key_Text.empty() && !options.Key_Hex.empty())
        return "give the key either as --key or as --key-hex";
    if (has_key && fields.Key_Bits == 0) return "a key needs --aes 128, 192 or 256";
    if (fields.Key_Bits == 0) return "";
    // Gives 16, 24 or 32 bytes. The array is zeroed first, so bytes the entry does not write stay
    // zero.
    const size_t key_size = size_t(fields.Key_Bits / 8);
    fields.Key.fill(0);
    if (!options.Key_Hex.empty()) {
        // Any result other than the number of characters given is reported with the limit of
        // 2*key_size digits, e.g. 32 for AES-128.
        if (Enter_Key_Hex(fields.Key.data(), options.Key_Hex, key_size) != options.Key_Hex.size())
            return "--key-hex takes at most " + std::to_string(2 * key_size) +
                   " hex digits for AES-" + std::to_string(fields.Key_Bits);
    } else {
        // The text is limited to one character a byte, e.g. 16 for AES-128.
        if (options.Key_Text.size() > key_size)
            return "--key takes at most " + std::to_string(key_size) + " characters for AES-" +
                   std::to_string(fields.Key_Bits);
        Enter_Key_Text(fields.Key.data(), options.Key_Text);
    }
    return "";
}
