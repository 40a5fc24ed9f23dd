#pragma once
// How much a counter that only grows went up in the last minute, from one reading a second: the
// readings of the last 60 s are kept, and the count is the newest less the one a minute older
// (or the first one, in the first minute).
#include <array>
#include <cstddef>
#include <cstdint>

class Minute_Count {
  public:
    static constexpr size_t Seconds = 60;

    // The counter at the start, before the first second's reading.
    explicit Minute_Count(uint64_t start = 0);

    // This second's reading of the counter.
    void Sample(uint64_t total);

    // The counter's rise over the last Seconds readings.
    uint64_t Last_Minute() const;

  private:
    // readings_[k % (Seconds + 1)] is reading k; reading 0 is the start.
    std::array<uint64_t, Seconds + 1> readings_{};
    uint64_t taken_ = 1;
};
