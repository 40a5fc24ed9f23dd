#include "automation/core/mlr2_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

template <std::size_t N> void Put(char (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

Event_Record Record(std::string_view receiver, std::string_view line, std::string_view account,
                    std::string_view qualifier_event, std::string_view group,
                    std::string_view zone) {
    Event_Record r{};
    r.Status = Status_New | Status_Stored;
    Put(r.Receiver_Number, receiver);
    Put(r.Line_Number, line);
    Put(r.Account_Number, account);
    Put(r.Qualifier_Event, qualifier_event);
    Put(r.Group_Partition, group);
    Put(r.Zone_User, zone);
    return r;
}

// A SIA event's record: function letter and code in Qualifier_Event, area and zone whole in
// the SIA fields (Group_Partition and Zone_User are left empty: the line does not use them).
Event_Record SIA_Record(std::string_view receiver, std::string_view line, std::string_view account,
                        std::string_view function_code, std::string_view area,
                        std::string_view zone) {
    Event_Record r = Record(receiver, line, account, function_code, "", "");
    r.Event_Format = Event_Format_SIA;
    Put(r.SIA_Area, area);
    Put(r.SIA_Zone, zone);
    return r;
}

const std::string DC4 = "\x14";

struct Report_Case {
    const char* name;
    Event_Record record;
    uint8_t report_format;
    std::string expected;
};

const Report_Case Report_Cases[] = {
    {"usual_dg", Record("1", "1", "12AB", "1350", "01", "015"), 0, "5011 1812ABE35001015" + DC4},
    {"usual_2000", Record("1", "1", "12AB", "1350", "01", "015"), 1,
     "501001 1812ABE35001015" + DC4},
    {"restore_letter_R", Record("1", "1", "12AB", "3130", "02", "003"), 0,
     "5011 1812ABR13002003" + DC4},
    {"present_letter_P", Record("1", "1", "12AB", "6570", "02", "003"), 1,
     "501001 1812ABP57002003" + DC4},
    {"other_qualifier_kept", Record("1", "1", "12AB", "2130", "01", "001"), 0,
     "5011 1812AB213001001" + DC4},
    {"four_character_account_in_the_contact_id_line",
     Record("1", "1", "9999", "1130", "01", "001"), 0, "5011 189999E13001001" + DC4},
    // Longer accounts go whole in the SIA line, the event as a Contact ID data block.
    {"five_character_account_whole", Record("1", "1", "12345", "1130", "01", "015"), 0,
     "S011[#12345|1130 01 015]" + DC4},
    {"long_account_whole_2000", Record("2", "3", "12345678", "3350", "01", "000"), 1,
     "S02003[#12345678|3350 01 000]" + DC4},
    {"sixteen_digit_account_whole", Record("1", "1", "FEDCBA9876543210", "6130", "1", "7"), 0,
     "S011[#FEDCBA9876543210|6130 1 7]" + DC4},
    {"short_account_not_filled", Record("1", "1", "AB", "1130", "01", "001"), 0,
     "5011 18ABE13001001" + DC4},
    {"empty_account", Record("1", "1", "", "1130", "01", "001"), 0, "5011 18E13001001" + DC4},
    {"receiver_letter_first_is_zero", Record("A1", "1", "1234", "1130", "01", "001"), 0,
     "5001 181234E13001001" + DC4},
    {"receiver_letter_ends_run", Record("1F", "2", "1234", "1130", "01", "001"), 0,
     "5012 181234E13001001" + DC4},
    {"receiver_three_digits", Record("123", "1", "1234", "1130", "01", "001"), 0,
     "51231 181234E13001001" + DC4},
    {"receiver_six_digits", Record("999999", "1", "1234", "1130", "01", "001"), 1,
     "5999999001 181234E13001001" + DC4},
    {"receiver_minus_sign_is_zero", Record("-5", "1", "1234", "1130", "01", "001"), 0,
     "5001 181234E13001001" + DC4},
    {"empty_line_dg", Record("1", "", "1234", "1130", "01", "001"), 0,
     "5010 181234E13001001" + DC4},
    {"empty_line_2000", Record("1", "", "1234", "1130", "01", "001"), 1,
     "501000 181234E13001001" + DC4},
    {"line_many_digits_2000", Record("1", "4567", "1234", "1130", "01", "001"), 1,
     "5014567 181234E13001001" + DC4},
    {"line_hex_letters_end_run", Record("1", "12C", "1234", "1130", "01", "001"), 0,
     "50112 181234E13001001" + DC4},
    {"group_zone_as_stored", Record("1", "1", "1234", "1130", "1", "7"), 0,
     "5011 181234E13017" + DC4},
    {"supervision_trouble", Record("2", "3", "56CD", "1350", "01", "000"), 0,
     "5023 1856CDE35001000" + DC4},
    {"supervision_restore", Record("2", "3", "56CD", "3350", "01", "000"), 0,
     "5023 1856CDR35001000" + DC4},
    {"supervision_trouble_2000", Record("2", "3", "56CD", "1350", "01", "000"), 1,
     "502003 1856CDE35001000" + DC4},
    {"format_2_falls_back_to_dg", Record("1", "1", "12AB", "1350", "01", "015"), 2,
     "5011 1812ABE35001015" + DC4},
    {"format_255_falls_back_to_dg", Record("1", "1", "12AB", "1350", "01", "015"), 255,
     "5011 1812ABE35001015" + DC4},
    // SIA events: "SIA protocol 2", receiver and line laid out as the Contact ID line's.
    {"sia_example_dg", SIA_Record("1", "1", "1234", "NBA", "1", "15"), 0,
     "S011[#1234|Nri1BA15]" + DC4},
    {"sia_example_2000", SIA_Record("1", "1", "1234", "NBA", "1", "15"), 1,
     "S01001[#1234|Nri1BA15]" + DC4},
    {"sia_without_area", SIA_Record("1", "1", "1234", "NBA", "", "15"), 0,
     "S011[#1234|NBA15]" + DC4},
    {"sia_old_event_without_zone", SIA_Record("2", "3", "56CD", "OOP", "", ""), 0,
     "S023[#56CD|OOP]" + DC4},
    {"sia_fields_full_with_leading_zeros", SIA_Record("1", "1", "1234", "NBA", "001", "0015"), 1,
     "S01001[#1234|Nri001BA0015]" + DC4},
    {"sia_whole_account", SIA_Record("1", "1", "FEDCBA9876543210", "NFA", "2", "3"), 0,
     "S011[#FEDCBA9876543210|Nri2FA3]" + DC4},
    {"sia_receiver_and_line_digits", SIA_Record("123", "4567", "12", "NBA", "1", "1"), 1,
     "S1234567[#12|Nri1BA1]" + DC4},
    {"sia_receiver_letter_and_empty_line", SIA_Record("A1", "", "1234", "NBA", "", "1"), 1,
     "S00000[#1234|NBA1]" + DC4},
    {"sia_format_255_falls_back_to_dg", SIA_Record("1", "12", "1234", "NBA", "1", "15"), 255,
     "S0112[#1234|Nri1BA15]" + DC4},
    // Fields that fill their slot without a zero byte stay inside their own width.
    {"unterminated_fields_bounded",
     Record("1234567", "1234567", "ABCDEFGHIJKLMNOPQ", "1350X", "012", "0155"), 0,
     "S12345671234567[#ABCDEFGHIJKLMNOPQ|1350X 012 0155]" + DC4},
    {"unterminated_fields_bounded_short_account",
     Record("1234567", "1234567", "ABCD", "1350X", "012", "0155"), 0,
     "512345671234567 18ABCDE350X0120155" + DC4},
};

class Report_Line : public ::testing::TestWithParam<Report_Case> {};

TEST_P(Report_Line, ByteForByte) {
    const Report_Case& c = GetParam();
    MLR2_Line line;
    line.fill('#');
    std::string_view sent = Format_MLR2_Report(line, c.record, c.report_format);
    EXPECT_EQ(std::string(sent), c.expected);
    EXPECT_EQ(line[sent.size()], '\0') << "the line is zero-terminated in its buffer";
    EXPECT_EQ(sent.data(), line.data());
}

INSTANTIATE_TEST_SUITE_P(Layouts, Report_Line, ::testing::ValuesIn(Report_Cases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(Report_Line_Accounts, AccountsThatShareTheirFirstFourCharactersAreReportedApart) {
    const struct {
        const char* first;
        const char* second;
        uint8_t report_format;
        std::string first_line, second_line;
    } cases[] = {
        {"12345", "12346", 0, "S011[#12345|1130 01 015]" + DC4, "S011[#12346|1130 01 015]" + DC4},
        {"12345", "12346", 1, "S01001[#12345|1130 01 015]" + DC4,
         "S01001[#12346|1130 01 015]" + DC4},
        {"1234", "12345", 0, "5011 181234E13001015" + DC4, "S011[#12345|1130 01 015]" + DC4},
        {"ABCDEF0000000001", "ABCDEF0000000002", 0,
         "S011[#ABCDEF0000000001|1130 01 015]" + DC4,
         "S011[#ABCDEF0000000002|1130 01 015]" + DC4},
    };
    for (const auto& c : cases) {
        MLR2_Line first_line, second_line;
        const std::string_view first =
            Format_MLR2_Report(first_line, Record("1", "1", c.first, "1130", "01", "015"),
                               c.report_format);
        const std::string_view second =
            Format_MLR2_Report(second_line, Record("1", "1", c.second, "1130", "01", "015"),
                               c.report_format);
        EXPECT_EQ(std::string(first), c.first_line);
        EXPECT_EQ(std::string(second), c.second_line);
        EXPECT_NE(first, second) << c.first << " and " << c.second << " became one";
    }
}

TEST(Report_Line_Record, IsOnlyRead) {
    Event_Record record = Record("1", "1", "12345678", "1350", "01", "015");
    Event_Record before = record;
    MLR2_Line line;
    Format_MLR2_Report(line, record, 0);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST(Report_Line_Lengths, LayoutsDifferByTwoLineDigits) {
    Event_Record record = Record("1", "1", "12AB", "1350", "01", "015");
    MLR2_Line line;
    EXPECT_EQ(Format_MLR2_Report(line, record, 0).size(), 21u);
    EXPECT_EQ(Format_MLR2_Report(line, record, 1).size(), 23u);
}

struct Heartbeat_Case {
    int8_t receiver_number;
    std::string expected;
};

const Heartbeat_Case Heartbeat_Cases[] = {
    {1, "101000           @    " + DC4},
    {5, "105000           @    " + DC4},
    {0, "100000           @    " + DC4},
    {99, "199000           @    " + DC4},
    {100, "1100000           @    " + DC4},
    {127, "1127000           @    " + DC4},
    {static_cast<int8_t>(200), "1-56000           @    " + DC4}, // a stored byte 200 reads as -56
    {-1, "1-01000           @    " + DC4},
    {-128, "1-128000           @    " + DC4},
};

class Heartbeat_Line : public ::testing::TestWithParam<Heartbeat_Case> {};

TEST_P(Heartbeat_Line, ByteForByte) {
    MLR2_Line line;
    std::string_view sent = Format_MLR2_Heartbeat(line, GetParam().receiver_number);
    EXPECT_EQ(std::string(sent), GetParam().expected);
    EXPECT_EQ(line[sent.size()], '\0');
}

INSTANTIATE_TEST_SUITE_P(Receivers, Heartbeat_Line, ::testing::ValuesIn(Heartbeat_Cases));

TEST(Heartbeat_Line_Length, ReceiverOneIs23Bytes) {
    MLR2_Line line;
    EXPECT_EQ(Format_MLR2_Heartbeat(line, 1).size(), 23u);
}

} // namespace
