// dc09-send: an alarm panel on the command line, for commissioning a receiver and for tests.
#include <algorithm>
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
#include "tools/dc09-send/answer_match.h"
#include "tools/dc09-send/send_options.h"

namespace {

// The totals for the summary line. Missing, Broken and Unexpected each make the exit status 1;
// Sent and Answered are only reported.
struct Tally {
    int Sent = 0;
    int Answered = 0;
    int Missing = 0;
    int Broken = 0;
    int Unexpected = 0;
};

// gmtime_r fills the local tm, so the text does not go through gmtime's shared static buffer.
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
    // Receiver and line are added only when the answer carried them; the account is always
    // written, even when empty.
    std::string line = "        " + check.Token + " sequence " + check.Sequence;
    if (!check.Receiver.empty()) line += " R" + check.Receiver;
    if (!check.Line.empty()) line += " L" + check.Line;
    line += " #" + check.Account + "; CRC and length right";
    // The difference is the receiver's time minus ours: a receiver 3 s behind prints "-3 s from
    // ours".
    if (check.Time)
        line += "; receiver time " + Utc_Text(*check.Time) + " (" +
                std::to_string(*check.Time - now) + " s from ours)";
    std::puts(line.c_str());
    if (!check.Plain.empty())
        std::printf("        deciphered: %s\n", Printable(check.Plain).c_str());
}

// The account a panel expects back ("NAK" carries none); the sequence number matched the frame.
std::string Echo_Problem(const DC9_Answer_Check& check, const DC9_Frame_Fields& sent) {
    // An empty string means the echo is right; main counts any other text as a broken answer.
    if (check.Token == "NAK" || check.Account == sent.Account) return "";
    return "answer carries account \"" + check.Account + "\", the frame had \"" + sent.Account +
           "\"";
}

// The write's bytes, cut after options.Split bytes with the pause between the pieces.
bool Send_Write(Panel_Link& link, const std::string& bytes, const Frame_Options& options,
                bool quiet) {
    // A split of 0 means no cut, and a split at or past the end would leave an empty second piece,
    // so the bytes go in one send. Split 20 on a 60-byte write sends 20 bytes, then 40.
    if (options.Split == 0 || options.Split >= bytes.size()) return link.Send(bytes);
    if (!link.Send(std::string_view(bytes).substr(0, options.Split))) return false;
    if (!quiet)
        std::printf("        cut after %zu bytes, the rest %lld ms later\n", options.Split,
                    static_cast<long long>(options.Split_Pause.count()));
    // The pause is kept under --quiet; only the message is left out.
    std::this_thread::sleep_for(options.Split_Pause);
    return link.Send(std::string_view(bytes).substr(options.Split));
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
    // Without --expect the expectation is empty, and the check below then accepts any token.
    const std::string expect = options.Expect.value_or("");

    Panel_Link link;
    // Only the stream connection takes the time-out. Over UDP a missing receiver shows up later,
    // as a read that is neither an answer nor a time-out.
    if (const std::string error =
            options.Frame.Udp
                ? link.Connect_Datagram(options.Frame.Host, options.Frame.Port)
                : link.Connect(options.Frame.Host, options.Frame.Port, options.Timeout);
        !error.empty()) {
        std::fprintf(stderr, "dc09-send: cannot reach %s port %u: %s\n", options.Frame.Host.c_str(),
                     unsigned(options.Frame.Port), error.c_str());
        // Exit 3 means the receiver cannot be reached, apart from 2 for the command line and 1 for
        // answers.
        return 3;
    }

    // The generator is seeded once from std::random_device and handed to Build_DC9_Frame for every
    // frame built.
    std::minstd_rand pad_source(std::random_device{}());
    Tally tally;
    bool closed = false;
    // Each pass makes one write of up to Together frames: Count 5 with Together 2 gives writes of
    // 2, 2 and 1. Once closed is set, no further writes are tried.
    for (int first = 0; first < options.Count && !closed; first += options.Together) {
        if (first > 0 && options.Interval.count() > 0)
            std::this_thread::sleep_for(options.Interval);
        // The frames of this write, with consecutive sequence numbers.
        const int count = std::min(options.Together, options.Count - first);
        const int64_t now = std::time(nullptr);
        std::vector<DC9_Frame_Fields> frames;
        std::vector<int> sequences;
        std::vector<std::string> writes(1); // over UDP, one datagram per frame
        for (int k = 0; k < count; ++k) {
            DC9_Frame_Fields fields = options.Frame.Fields;
            // Dividing by Same repeats each number Same times: base 7 with Same 2 gives 7, 7, 8,
            // 8. The modulo wraps 9999 back to 0.
            fields.Sequence = (fields.Sequence + (first + k) / options.Same) % 10000;
            fields.Timestamp = Frame_Time(options.Frame, now);
            const std::string frame =
                options.Raw ? *options.Raw : Build_DC9_Frame(fields, pad_source);
            if (!options.Quiet) std::printf("sent    %s\n", Printable(frame).c_str());
            // Over TCP all frames share the single write; over UDP each frame after the first
            // starts a datagram of its own.
            if (options.Frame.Udp && k > 0) writes.emplace_back();
            writes.back() += frame;
            frames.push_back(fields);
            sequences.push_back(fields.Sequence);
        }
        if (count > 1 && !options.Quiet)
            std::printf(options.Frame.Udp ? "        %d frames, one datagram each\n"
                                          : "        %d frames in one write\n",
                        count);
        // all_of stops at the first failed send, so later datagrams of the write are not sent. The
        // write's frames then all count as missing.
        if (!std::all_of(writes.begin(), writes.end(), [&](const std::string& bytes) {
                return Send_Write(link, bytes, options.Frame, options.Quiet);
            })) {
            std::printf("the connection is closed: nothing sent\n");
            tally.Missing += count;
            break;
        }
        tally.Sent += count;

        // One answer per frame, each given to the frame whose sequence number it echoes.
        std::vector<bool> answered(frames.size(), false);
        // A broken answer uses up one of the count reads without marking a frame, so a right
        // answer that comes after it may find no read left.
        for (int k = 0; k < count; ++k) {
            std::string answer;
            const Panel_Link::Read_Result read = link.Read_Answer(answer, options.Timeout);
            if (read == Panel_Link::Read_Result::Timeout) {
                std::printf("no answer within %lld ms\n",
                            static_cast<long long>(options.Timeout.count()));
                // Under --expect none silence is the expected outcome, so nothing is counted.
                // Otherwise the frames still waiting are missing: 3 frames with a time-out after
                // the first answer gives 2.
                if (expect != "none") tally.Missing += count - k;
                break;
            }
            if (read != Panel_Link::Read_Result::Answer) {
                std::printf(options.Frame.Udp
                                ? "the datagram was refused: no receiver at the port\n"
                                : "the receiver closed the connection without an answer\n");
                // Setting closed also ends the outer loop. With --expect closed, the frames still
                // waiting are not counted as missing.
                closed = true;
                if (expect != "closed") tally.Missing += count - k;
                break;
            }
            ++tally.Answered;
            std::printf("answer  %s\n", Printable(answer).c_str());
            const DC9_Answer_Check check =
                Check_DC9_Answer(answer, frames[0].Key_Bits, frames[0].Key.data());
            // When the check fails, frame stays -1 and the check's own problem is printed.
            const int frame = check.Ok ? Frame_Of_Answer(check, sequences, answered) : -1;
            std::string problem = check.Problem;
            if (check.Ok && frame < 0)
                problem = "answer carries sequence " + check.Sequence +
                          (count == 1 ? ", the frame had " + Sequence_Text(sequences[0])
                                      : ", which no frame of the write still waiting has");
            else if (check.Ok)
                problem = Echo_Problem(check, frames[size_t(frame)]);
            if (!problem.empty()) {
                std::printf("        BROKEN: %s\n", problem.c_str());
                ++tally.Broken;
                continue;
            }
            // The frame is marked, so a second answer echoing the same sequence (as with --same)
            // goes to the next unanswered frame with that number, or is broken.
            answered[size_t(frame)] = true;
            std::printf("        to frame %s\n", Sequence_Text(sequences[size_t(frame)]).c_str());
            if (!options.Quiet) Describe(check, now);
            // With --expect closed, answers are not judged here. With --expect none an answer
            // never equals the expectation, so it counts as unexpected.
            if (!expect.empty() && expect != "closed" && expect != check.Token) {
                std::printf("        UNEXPECTED: %s, not %s\n", check.Token.c_str(),
                            expect.c_str());
                ++tally.Unexpected;
            }
        }
    }
    // This is reached with --count 0 as well, which only connects and then waits here for the
    // receiver to hang up.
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
