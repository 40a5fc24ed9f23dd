/*
 * Caches, per thread, the conversion of an hour's start so that readings in that hour need no
 * mktime call. A reading in a different hour, or a change of TZ's text, converts anew.
 */
#include "receiver/core/local_reading.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// The last hour converted, under which TZ text.
struct Hour_Start {
    bool Valid = false;
    int64_t Year = 0;
    int Month = 0;
    int Day = 0;
    int Hours = 0;
    // Kept apart from Zone because an unset TZ and a TZ set to empty text are different zones to
    // mktime.
    bool Zone_Set = false;
    std::string Zone;
    int64_t Seconds = 0;
};

bool Same_Zone(const Hour_Start& start, const char* zone) {
    return zone != nullptr ? start.Zone_Set && start.Zone == zone : !start.Zone_Set;
}

} // namespace

int64_t Local_Standard_Seconds_Uncached(const Clock_Reading& reading) {
    std::tm local{};
    local.tm_year = int(reading.Year - 1900);
    local.tm_mon = reading.Month - 1;
    local.tm_mday = reading.Day;
    local.tm_hour = reading.Hours;
    local.tm_min = reading.Minutes;
    local.tm_sec = reading.Seconds;
    local.tm_isdst = 0;
    return int64_t(std::mktime(&local));
}

int64_t Local_Standard_Seconds(const Clock_Reading& reading) {
    thread_local Hour_Start start;
    const char* const zone = std::getenv("TZ");
    if (!start.Valid || start.Year != reading.Year || start.Month != reading.Month ||
        start.Day != reading.Day || start.Hours != reading.Hours || !Same_Zone(start, zone)) {
        // Only the hour's start is converted: minutes and seconds are set to zero and added after.
        const int64_t seconds = Local_Standard_Seconds_Uncached(
            {reading.Year, reading.Month, reading.Day, reading.Hours, 0, 0});
        // A failed conversion is not kept: the reading itself may still convert.
        if (seconds == -1) {
            start.Valid = false;
            return Local_Standard_Seconds_Uncached(reading);
        }
        // The TZ text is copied, because a later setenv may change or free what getenv returned.
        start = {true,
                 reading.Year,
                 reading.Month,
                 reading.Day,
                 reading.Hours,
                 zone != nullptr,
                 zone != nullptr ? zone : "",
                 seconds};
    }
    // For a reading of 14:37:05 whose hour starts at S, the result is S + 37 * 60 + 5 = S + 2225.
    return start.Seconds + int64_t(reading.Minutes) * 60 + reading.Seconds;
}
