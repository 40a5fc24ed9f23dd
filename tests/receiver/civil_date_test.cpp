#include "receiver/core/civil_date.h"

#include <gtest/gtest.h>

namespace {

struct Date_Case {
    int64_t Year;
    int Month;
    int Day;
    int64_t Days; // since 1970-01-01
};

class Civil_Date_Days : public testing::TestWithParam<Date_Case> {};

TEST_P(Civil_Date_Days, BothWays) {
    const Date_Case& c = GetParam();
    EXPECT_EQ(Days_From_Civil(c.Year, c.Month, c.Day), c.Days);
    const Civil_Date date = Civil_From_Days(c.Days);
    EXPECT_EQ(date.Year, c.Year);
    EXPECT_EQ(date.Month, c.Month);
    EXPECT_EQ(date.Day, c.Day);
}

// With a leap day of a 400th year (2000) and a year of 100 without one (2100).
INSTANTIATE_TEST_SUITE_P(Dates, Civil_Date_Days,
                         testing::Values(Date_Case{1970, 1, 1, 0}, Date_Case{1969, 12, 31, -1},
                                         Date_Case{2024, 1, 2, 19724},
                                         Date_Case{2000, 2, 29, 11016},
                                         Date_Case{2100, 3, 1, 47541},
                                         Date_Case{1900, 3, 1, -25508}));

// Fields out of range run on as the C library's conversions let them.
TEST(Civil_Date_Fields, OutOfRangeFieldsRunOn) {
    EXPECT_EQ(Days_From_Civil(2023, 13, 1), Days_From_Civil(2024, 1, 1));
    EXPECT_EQ(Days_From_Civil(2024, 0, 1), Days_From_Civil(2023, 12, 1));
    EXPECT_EQ(Days_From_Civil(2024, 3, 0), Days_From_Civil(2024, 2, 29));
    EXPECT_EQ(Days_From_Civil(2023, 3, 0), Days_From_Civil(2023, 2, 28));
    EXPECT_EQ(Days_From_Civil(2024, 1, 32), Days_From_Civil(2024, 2, 1));
    EXPECT_EQ(Days_From_Civil(2024, 25, 1), Days_From_Civil(2026, 1, 1));
}

TEST(Civil_Date_Fields, EveryDayOfFourCenturiesRoundTrips) {
    for (int64_t days = -146097; days <= 146097; ++days) {
        const Civil_Date date = Civil_From_Days(days);
        ASSERT_EQ(Days_From_Civil(date.Year, date.Month, date.Day), days);
    }
}

} // namespace
