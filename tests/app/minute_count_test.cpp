#include "app/core/minute_count.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(Minute_Count_Test, CountsTheRiseOverTheLastSixtyReadings) {
    Minute_Count count(100);
    EXPECT_EQ(count.Last_Minute(), 0u) << "nothing read yet";
    // Up by one each second: in the first minute the rise since the start, then only the last
    // 60 seconds' rises.
    for (uint64_t second = 1; second <= 200; ++second) {
        count.Sample(100 + second);
        const uint64_t expected = std::min<uint64_t>(second, Minute_Count::Seconds);
        ASSERT_EQ(count.Last_Minute(), expected) << "second " << second;
    }
}

TEST(Minute_Count_Test, ABurstLeavesTheMinuteSixtySecondsLater) {
    Minute_Count count;
    count.Sample(50); // a burst in the first second
    for (size_t second = 2; second <= Minute_Count::Seconds; ++second) {
        count.Sample(50);
        ASSERT_EQ(count.Last_Minute(), 50u) << "second " << second;
    }
    count.Sample(50);
    EXPECT_EQ(count.Last_Minute(), 0u) << "the burst is more than a minute old";
    count.Sample(57);
    EXPECT_EQ(count.Last_Minute(), 7u);
}

TEST(Minute_Count_Test, ARestartedCounterCountsFromZero) {
    Minute_Count count(1000);
    count.Sample(4);
    EXPECT_EQ(count.Last_Minute(), 4u);
}
