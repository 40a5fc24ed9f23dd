// Cell texts that the window tests do not reach: times (local time is UTC here), text fields
// that fill their slot without a terminating zero, and free object records.
#include "store/core/grid_cells.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

struct Time_Case {
    int64_t Seconds;
    const char* Event_Text;
    const char* Object_Text;
};

class Time_Cells : public ::testing::TestWithParam<Time_Case> {};

TEST_P(Time_Cells, ShowLocalTimeOfAllSixtyFourBits) {
    const Time_Case& c = GetParam();
    Event_Record event{};
    event.Time_Received = c.Seconds;
    EXPECT_EQ(Event_Cell_Text(event, Status_New, 0), c.Event_Text);
    Object_Record object{};
    object.Last_Event_Time = c.Seconds;
    EXPECT_EQ(Object_Cell_Text(object, 0), c.Object_Text);
}

INSTANTIATE_TEST_SUITE_P(
    Grid_Cells, Time_Cells,
    ::testing::Values(Time_Case{1, "   00:00:01 1970-01-01", "00:00:01   1970-01-01"},
                      Time_Case{1700000000, "   22:13:20 2023-11-14", "22:13:20   2023-11-14"},
                      Time_Case{2147483648, "   03:14:08 2038-01-19", "03:14:08   2038-01-19"},
                      Time_Case{4102444799, "   23:59:59 2099-12-31", "23:59:59   2099-12-31"},
                      Time_Case{-1, "   23:59:59 1969-12-31", "23:59:59   1969-12-31"}));

TEST(Grid_Cells, FullWidthFieldsStopAtTheirSlot) {
    Event_Record event{};
    std::memset(event.Account_Number, 'A', sizeof event.Account_Number);
    std::memset(event.Receiver_Number, '7', sizeof event.Receiver_Number);
    EXPECT_EQ(Event_Cell_Text(event, Status_New, 3), " " + std::string(17, 'A'));
    EXPECT_EQ(Event_Cell_Text(event, Status_New, 1), " 7777777");
    Object_Record object{};
    object.Last_Event_Time = 1;
    std::memset(object.IP_Address, '1', sizeof object.IP_Address);
    EXPECT_EQ(Object_Cell_Text(object, 7), std::string(16, '1'));
}

TEST(Grid_Cells, EmptyQualifierShowsQualifierZero) {
    const Event_Record event{};
    EXPECT_EQ(Event_Cell_Text(event, Status_New, 4), " 0   ");
}

// A SIA event shows its function letter, code, area and zone in the Contact ID columns; the
// event list takes the area and zone whole from the SIA fields, the object list what fits.
TEST(Grid_Cells, SiaEventShowsItsFunctionCodeAreaAndZone) {
    Event_Record event{};
    event.Event_Format = Event_Format_SIA;
    std::strcpy(event.Qualifier_Event, "NBA");
    std::strcpy(event.Group_Partition, "01");
    std::strcpy(event.Zone_User, "015");
    std::memcpy(event.SIA_Area, "001", 3);
    std::memcpy(event.SIA_Zone, "0015", 4);
    EXPECT_EQ(Event_Cell_Text(event, Status_New | Status_Stored, 4), " N   BA");
    EXPECT_EQ(Event_Cell_Text(event, Status_New | Status_Stored, 5), " 001");
    EXPECT_EQ(Event_Cell_Text(event, Status_New | Status_Stored, 6), " 0015");
    EXPECT_EQ(Event_Cell_Text(event, Status_New | Status_Stored, 9), "Pending");
    std::strcpy(event.Qualifier_Event, "OOP");
    EXPECT_EQ(Event_Cell_Text(event, Status_New | Status_Stored | Status_Reported, 4), " O   OP");
    EXPECT_EQ(Event_Cell_Text(event, Status_New | Status_Stored | Status_Reported, 9), "Reported");

    Object_Record object{};
    object.Last_Event_Time = 1;
    std::strcpy(object.Qualifier_Event, "NBA");
    std::strcpy(object.Group_Partition, "01");
    std::strcpy(object.Zone_User, "015");
    EXPECT_EQ(Object_Cell_Text(object, 4), " N   BA");
    EXPECT_EQ(Object_Cell_Text(object, 5), "01");
    EXPECT_EQ(Object_Cell_Text(object, 6), "015");
}

// Records of a ring file written before SIA events existed have zero there: Contact ID.
TEST(Grid_Cells, ContactIdEventKeepsItsColumns) {
    Event_Record event{};
    std::strcpy(event.Qualifier_Event, "1130");
    std::strcpy(event.Group_Partition, "01");
    std::strcpy(event.Zone_User, "015");
    EXPECT_EQ(Event_Cell_Text(event, Status_New, 4), " 1   130");
    EXPECT_EQ(Event_Cell_Text(event, Status_New, 5), " 01");
    EXPECT_EQ(Event_Cell_Text(event, Status_New, 6), " 015");
    std::strcpy(event.Qualifier_Event, "E130"); // a hex qualifier keeps its low 4 bits
    EXPECT_EQ(Event_Cell_Text(event, Status_New, 4), " 5   130");
}

TEST(Grid_Cells, FreeObjectRecordShowsNothing) {
    Object_Record object{};
    std::strcpy(object.Account_Number, "1234");
    object.Ping_Timeout = 6;
    object.Signal_Quality = 50;
    for (int column = 0; column < Object_Columns; ++column)
        EXPECT_EQ(Object_Cell_Text(object, column), "") << "column " << column;
    EXPECT_FALSE(Has_Account(object));
}

TEST(Grid_Cells, ObjectInUseWithoutAccountHasNoAccount) {
    Object_Record object{};
    object.Last_Event_Time = 1;
    EXPECT_FALSE(Has_Account(object));
    std::strcpy(object.Account_Number, "1");
    EXPECT_TRUE(Has_Account(object));
}

} // namespace
