/*
 * Turns the dc09-send arguments into Send_Options. Each argument is offered first to
 * Take_Frame_Option, then matched against this tool's own names. --raw, --raw-hex and --raw-file
 * each turn their value into the exact bytes to send. Unknown names and missing values return at
 * once, while a bad value sets error, which ends the scan. Ranges and combinations are checked
 * after the loop, and Finish_Frame_Options runs only when nothing failed before it.
 */
#include "tools/dc09-send/send_options.h"

#include <fstream>
#include <sstream>
#include <string>

// A printf format: its one %s takes Frame_Options_Usage, so any literal percent sign added to this
// text must be written as %%.
const char* const Send_Usage =
    "Usage: dc09-send [OPTIONS]\n"
    "Plays an alarm panel towards a DC-09 receiver: connects to its port, sends frames one\n"
    "after another (each after the answer to the one before), prints every answer with the\n"
    "frame it belongs to (by its sequence number) and checks its framing, length and CRC, the\n"
    "echoed fields and the receiver's time; a \"*ACK\" is deciphered with the key given.\n"
    "\n"
    "%s"
    "Sending:\n"
    "  --count N            frames to send on one connection (default 1); the sequence number\n"
    "                       goes up by one from frame to frame; 0 only connects (with\n"
    "                       --expect closed: waits for the receiver to close the connection)\n"
    "  --interval MS        pause between writes (default 0)\n"
    "  --together N         send N frames with consecutive sequence numbers in one write, then\n"
    "                       wait for their N answers; --count (default N) counts all frames\n"
    "  --same N             send each frame N times (default 1), as a panel that missed the\n"
    "                       answer does: the same sequence number and data, with a fresh pad\n"
    "                       and the time of sending; --count counts every sending\n"
    "  --raw TEXT           send TEXT as it is instead of a frame; C escapes \\n \\r \\t \\\\\n"
    "                       and \\xNN give their bytes\n"
    "  --raw-hex HEX        send these bytes exactly, given as hex digits (either case; spaces\n"
    "                       between them are passed over), e.g. a captured frame\n"
    "  --raw-file PATH      send the bytes of this file exactly\n"
    "  --timeout MS         wait at most MS for each answer (default 5000)\n"
    "  --expect ANSWER      ACK, *ACK, NAK, DUH, none (no answer within the time-out) or\n"
    "                       closed (the receiver closes the connection within the time-out);\n"
    "                       anything else is a failure\n"
    "  --quiet              print only problems and the summary\n"
    "  --help               this text\n"
    "\n"
    "Exit status: 0 when every answer came, is well formed and is what --expect asks for;\n"
    "1 when an answer is missing, broken or unexpected; 2 for a wrong command line; 3 when the\n"
    "receiver cannot be reached.\n"
    "\n"
    "Examples:\n"
    "  dc09-send --port 7777                              a link test, expects an answer\n"
    "  dc09-send --event 1130 --zone 003 --quality 87     a burglary alarm from zone 3\n"
    "  dc09-send --aes 256 --key-hex 00112233...eeff --event 3130 --timestamp\n"
    "  dc09-send --sia 'Nri1/BA15/BA16'                   two SIA burglary alarms, area 1\n"
    "  dc09-send --raw 'hello' --expect none              garbage is not answered\n"
    "  dc09-send --split 20 --split-pause 200             a frame in two pieces\n"
    "  dc09-send --together 2 --event 1130                two frames in one write\n"
    "  dc09-send --count 2 --same 2 --event 1130         one alarm, then the same frame again\n"
    "  dc09-send --udp --event 1130                       an alarm in one datagram\n";

// Returns nullopt for a trailing backslash, an unknown escape or \x without two hex digits. For
// example, a\x41\n becomes "aA" followed by a newline.
std::optional<std::string> Unescape(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 't':
            bytes += '\t';
            break;
        case '\\':
            bytes += '\\';
            break;
        case 'x': {
            // i is at the x, so the digits sit at i+1 and i+2, and i+2 must lie inside the text:
            // "\x4" at the end is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            const std::string digits = text.substr(i + 1, 2);
            if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return std::nullopt;
            // std::stoi cannot throw here, because both digits were checked just above; \xff gives
            // the byte 255.
            bytes += char(std::stoi(digits, nullptr, 16));
            // This skips the two digits; the loop's ++i then moves on past them.
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return bytes;
}

// Only spaces are dropped: "0A 1b" gives the bytes 0x0A and 0x1B, while a tab or an odd digit
// count gives nullopt. Empty text gives an empty byte string.
std::optional<std::string> Bytes_Of_Hex(const std::string& text) {
    std::string digits;
    for (const char c : text)
        if (c != ' ') digits += c;
    if (digits.size() % 2 != 0 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

// The file is opened in binary mode, so line ends reach the wire unchanged. bad() after the copy
// catches a read that failed partway through.
std::optional<std::string> Read_Whole_File(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return bytes.str();
}

Send_Options_Result Parse_Send_Options(const std::vector<std::string>& args) {
    Send_Options options;
    // Count stays unset until --count is seen, so after the loop Count can default to Together.
    std::optional<int> count;
    std::string error;
    for (size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& name = args[i];
        // Frame options are tried first, so a name known to both parsers goes to the frame
        // options.
        if (Take_Frame_Option(args, i, options.Frame, error)) continue;
        // --help returns at once, so arguments after it are neither read nor checked.
        if (name == "--help" || name == "-h") {
            options.Help = true;
            return {options, ""};
        }
        if (name == "--quiet") {
            options.Quiet = true;
            continue;
        }
        if (name != "--count" && name != "--interval" && name != "--timeout" && name != "--raw" &&
            name != "--expect" && name != "--together" && name != "--same" && name != "--raw-hex" &&
            name != "--raw-file")
            return {std::nullopt, "unknown option " + name};
        // Every option that reaches this point takes exactly one value, the next argument.
        if (i + 1 >= args.size()) return {std::nullopt, name + " needs a value"};
        const std::string& value = args[++i];
        if (name == "--raw") {
            // The three raw options all write Raw, so the last one given wins.
            options.Raw = Unescape(value);
            if (!options.Raw) error = "--raw: a \\ must start \\n, \\r, \\t, \\\\ or \\xNN";
        } else if (name == "--raw-hex") {
            options.Raw = Bytes_Of_Hex(value);
            if (!options.Raw) error = "--raw-hex takes pairs of hex digits";
        } else if (name == "--raw-file") {
            options.Raw = Read_Whole_File(value);
            if (!options.Raw) error = "--raw-file: cannot read " + value;
        } else if (name == "--expect") {
            if (value != "ACK" && value != "*ACK" && value != "NAK" && value != "DUH" &&
                value != "none" && value != "closed")
                error = "--expect takes ACK, *ACK, NAK, DUH, none or closed";
            // The value is stored even when rejected; the error already makes the result nullopt.
            options.Expect = value;
        } else {
            // Every number shares the range 0..3600000, so --together 0 and --same 0 parse here
            // and are refused below, while --count 0 stays valid.
            const auto number = Parse_Number(value, 0, 3600000);
            if (!number)
                error = name + " takes a whole number, not \"" + value + "\"";
            else if (name == "--count")
                count = int(*number);
            else if (name == "--together")
                options.Together = int(*number);
            else if (name == "--same")
                options.Same = int(*number);
            else if (name == "--interval")
                options.Interval = std::chrono::milliseconds(*number);
            else
                options.Timeout = std::chrono::milliseconds(*number);
        }
    }
    // Together is checked here rather than at parse time, because its default also has to pass.
    if (error.empty() && (options.Together < 1 || options.Together > 1000))
        error = "--together takes a number from 1 to 1000";
    if (error.empty() && options.Same < 1) error = "--same takes a number from 1 up";
    // Over UDP there is no connection for the receiver to close, so this expectation could never
    // be met.
    if (error.empty() && options.Frame.Udp && options.Expect == "closed")
        error = "--expect closed needs a connection: not with --udp";
    // Count defaults to Together: --together 3 alone sends 3 frames in one write, while --together
    // 3 --count 7 gives writes of 3, 3 and 1.
    options.Count = count.value_or(options.Together);
    // The frame options are finished last, and only when no earlier error was found.
    if (error.empty()) error = Finish_Frame_Options(options.Frame);
    if (!error.empty()) return {std::nullopt, error};
    return {options, ""};
}
