#include "automation/core/tty_line.h"

#include <gtest/gtest.h>

#include <termios.h>

namespace {

struct Flags_Case {
    const char* name;
    Line_Settings line;
    std::optional<uint32_t> flags;
};

class Line_Flags : public testing::TestWithParam<Flags_Case> {};

// glibc has no name for the kernel's "speed given by number" code; it is the extension bit
// with no classic rate beside it.
constexpr uint32_t By_Number = CBAUDEX;

} // namespace

TEST_P(Line_Flags, EncodeTheLine) {
    EXPECT_EQ(Line_Control_Flags(GetParam().line), GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Line_Flags,
    testing::Values(Flags_Case{"Default", {9600, 8, 0, 0}, B9600 | CS8},
                    Flags_Case{"Slowest", {50, 8, 0, 0}, B50 | CS8},
                    Flags_Case{"Fastest", {4000000, 8, 0, 0}, B4000000 | CS8},
                    Flags_Case{"NonStandardRate", {14400, 8, 0, 0}, By_Number | CS8},
                    Flags_Case{"FiveBits", {1200, 5, 0, 0}, B1200 | CS5},
                    Flags_Case{"SixBits", {1200, 6, 0, 0}, B1200 | CS6},
                    Flags_Case{"SevenBitsOdd", {1200, 7, 1, 0}, B1200 | CS7 | PARENB | PARODD},
                    Flags_Case{"Even", {115200, 8, 2, 0}, B115200 | CS8 | PARENB},
                    Flags_Case{"Mark", {115200, 8, 3, 0}, B115200 | CS8 | PARENB | PARODD | CMSPAR},
                    Flags_Case{"Space", {115200, 8, 4, 0}, B115200 | CS8 | PARENB | CMSPAR},
                    Flags_Case{"TwoStopBits", {2400, 8, 0, 2}, B2400 | CS8 | CSTOPB},
                    Flags_Case{"RateZero", {0, 8, 0, 0}, std::nullopt},
                    Flags_Case{"FourBits", {9600, 4, 0, 0}, std::nullopt},
                    Flags_Case{"NineBits", {9600, 9, 0, 0}, std::nullopt},
                    Flags_Case{"ParityFive", {9600, 8, 5, 0}, std::nullopt},
                    Flags_Case{"OneAndAHalfStopBits", {9600, 8, 0, 1}, std::nullopt},
                    Flags_Case{"StopBitsThree", {9600, 8, 0, 3}, std::nullopt}),
    [](const testing::TestParamInfo<Flags_Case>& instance) { return instance.param.name; });
