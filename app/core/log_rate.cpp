#include "app/core/log_rate.h"

bool Log_Rate::Occurred(int64_t now_ms) {
    if (counted_ == 0 && (!logged_ || now_ms - last_line_ms_ >= window_ms_)) {
        logged_ = true;
        last_line_ms_ = now_ms;
        return true;
    }
    ++counted_;
    return false;
}

uint64_t Log_Rate::Due_Count(int64_t now_ms) {
    if (counted_ == 0 || now_ms - last_line_ms_ < window_ms_) return 0;
    const uint64_t count = counted_;
    counted_ = 0;
    last_line_ms_ = now_ms; // the count line opens the next window
    return count;
}
