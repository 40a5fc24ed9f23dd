/*
 * Sorts latency samples and reads nearest-rank percentiles from them; Summarise_Latency sorts
 * first, because Percentile only indexes a sorted vector.
 */
#include "tools/dc09-load/load_stats.h"

#include <algorithm>
#include <cmath>

uint64_t Percentile(const std::vector<uint64_t>& sorted, double p) {
    if (sorted.empty()) return 0;
    // The rank is ceil(p% of n), clamped to 1..n: with 10 samples, p90 gives rank 9 (index 8) and
    // p99 gives rank 10 (index 9).
    const double rank = std::ceil(p / 100.0 * double(sorted.size()));
    const size_t index = size_t(std::clamp(rank, 1.0, double(sorted.size()))) - 1;
    return sorted[index];
}

Latency_Summary Summarise_Latency(std::vector<uint64_t>& samples_ns) {
    std::sort(samples_ns.begin(), samples_ns.end());
    Latency_Summary summary;
    summary.Count = samples_ns.size();
    if (samples_ns.empty()) return summary;
    summary.P50 = Percentile(samples_ns, 50);
    summary.P90 = Percentile(samples_ns, 90);
    summary.P99 = Percentile(samples_ns, 99);
    summary.Max = samples_ns.back();
    return summary;
}
