#pragma once
// Dates of the proleptic Gregorian calendar against day counts since 1970-01-01, for the UTC
// times in DC-09 frames and answers. No time zone, no library clock.
#include <cstdint>

struct Civil_Date {
    int64_t Year;
    int Month; // 1 to 12
    int Day;   // 1 to 31
};

// The date of a day count since 1970-01-01 (H. Hinnant's algorithm).
Civil_Date Civil_From_Days(int64_t days);

// The day count since 1970-01-01 of a date. A month outside 1 to 12 runs on into the years
// around it and a day outside the month into the months around it, as the C library's time
// conversions do: month 13 of 2023 is January 2024, day 0 the last day of the month before.
int64_t Days_From_Civil(int64_t year, int month, int day);
