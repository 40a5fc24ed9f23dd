/*
 * Turns the argument list into Sim_Options in one pass from left to right, and holds the usage
 * text printed for --help. Flags without a value set their field and go on; every other known
 * option takes the next argument, which is checked before it is stored. The first unknown or bad
 * argument ends parsing with a message. A later occurrence of an option overwrites an earlier one,
 * and the result is accepted only when exactly one link was given.
 */
#include "tools/automation-sim/sim_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

const char* const Sim_Usage =
    R"(Usage: automation-sim (--listen PORT | --connect HOST:PORT | --serial DEVICE) [options]

Plays the automation software for the receiver's output link: prints every MLR2 line it
receives (heartbeats, Contact ID reports, and SIA reports in "SIA protocol 2", such as
S011[#1234|Nri1BA15]), decoded into its fields, and answers it with 0x06 (ACK), 0x15 (NAK),
nothing, or any byte, as told.

Link (one of):
  --listen PORT           listen for the receiver in client mode (0: any free port; the
                          port is printed when listening starts)
  --bind ADDRESS          address to listen on (default 127.0.0.1; 0.0.0.0 for all)
  --connect HOST:PORT     connect to the receiver in server mode; retried every second
                          until it answers, and again after it closes the connection
  --serial DEVICE         a serial device or pseudo-terminal, 8 data bits, no parity,
                          one stop bit
  --baud RATE             serial speed (default 9600)

Answers:
  --answer PLAN           answer to each line: ack, nak, none, late (0x06 after 2500 ms,
                          past the receiver's answer wait), a byte 0xNN, or a cycle
                          such as mix:late,nak,ack (default ack)
  --heartbeat-answer PLAN answers to heartbeat lines only (default: as --answer)
  --delay MS              wait this long before each answer (default 0)

Output and end:
  --layout auto|dg|2000   how a report's (or SIA report's) digits split into receiver
                          and line: the receiver has two digits, the line the rest; auto
                          takes five digits as MLR2000 and anything else as MLR2-DG
                          (default auto)
  --count N               exit after answering N lines, with a summary
  --timeout SECONDS       exit with status 3 when no line arrives for this long
  --machine               one line of key=value fields per event on standard output:
                          ready, connected, closed, line, summary; a line is of kind
                          heartbeat, report, sia or unknown (the summary counts SIA
                          reports among the reports)
  --times                 with --machine, each line ends in time=SECONDS.NANOSECONDS:
                          the wall clock when the line was read whole
  --help                  this text

Exit status: 0 done (--count reached, or SIGINT/SIGTERM), 1 link failure, 2 bad command
line, 3 --timeout passed without a line.
)";

namespace {

// Accepts only a whole decimal number that fits T. "12a", "", "+5" and "-1" fail, and "70000"
// fails for a uint16_t port because from_chars reports it out of range.
template <typename T> bool To_Number(const std::string& text, T& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool Is_Baud(uint32_t baud) {
    switch (baud) {
    case 110:
    case 300:
    case 600:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
    case 230400:
    case 460800:
    case 921600:
        return true;
    default:
        return false;
    }
}

} // namespace

Sim_Options_Result Parse_Sim_Options(const std::vector<std::string>& args) {
    Sim_Options o;
    int links = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Help wins only over what follows it: an unknown or bad option earlier in the list has
        // already returned its error.
        if (name == "--help" || name == "-h") {
            o.help = true;
            return {o, {}};
        }
        if (name == "--machine") {
            o.machine = true;
            continue;
        }
        if (name == "--times") {
            o.times = true;
            continue;
        }
        static const std::string_view With_Value[] = {
            "--listen",           "--bind",  "--connect", "--serial", "--baud",   "--answer",
            "--heartbeat-answer", "--delay", "--layout",  "--count",  "--timeout"};
        // Every name not handled above must be in this list. The chain below tests all the others,
        // so its last else can only be --timeout.
        if (std::find(std::begin(With_Value), std::end(With_Value), name) == std::end(With_Value))
            return {std::nullopt, "unknown option " + name};
        // A value option given as the last argument has nothing to read, as with "--count" alone.
        if (i + 1 >= args.size()) return {std::nullopt, name + " needs a value"};
        const std::string& value = args[++i];
        // Captures name and value by reference, so the message names the option and the text being
        // parsed at that moment.
        auto bad = [&] {
            return Sim_Options_Result{std::nullopt, "bad value for " + name + ": " + value};
        };
        if (name == "--listen") {
            if (!To_Number(value, o.port)) return bad();
            o.link = Sim_Options::Link::Listen;
            // Each link option counts, even the same one twice: "--listen 1 --listen 2" makes
            // links 2 and is refused at the end.
            ++links;
        } else if (name == "--bind") {
            o.bind_address = value;
        } else if (name == "--connect") {
            // The last colon splits host from port, so "recv:1234" gives host recv and port 1234.
            // An empty host and port 0 are refused here, while --listen accepts 0.
            std::size_t colon = value.rfind(':');
            if (colon == std::string::npos || colon == 0 ||
                !To_Number(value.substr(colon + 1), o.port) || o.port == 0)
                return bad();
            o.host = value.substr(0, colon);
            o.link = Sim_Options::Link::Connect;
            ++links;
        } else if (name == "--serial") {
            o.device = value;
            o.link = Sim_Options::Link::Serial;
            ++links;
        } else if (name == "--baud") {
            // Only the rates Speed has a case for are accepted, so a given --baud never falls back
            // to its default.
            if (!To_Number(value, o.baud) || !Is_Baud(o.baud)) return bad();
        } else if (name == "--answer" || name == "--heartbeat-answer") {
            // For --heartbeat-answer, emplace makes the optional hold a plan, which the parsed one
            // then overwrites; while the optional stays empty, heartbeats follow --answer.
            std::optional<Answer_Plan> plan = Answer_Plan::Parse(value);
            if (!plan) return bad();
            (name == "--answer" ? o.answer : o.heartbeat_answer.emplace()) = *plan;
        } else if (name == "--delay") {
            uint32_t ms = 0;
            if (!To_Number(value, ms)) return bad();
            // A delay of 0 is allowed and means no wait before answering.
            o.delay = std::chrono::milliseconds(ms);
        } else if (name == "--layout") {
            if (value == "auto")
                o.layout = Layout_Hint::Auto;
            else if (value == "dg")
                o.layout = Layout_Hint::MLR2_DG;
            else if (value == "2000")
                o.layout = Layout_Hint::MLR2000;
            else
                return bad();
        } else if (name == "--count") {
            // 0 is refused because a zero count stands for no limit.
            if (!To_Number(value, o.count) || o.count == 0) return bad();
        } else { // --timeout
            uint32_t seconds = 0;
            // 0 seconds is refused too; leaving --timeout out is how to wait without a limit.
            if (!To_Number(value, seconds) || seconds == 0) return bad();
            o.timeout = std::chrono::seconds(seconds);
        }
    }
    // Checked only after every argument, so the link option may come anywhere on the line.
    if (links != 1) return {std::nullopt, "give exactly one of --listen, --connect, --serial"};
    return {o, {}};
}
