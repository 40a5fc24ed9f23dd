/*
 * Holds dc09-load's usage text, the account naming of its connections and its command-line parser.
 * Parse_Load_Options walks the arguments once: options Take_Frame_Option handles go there first,
 * flags set booleans, and every other option takes the next argument as its value. The first
 * problem ends the walk; after it, --storm is checked against --frames and Finish_Frame_Options
 * completes the frame settings.
 */
#include "tools/dc09-load/load_options.h"

#include <cstdio>

#include "tools/dc09-load/key_list.h"

// A printf format: its one %s takes text from the caller, placed between the description and the
// Load options.
const char* const Load_Usage =
    "Usage: dc09-load [OPTIONS]\n"
    "Loads a DC-09 receiver as many panels at once: holds N connections, each sending frames\n"
    "stop-and-wait (the next frame after the answer to the one before), and prints the\n"
    "acknowledged frames per second, the answer latency (p50, p90, p99, max), the errors and\n"
    "how many connections were held. Each connection sends under its own account: the\n"
    "--account text followed by the connection's number as 4 digits (0000, 0001, ...). Each\n"
    "answer must echo its frame's sequence number and account; the first answers that do not\n"
    "are printed with the connection and frame they came to, except a late acknowledgement of\n"
    "the frame before (of a copy sent again), which is passed over. With --split every frame goes\n"
    "out in two pieces. With --udp each connection is a UDP socket of its own, each frame one\n"
    "datagram, sent again after 1 s without answer (a retry, up to --retries).\n"
    "\n"
    "%s"
    "Load:\n"
    "  --connections N      connections held at once (default 10)\n"
    "  --duration S         seconds of load once every connection is up (default 5;\n"
    "                       fractions allowed, e.g. 0.5)\n"
    "  --frames N           frames per connection instead of a duration\n"
    "  --interval MS        each connection waits MS after an answer before its next frame,\n"
    "                       as panels do (default 0: the next frame at once); the first\n"
    "                       frames are spread over one interval\n"
    "  --timeout MS         wait at most MS for an answer or a connection (default 5000)\n"
    "  --retries N          a frame without answer within the time-out, or whose connection\n"
    "                       the receiver closed, is sent again, the same frame, on a new\n"
    "                       connection if needed, up to N times while the load lasts\n"
    "                       (default 10; 0: never)\n"
    "  --answer-times       print a line per acknowledged frame: \"answer connection=N\n"
    "                       sequence=SSSS time=SECONDS.NANOSECONDS\" (wall clock, when the\n"
    "                       answer was read)\n"
    "  --connect-batch N    connection attempts in flight at once (default 64)\n"
    "  --any-answer         every answer counts as acknowledged, unchecked: for a peer that\n"
    "                       answers each frame with the same fixed bytes (a bare answerer\n"
    "                       to measure the receiver against)\n"
    "  --storm              panels coming back together after an outage: each connection\n"
    "                       sends as soon as it is up, without waiting for the others, a\n"
    "                       link test first and then the frames asked for (--event), and\n"
    "                       closes after the answer to its last frame (--frames, counting\n"
    "                       the link test); prints when the last frame was acknowledged\n"
    "  --keys FILE          accounts with their own AES key, a line \"ACCOUNT hex:DIGITS\"\n"
    "                       each (32, 48 or 64 digits: AES-128, -192, -256); a connection\n"
    "                       whose account is listed encrypts with its key\n"
    "  --help               this text\n"
    "\n"
    "An acknowledged frame is one answered \"ACK\" or \"*ACK\", well formed and echoing its\n"
    "sequence number and account. Exit status: 0 when every connection was held and every\n"
    "frame acknowledged; 1 otherwise; 2 for a wrong command line.\n";

// The index is reduced modulo 10000 to fit four digits: with --account ACC, index 7 gives ACC0007
// and index 12345 gives ACC2345, so connections 10000 apart share an account.
std::string Connection_Account(const std::string& account, int index) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", index % 10000);
    return account + number;
}

Load_Options_Result Parse_Load_Options(const std::vector<std::string>& args) {
    Load_Options options;
    std::string error;
    // The loop also stops as soon as error is set, so the first bad value, such as an unreadable
    // --keys file, ends parsing.
    for (size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& name = args[i];
        // Take_Frame_Option is offered each argument first, with the index and error passed along;
        // when it takes the argument the loop moves on.
        if (Take_Frame_Option(args, i, options.Frame, error)) continue;
        // Help returns at once with what was read so far, so later arguments and the closing
        // checks, such as --storm without --frames, are never looked at.
        if (name == "--help" || name == "-h") {
            options.Help = true;
            return {options, ""};
        }
        if (name == "--answer-times") {
            options.Answer_Times = true;
            continue;
        }
        if (name == "--any-answer") {
            options.Any_Answer = true;
            continue;
        }
        if (name == "--storm") {
            options.Storm = true;
            continue;
        }
        // Every option past here takes a value, so any other name is rejected before its value is
        // looked for.
        if (name != "--connections" && name != "--duration" && name != "--frames" &&
            name != "--timeout" && name != "--connect-batch" && name != "--interval" &&
            name != "--keys" && name != "--retries")
            return {std::nullopt, "unknown option " + name};
        // One of these options as the last argument has no value and fails.
        if (i + 1 >= args.size()) return {std::nullopt, name + " needs a value"};
        const std::string& value = args[++i];
        // The key file is read at once into the options' own key set, and its problem becomes the
        // error.
        if (name == "--keys") {
            error = Read_Key_List(value, options.Keys);
            continue;
        }
        if (name == "--duration") {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            // !(seconds > 0) also rejects a NaN, and end must reach the terminator, so "5s" fails;
            // 0.5 passes and becomes 500 ms below.
            if (value.empty() || *end != 0 || !(seconds > 0) || seconds > 86400)
                error = "--duration takes seconds, more than 0, not \"" + value + "\"";
            options.Duration = std::chrono::milliseconds(int64_t(seconds * 1000));
            // A duration drops any earlier --frames, so of the two the last one given decides how
            // the load ends.
            options.Frames.reset();
            continue;
        }
        if (name == "--retries") {
            // Only --retries accepts 0, meaning a frame is never sent again.
            const auto retries = Parse_Number(value, 0, 1000000000);
            if (!retries) error = "--retries takes a whole number from 0, not \"" + value + "\"";
            options.Retries = retries ? uint64_t(*retries) : 0;
            continue;
        }
        const auto number = Parse_Number(value, 1, 1000000000);
        if (!number) {
            error = name + " takes a whole number from 1, not \"" + value + "\"";
        } else if (name == "--connections") {
            // Counts are capped at 100000: --connections 250000 gives 100000 connections.
            options.Connections = int(std::min<long long>(*number, 100000));
        } else if (name == "--frames") {
            options.Frames = uint64_t(*number);
        } else if (name == "--interval") {
            options.Interval = std::chrono::milliseconds(*number);
        } else if (name == "--timeout") {
            options.Timeout = std::chrono::milliseconds(*number);
        } else {
            options.Connect_Batch = int(std::min<long long>(*number, 100000));
        }
    }
    // A storm connection closes after its --frames answers, so it needs a count to end.
    if (error.empty() && options.Storm && !options.Frames)
        error = "--storm needs --frames (the frames of each connection)";
    // Frame options are completed only when everything else passed, and their problem is returned
    // like any other.
    if (error.empty()) error = Finish_Frame_Options(options.Frame);
    if (!error.empty()) return {std::nullopt, error};
    return {options, ""};
}
