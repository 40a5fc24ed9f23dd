// dc09-load: many alarm panels at once against a DC-09 receiver, for capacity checks.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/open_file_limit.h"
#include "tools/dc09-load/load_options.h"
#include "tools/dc09-load/load_run.h"
#include "tools/dc09-load/load_stats.h"

namespace {

double Ms(uint64_t ns) {
    return double(ns) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    const Load_Options_Result parsed =
        Parse_Load_Options(std::vector<std::string>(argv + 1, argv + argc));
    // A bad command line exits with 2 before any socket is opened.
    if (!parsed.Options) {
        std::fprintf(stderr, "dc09-load: %s\nTry 'dc09-load --help'.\n", parsed.Error.c_str());
        return 2;
    }
    const Load_Options& options = *parsed.Options;
    if (options.Help) {
        std::printf(Load_Usage, Frame_Options_Usage);
        return 0;
    }
    // A write to a socket the receiver has closed would otherwise raise SIGPIPE and end the
    // process. With the signal ignored, the write returns an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Each connection takes a descriptor, and a margin of 16 is kept. With a limit of 1024, more
    // than 1008 connections draws the warning, but the run still starts.
    const uint64_t limit = platform::Raise_Open_File_Limit();
    if (limit < uint64_t(options.Connections) + 16)
        std::fprintf(stderr, "dc09-load: only %llu files may be open; some connections will fail\n",
                     static_cast<unsigned long long>(limit));

    Load_Report report = Run_Load(options);
    // This sorts report.Latency_Ns in place. Nothing reads the samples afterwards, so their order
    // does not matter.
    const Latency_Summary latency = Summarise_Latency(report.Latency_Ns);
    // Only acknowledgements inside the measured window count, divided by that window: 5000 over
    // 2.5 s gives 2000 frames/s. A zero window gives a rate of 0 instead of a division by zero.
    const double rate = report.Window_Seconds > 0
                            ? double(report.Acknowledged_In_Window) / report.Window_Seconds
                            : 0;
    std::printf("connections: %d requested, %d connected, %d failed, %d held at most, %d held at "
                "the end, %d closed by the receiver\n",
                report.Requested, report.Connected, report.Connect_Failed, report.Most_Held,
                report.Held_At_End, report.Closed_By_Receiver);
    std::printf("frames: %llu sent, %llu acknowledged, %llu refused (NAK/DUH), %llu without "
                "answer, %llu broken answers\n",
                static_cast<unsigned long long>(report.Sent),
                static_cast<unsigned long long>(report.Acknowledged),
                static_cast<unsigned long long>(report.Refused),
                static_cast<unsigned long long>(report.No_Answer),
                static_cast<unsigned long long>(report.Broken));
    // At most Broken_Answers_Kept descriptions are kept, while the Broken count covers every
    // broken answer.
    for (const std::string& broken : report.Broken_Answers)
        std::printf("broken answer: %s\n", broken.c_str());
    // The UDP line leaves out the reconnect counts and prints only datagrams sent again and late
    // answers.
    if (options.Frame.Udp)
        std::printf("retries: %llu datagrams sent again after a second without answer, %llu late "
                    "answers passed over\n",
                    static_cast<unsigned long long>(report.Retries),
                    static_cast<unsigned long long>(report.Late_Answers));
    else
        std::printf("retries: %llu frames sent again, %llu new connections for them, %llu of "
                    "which failed, %llu late answers passed over\n",
                    static_cast<unsigned long long>(report.Retries),
                    static_cast<unsigned long long>(report.Reconnected),
                    static_cast<unsigned long long>(report.Reconnect_Failed),
                    static_cast<unsigned long long>(report.Late_Answers));
    // Wall_Ns is split into whole seconds and a nine-digit nanosecond part, so 12345678901 prints
    // as 12.345678901.
    for (const Load_Report::Answer_Time& answer : report.Answer_Times)
        std::printf("answer connection=%d sequence=%04d time=%lld.%09lld\n", answer.Connection,
                    answer.Sequence, static_cast<long long>(answer.Wall_Ns / 1000000000),
                    static_cast<long long>(answer.Wall_Ns % 1000000000));
    std::printf("rate: %.0f acknowledged frames/s over %.2f s\n", rate, report.Window_Seconds);
    // A storm's time runs from the first connect, not from the measured window, so it appears only
    // for --storm.
    if (options.Storm)
        std::printf("storm: last frame acknowledged %.2f s after the first connect\n",
                    report.Last_Acknowledged_Seconds);
    std::printf("latency: p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms (%llu answers)\n",
                Ms(latency.P50), Ms(latency.P90), Ms(latency.P99), Ms(latency.Max),
                static_cast<unsigned long long>(latency.Count));
    // A storm's connections close themselves once their frames are answered.
    const bool clean = report.Connected == report.Requested &&
                       (options.Storm || report.Held_At_End == report.Requested) &&
                       report.Acknowledged == report.Sent && report.Sent > 0;
    return clean ? 0 : 1;
}
