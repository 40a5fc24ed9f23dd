// A SIA event as a ring record: the Contact ID fields the lists show, and the SIA fields whole.
#include "receiver/core/sia_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

template <size_t N> std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

struct Record_Case {
    const char* Name;
    SIA_Event Event;
    const char* Qualifier_Event;
    const char* Group_Partition; // the area as far as it fits
    const char* Zone_User;       // the number as far as it fits
};

const Record_Case Cases[] = {
    {"AreaAndZoneFit", {'N', "BA", "1", "15"}, "NBA", "1", "15"},
    // Views of nothing, as the reader leaves them, have no data at all.
    {"NoAreaNoZone", {'O', "OP", {}, {}}, "OOP", "", ""},
    {"TwoDigitAreaThreeDigitZone", {'N', "FA", "12", "123"}, "NFA", "12", "123"},
    {"LeadingZerosDroppedToFit", {'N', "BA", "001", "0015"}, "NBA", "01", "015"},
    {"ZoneOfFourSignificantDigitsDoesNotFit", {'N', "BA", "1", "1234"}, "NBA", "1", ""},
    {"AreaOfThreeSignificantDigitsDoesNotFit", {'N', "BA", "123", "1"}, "NBA", "", "1"},
    {"FourZerosShowAsThree", {'N', "BA", "", "0000"}, "NBA", "", "000"},
};

class SIA_Record : public testing::TestWithParam<Record_Case> {};

TEST_P(SIA_Record, KeepsEverythingAndShowsWhatFits) {
    const Record_Case& c = GetParam();
    Event_Record record{};
    std::memcpy(record.Account_Number, "1234", 5);
    record.Signal_Quality = 87;
    Put_SIA_Event(record, c.Event);

    EXPECT_TRUE(Is_SIA_Event(record));
    EXPECT_EQ(record.Event_Format, 1);
    EXPECT_EQ(Field(record.Qualifier_Event), c.Qualifier_Event);
    EXPECT_EQ(Field(record.Group_Partition), c.Group_Partition);
    EXPECT_EQ(Field(record.Zone_User), c.Zone_User);
    EXPECT_EQ(Field(record.SIA_Area), c.Event.Area);
    EXPECT_EQ(Field(record.SIA_Zone), c.Event.Number);
    EXPECT_STREQ(record.Account_Number, "1234") << "the frame's fields stay";
    EXPECT_EQ(uint32_t{record.Signal_Quality}, 87u);
}

INSTANTIATE_TEST_SUITE_P(Events, SIA_Record, testing::ValuesIn(Cases),
                         [](const auto& instance) { return std::string(instance.param.Name); });

TEST(SIA_Record_Bytes, FullFieldsHaveNoZeroByteAndShorterOnesAreZeroPadded) {
    Event_Record record{};
    Put_SIA_Event(record, {'N', "BA", "123", "0015"});
    EXPECT_EQ(std::memcmp(record.SIA_Zone, "0015", 4), 0);
    EXPECT_EQ(std::memcmp(record.SIA_Area, "123", 3), 0);

    // The intake fills one record after the other: nothing of the one before may stay.
    Put_SIA_Event(record, {'O', "FA", "", "7"});
    const char zone[4] = {'7', 0, 0, 0};
    const char area[3] = {0, 0, 0};
    EXPECT_EQ(std::memcmp(record.SIA_Zone, zone, 4), 0);
    EXPECT_EQ(std::memcmp(record.SIA_Area, area, 3), 0);
    EXPECT_EQ(std::memcmp(record.Qualifier_Event, "OFA\0", 5), 0);
    EXPECT_STREQ(record.Group_Partition, "");
    EXPECT_STREQ(record.Zone_User, "7");
}

} // namespace
