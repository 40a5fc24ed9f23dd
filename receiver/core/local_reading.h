#pragma once
// A panel's clock reading taken as local time without daylight saving, as mktime takes it with
// tm_isdst 0. mktime looks at the zone file (a stat of /etc/localtime while TZ is unset) on
// every call, which costs a frame more than the rest of its decoding: the start of the reading's
// hour is converted by mktime once, and the minutes and seconds are added to it, for as long as
// the frames' readings stay in that hour and TZ keeps its text. A change of the zone file itself
// is seen from the next hour read. One cache per thread.
#include <cstdint>

struct Clock_Reading {
    int64_t Year;
    int Month; // 1 to 12; other values run on into the years around, as in mktime
    int Day;
    int Hours;
    int Minutes; // may exceed 59, as the lenient digits of a frame allow; so may Seconds
    int Seconds;
};

// Seconds since 1970 UTC, or -1 where mktime fails.
int64_t Local_Standard_Seconds(const Clock_Reading& reading);

// The same by mktime itself, on every call.
int64_t Local_Standard_Seconds_Uncached(const Clock_Reading& reading);
