// dc09-send: an alarm panel on the command line, for commissioning a receiver and for tests.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/dc09_answer_check.h"
#include "tools/common/dc09_frame.h"
#include "tools/common/panel_link.h"
#include "tools/dc09-send/send_options.h"

namespace {

struct Tally {
    int Sent = 0;
    int Answered = 0;
    int Missing = 0;
    int Broken = 0;
    int Unexpected = 0;
};

std::string Utc_Text(int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

// What the answer says, in one line after the raw bytes.
void Describe(const DC9_Answer_Check& check, int64_t now) {
    std::string line = "        " + check.Token + " sequence " + check.Sequence;
    if (!check.Receiver.empty()) line += " R" + check.Receiver;
    if (!check.Line.empty()) line += " L" + check.Line;
    line += " #" + check.Account + "; CRC and length right";
    if (check.Time)
        line += "; receiver time " + Utc_Text(*check.Time) + " (" +
                std::to_string(*check.Time - now) + " s from ours)";
    std::puts(line.c_str());
    if (!check.Plain.empty())
        std::printf("        deciphered: %s\n", Printable(check.Plain).c_str());
}

// The fields a panel expects back: its own sequence number and account ("NAK" carries none).
std::string Echo_Problem(const DC9_Answer_Check& check, const DC9_Frame_Fields& sent) {
    if (check.Token == "NAK") return "";
    char sequence[8];
    std::snprintf(sequence, sizeof sequence, "%04d", sent.Sequence % 10000);
    if (check.Sequence != sequence)
        return "answer carries sequence " + check.Sequence + ", the frame had " + sequence;
    if (check.Account != sent.Account)
        return "answer carries account \"" + check.Account + "\", the frame had \"" + sent.Account +
               "\"";
    return "";
}

} // namespace

int main(int argc, char** argv) {
    const Send_Options_Result parsed =
        Parse_Send_Options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.Options) {
        std::fprintf(stderr, "dc09-send: %s\nTry 'dc09-send --help'.\n", parsed.Error.c_str());
        return 2;
    }
    const Send_Options& options = *parsed.Options;
    if (options.Help) {
        std::printf(Send_Usage, Frame_Options_Usage);
        return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string expect = options.Expect.value_or("");

    Panel_Link link;
    if (const std::string error =
            link.Connect(options.Frame.Host, options.Frame.Port, options.Timeout);
        !error.empty()) {
        std::fprintf(stderr, "dc09-send: cannot reach %s port %u: %s\n", options.Frame.Host.c_str(),
                     unsigned(options.Frame.Port), error.c_str());
        return 3;
    }

    std::minstd_rand pad_source(std::random_device{}());
    Tally tally;
    bool closed = false;
    for (int k = 0; k < options.Count && !closed; ++k) {
        if (k > 0 && options.Interval.count() > 0) std::this_thread::sleep_for(options.Interval);
        DC9_Frame_Fields fields = options.Frame.Fields;
        fields.Sequence = (fields.Sequence + k) % 10000;
        const int64_t now = std::time(nullptr);
        if (options.Frame.Timestamp) fields.Timestamp = now;
        const std::string bytes = options.Raw ? *options.Raw : Build_DC9_Frame(fields, pad_source);
        if (!options.Quiet) std::printf("sent    %s\n", Printable(bytes).c_str());
        if (!link.Send(bytes)) {
            std::printf("the connection is closed: nothing sent\n");
            ++tally.Missing;
            break;
        }
        ++tally.Sent;

        std::string answer;
        switch (link.Read_Answer(answer, options.Timeout)) {
        case Panel_Link::Read_Result::Timeout:
            std::printf("no answer within %lld ms\n",
                        static_cast<long long>(options.Timeout.count()));
            if (expect != "none") ++tally.Missing;
            continue;
        case Panel_Link::Read_Result::Closed:
        case Panel_Link::Read_Result::Error:
            std::printf("the receiver closed the connection without an answer\n");
            closed = true;
            if (expect != "closed") ++tally.Missing;
            continue;
        case Panel_Link::Read_Result::Answer:
            break;
        }
        ++tally.Answered;
        std::printf("answer  %s\n", Printable(answer).c_str());
        const DC9_Answer_Check check = Check_DC9_Answer(answer, fields.Key_Bits, fields.Key.data());
        std::string problem = check.Ok ? Echo_Problem(check, fields) : check.Problem;
        if (!problem.empty()) {
            std::printf("        BROKEN: %s\n", problem.c_str());
            ++tally.Broken;
            continue;
        }
        if (!options.Quiet) Describe(check, now);
        if (!expect.empty() && expect != "closed" && expect != check.Token) {
            std::printf("        UNEXPECTED: %s, not %s\n", check.Token.c_str(), expect.c_str());
            ++tally.Unexpected;
        }
    }
    if (expect == "closed" && !closed) {
        closed = link.Wait_Closed(options.Timeout);
        std::printf(closed ? "the receiver closed the connection\n"
                           : "the connection is still open after %lld ms\n",
                    static_cast<long long>(options.Timeout.count()));
        if (!closed) ++tally.Unexpected;
    }
    std::printf("%d sent, %d answered, %d missing, %d broken, %d unexpected\n", tally.Sent,
                tally.Answered, tally.Missing, tally.Broken, tally.Unexpected);
    return tally.Missing + tally.Broken + tally.Unexpected == 0 ? 0 : 1;
}
