// The receiver port under a junk flood, measured from outside: a fresh headless receiver, then
// four connections (by default) sending random bytes as fast as it reads them for 30 s (a
// connection it closes is opened anew), while a well-behaved panel on another connection sends
// link tests stop-and-wait with a 10 ms pause. Prints the receiver's resident memory (VmRSS)
// idle, at most during the flood and 3 s after it, and the panel's link tests: how many, the p99
// and the largest answer latency, how many took longer than 1 s, and how many went unanswered
// (no answer within 5 s). Figures are printed, never checked.
//
// Usage: receiver_flood_probe [SECONDS] [CONNECTIONS]; MORVEL_BIN_DIR names the build whose
// morvel is probed. The flood stops early when the receiver's resident memory passes 4 GiB.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/junk_flood.h"
#include "tests/support/link_test_panel.h"
#include "tests/support/morvel_process.h"
#include "tests/support/process_memory.h"
#include "tools/dc09-load/load_stats.h"

using namespace std::chrono_literals;

namespace {

constexpr long Memory_Limit_Kib = 4L << 20;

double Mib(long kib) {
    return double(kib) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int connections = argc > 2 ? std::atoi(argv[2]) : 4;
    Morvel_Process receiver;
    if (receiver.Set_Receiver({}) != 0 || !receiver.Start_Receiver()) {
        std::fprintf(stderr, "the receiver did not start: %s\n", Bin("morvel").c_str());
        return 1;
    }
    std::this_thread::sleep_for(1s); // past start-up
    const pid_t pid = receiver.Pid();
    const long idle = Resident_Kib(pid);

    Link_Test_Panel panel(receiver.Receiver_Port(), 10ms, 5s);
    long peak = 0;
    uint64_t sent = 0, opened = 0;
    double flooded_s = 0;
    {
        const Peak_Resident during(pid);
        Junk_Flood flood(receiver.Receiver_Port(), connections);
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(seconds) &&
               Resident_Kib(pid) < Memory_Limit_Kib)
            std::this_thread::sleep_for(100ms);
        flood.Stop();
        flooded_s = std::chrono::duration<double>(Clock::now() - start).count();
        peak = during.Kib();
        sent = flood.Bytes_Sent();
        opened = flood.Connections_Opened();
    }
    std::this_thread::sleep_for(3s);
    const long after = Resident_Kib(pid);
    Link_Test_Panel::Figures figures = panel.Stop();

    std::vector<uint64_t> latency_us;
    for (const double ms : figures.Latency_Ms)
        latency_us.push_back(uint64_t(ms * 1000));
    std::sort(latency_us.begin(), latency_us.end());
    const auto over_1s = std::count_if(latency_us.begin(), latency_us.end(),
                                       [](uint64_t us) { return us > 1000000; });

    std::printf("receiver: %s\n", Bin("morvel").c_str());
    std::printf("flood: %d connections, %.1f s%s, %.0f MiB sent, %llu connections opened\n",
                connections, flooded_s,
                peak >= Memory_Limit_Kib ? " (stopped early: resident memory passed 4 GiB)" : "",
                double(sent) / (1 << 20), static_cast<unsigned long long>(opened));
    std::printf("resident memory: idle %.1f MiB, max during the flood %.1f MiB (+%.1f), 3 s after "
                "%.1f MiB (+%.1f)\n",
                Mib(idle), Mib(peak), Mib(peak - idle), Mib(after), Mib(after - idle));
    std::printf("panel link tests: %llu sent, %llu answered, %llu unanswered (none within 5 s), "
                "p99 %.1f ms, max %.1f ms, %lld over 1 s\n",
                static_cast<unsigned long long>(figures.Sent),
                static_cast<unsigned long long>(figures.Answered),
                static_cast<unsigned long long>(figures.Unanswered),
                double(Percentile(latency_us, 99)) / 1000,
                double(Percentile(latency_us, 100)) / 1000, static_cast<long long>(over_1s));
    return 0;
}
