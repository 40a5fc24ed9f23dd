// A panel's clock reading as local standard time: the same seconds as mktime with tm_isdst 0 in
// every zone, on the days clocks change, for lenient readings, and after the zone changes.
#include "receiver/core/local_reading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Sets TZ for the test and puts the old value back after it.
class Zone_Test : public testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        had_zone_ = old != nullptr;
        saved_ = old ? old : "";
    }
    void TearDown() override {
        if (had_zone_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void Use_Zone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

  private:
    bool had_zone_ = false;
    std::string saved_;
};

struct Zone_Day {
    const char* Zone;
    int Month; // of 2024
    int Day;
};

// The days the clocks change (and a plain day) in zones east and west, north and south, with
// whole and half hours.
const Zone_Day Zone_Days[] = {
    {"UTC0", 2, 29},
    {"CET-1CEST,M3.5.0,M10.5.0/3", 3, 31},
    {"CET-1CEST,M3.5.0,M10.5.0/3", 10, 27},
    {"CET-1CEST,M3.5.0,M10.5.0/3", 7, 15},
    {"EST5EDT,M3.2.0,M11.1.0", 3, 10},
    {"EST5EDT,M3.2.0,M11.1.0", 11, 3},
    {"NZST-12NZDT,M9.5.0,M4.1.0/3", 4, 7},
    {"NZST-12NZDT,M9.5.0,M4.1.0/3", 9, 29},
    {"IST-5:30", 6, 1},
    {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", 10, 6},
};

TEST_F(Zone_Test, EveryMinuteOfTheDaysClocksChangeAsMktime) {
    for (const Zone_Day& d : Zone_Days) {
        Use_Zone(d.Zone);
        for (int minute = 0; minute < 24 * 60; ++minute) {
            const Clock_Reading r{2024, d.Month, d.Day, minute / 60, minute % 60, minute % 61};
            ASSERT_EQ(Local_Standard_Seconds(r), Local_Standard_Seconds_Uncached(r))
                << d.Zone << " " << d.Month << "-" << d.Day << " " << r.Hours << ":" << r.Minutes
                << ":" << r.Seconds;
        }
    }
}

TEST_F(Zone_Test, LenientReadingsAsMktime) {
    Use_Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::vector<Clock_Reading> readings = {
        {2024, 3, 31, 1, 99, 165}, // minutes and seconds past their range, across the change
        {2024, 10, 27, 2, 165, 99}, {2024, 0, 15, 12, 0, 0}, // month 0: December before
        {2024, 13, 15, 12, 0, 0},                            // month 13: January after
        {2024, 3, 0, 23, 59, 59},                            // day 0: the last of the month before
        {2023, 2, 31, 8, 30, 0},                             // past the month's end
        {1970, 1, 1, 0, 0, 0},      {9999, 12, 31, 23, 59, 59},
    };
    for (const Clock_Reading& r : readings)
        EXPECT_EQ(Local_Standard_Seconds(r), Local_Standard_Seconds_Uncached(r))
            << r.Year << "-" << r.Month << "-" << r.Day << " " << r.Hours << ":" << r.Minutes << ":"
            << r.Seconds;
}

// The same hour read again after TZ changed is converted in the new zone, not the old one's.
TEST_F(Zone_Test, FollowsAChangeOfZone) {
    const Clock_Reading noon{2024, 1, 15, 12, 0, 0};
    Use_Zone("UTC0");
    const int64_t in_utc = Local_Standard_Seconds(noon);
    Use_Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(Local_Standard_Seconds(noon), in_utc - 3600);
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(Local_Standard_Seconds(noon), Local_Standard_Seconds_Uncached(noon))
        << "TZ unset: the system's zone";
    Use_Zone("UTC0");
    EXPECT_EQ(Local_Standard_Seconds(noon), in_utc);
}

} // namespace
