#pragma once
// Latency figures of a load run.
#include <cstdint>
#include <vector>

struct Latency_Summary {
    uint64_t Count = 0;
    // Nanoseconds: the nearest-rank percentiles and the largest value; 0 without samples.
    uint64_t P50 = 0, P90 = 0, P99 = 0, Max = 0;
};

// Sorts the samples in place.
Latency_Summary Summarise_Latency(std::vector<uint64_t>& samples_ns);

// The nearest-rank percentile (0 < p <= 100) of sorted samples; 0 without samples.
uint64_t Percentile(const std::vector<uint64_t>& sorted, double p);
