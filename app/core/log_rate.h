#pragma once
// Log lines of a kind that an outsider can make come in floods (refused connections,
// unrecognised data, evictions): the first of a quiet spell is logged at once, with its details;
// the rest are counted, and at most one line with their count is logged per window (10 s), so a
// sender reconnecting in a loop cannot fill the log folder. The clock is a parameter (steady
// milliseconds) and the caller makes the texts.
#include <cstdint>

class Log_Rate {
  public:
    explicit Log_Rate(int64_t window_ms = 10000) : window_ms_(window_ms) {}

    // One occurrence at now_ms. True: log its own line now. False: it was counted for the
    // next count line (see Due_Count).
    bool Occurred(int64_t now_ms);

    // The count to log now as one line ("N ... in the last 10 s"), or 0 when none is due: the
    // window since the last line has ended and occurrences were counted in it. Ask it from a
    // timer (and after Occurred), so that the count of the last burst is logged too.
    uint64_t Due_Count(int64_t now_ms);

  private:
    int64_t window_ms_;
    bool logged_ = false;  // a line was logged at last_line_ms_
    int64_t last_line_ms_ = 0;
    uint64_t counted_ = 0; // occurrences since that line, not yet logged
};
