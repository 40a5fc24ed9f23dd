#include "app/core/minute_count.h"

Minute_Count::Minute_Count(uint64_t start) {
    readings_[0] = start;
}

void Minute_Count::Sample(uint64_t total) {
    readings_[taken_ % readings_.size()] = total;
    ++taken_;
}

uint64_t Minute_Count::Last_Minute() const {
    const uint64_t newest = readings_[(taken_ - 1) % readings_.size()];
    const uint64_t oldest_index = taken_ > readings_.size() ? taken_ - readings_.size() : 0;
    const uint64_t oldest = readings_[oldest_index % readings_.size()];
    // A counter never goes down; a smaller newest reading is a restarted one.
    return newest >= oldest ? newest - oldest : newest;
}
