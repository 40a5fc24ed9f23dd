#include "receiver/core/extended_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The decoder's 64-byte field, zero-padded (or full, without a zero byte).
struct Field {
    char Bytes[64] = {};
    explicit Field(const std::string& text) {
        std::memcpy(Bytes, text.data(), std::min(text.size(), sizeof Bytes));
    }
};

struct Quality_Case {
    const char* Extended;
    bool Present;
    uint32_t Value;
};

class Quality : public testing::TestWithParam<Quality_Case> {};

TEST_P(Quality, WholeNumberPartModulo256) {
    const Quality_Case& c = GetParam();
    const Field field(c.Extended);
    const Signal_Quality quality = Signal_Quality_Of(field.Bytes);
    EXPECT_EQ(quality.Present, c.Present) << c.Extended;
    EXPECT_EQ(quality.Value, c.Value) << c.Extended;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Quality,
    testing::Values(Quality_Case{"", false, 255}, Quality_Case{"[Q87]", true, 87},
                    Quality_Case{"[Q0]", true, 0}, Quality_Case{"[Q]", false, 255},
                    Quality_Case{"[Q300]", true, 44}, Quality_Case{"[Q255]", true, 255},
                    Quality_Case{"[Q256]", true, 0},
                    // Not a whole number: its whole-number part counts, nothing without one.
                    Quality_Case{"[Q87.5]", true, 87}, Quality_Case{"[Q1.2.3]", true, 1},
                    Quality_Case{"[Q.5]", false, 255}, Quality_Case{"[Q.]", false, 255},
                    // Only the first 16 digits are taken; the value is exact modulo 256.
                    Quality_Case{"[Q12345678901234567]", true, 1234567890123456ull % 256},
                    Quality_Case{"[Q99999999999]", true, 99999999999ull % 256},
                    Quality_Case{"[Q-5]", false, 255}, Quality_Case{"[Qx]", false, 255},
                    Quality_Case{"[B10.0.0.1][Q42]", true, 42}, Quality_Case{"[q42]", false, 255}));

struct Address_Case {
    const char* Extended;
    const char* Address;
};

class Address : public testing::TestWithParam<Address_Case> {};

TEST_P(Address, DigitsAndDotsAfterB) {
    const Field field(GetParam().Extended);
    EXPECT_EQ(Extended_Address_Of(field.Bytes), GetParam().Address);
}

INSTANTIATE_TEST_SUITE_P(Cases, Address,
                         testing::Values(Address_Case{"", ""},
                                         Address_Case{"[B10.1.2.3]", "10.1.2.3"},
                                         Address_Case{"[Q87][B192.168.100.200]", "192.168.100.200"},
                                         Address_Case{"[B]", ""},
                                         Address_Case{"[B1.2.3.4.5.6.7.8.9]", "1.2.3.4.5.6.7.8"},
                                         Address_Case{"[Bfe80::1]", ""}));

TEST(Extended_Data, FullFieldWithoutZeroByteIsReadToItsEnd) {
    std::string text(58, 'X');
    text += "[Q123";
    ASSERT_EQ(text.size(), 63u);
    const Field field(text + "4");
    EXPECT_EQ(Signal_Quality_Of(field.Bytes).Value, 1234u % 256);
}

} // namespace
