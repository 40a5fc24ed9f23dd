#include "app/core/log_rate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What a caller that asks Due_Count after each occurrence and on each tick logs: 'L' an
// occurrence's own line, a number a count line.
struct Logged {
    std::vector<int64_t> Own_Lines; // times
    std::vector<uint64_t> Counts;
};

TEST(Log_Rate, AFloodGivesOneOwnLineThenOneCountLinePerWindow) {
    Log_Rate rate(10000);
    Logged logged;
    // 1000 occurrences a second for 35 s, a tick every second.
    for (int64_t ms = 0; ms < 35000; ++ms) {
        if (rate.Occurred(ms)) logged.Own_Lines.push_back(ms);
        if (const uint64_t count = rate.Due_Count(ms)) logged.Counts.push_back(count);
    }
    EXPECT_EQ(logged.Own_Lines, std::vector<int64_t>{0});
    // Windows end at 10 s, 20 s and 30 s; each count line holds the occurrences since the line
    // before it.
    EXPECT_EQ(logged.Counts, (std::vector<uint64_t>{10000, 10000, 10000}));
    // The last 5 s are logged once their window ends, by the tick alone.
    EXPECT_EQ(rate.Due_Count(39999), 0u);
    EXPECT_EQ(rate.Due_Count(40000), 4999u);
    EXPECT_EQ(rate.Due_Count(60000), 0u);
}

TEST(Log_Rate, OccurrencesFarApartAreEachLoggedWithTheirOwnLine) {
    Log_Rate rate(10000);
    EXPECT_TRUE(rate.Occurred(0));
    EXPECT_TRUE(rate.Occurred(10000));
    EXPECT_TRUE(rate.Occurred(25000));
    EXPECT_EQ(rate.Due_Count(40000), 0u);
}

TEST(Log_Rate, AnOccurrenceAfterACountedWindowIsCountedUntilTheCountIsLogged) {
    Log_Rate rate(10000);
    EXPECT_TRUE(rate.Occurred(0));
    EXPECT_FALSE(rate.Occurred(1));
    // No tick came in between: the count is still owed, so the new one joins it.
    EXPECT_FALSE(rate.Occurred(15000));
    EXPECT_EQ(rate.Due_Count(15000), 2u);
    EXPECT_FALSE(rate.Occurred(15001)); // within the window the count line opened
    EXPECT_EQ(rate.Due_Count(24999), 0u);
    EXPECT_EQ(rate.Due_Count(25000), 1u);
}

} // namespace
