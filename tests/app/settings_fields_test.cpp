#include "app/core/settings_fields.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/core/latin1.h"
#include "app/core/settings_file.h"

TEST(Settings_Fields, DecimalNumbersOfThirtyTwoBits) {
    const struct {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"0", 0},
        {"7777", 7777},
        {"-1", -1},
        {"+5", 5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse_Decimal_Int32(c.text), c.value) << c.text;
}

TEST(Settings_Fields, ReceiverNumberKeepsTheLowEightBits) {
    const struct {
        int32_t typed;
        int8_t stored;
    } cases[] = {{300, 44}, {200, -56}, {1, 1},   {127, 127}, {128, -128},
                 {255, -1}, {256, 0},   {-1, -1}, {-56, -56}, {INT32_MIN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Receiver_Number_Of(c.typed), c.stored) << c.typed;
}

TEST(Settings_Fields, OutIpTakesAtMostSixteenBytes) {
    Settings_Record record = Default_Settings();
    EXPECT_TRUE(Store_Out_IP(record, "10.1.2.3"));
    EXPECT_EQ(std::string(record.Out_IP, 16), std::string("10.1.2.3\0\0\0\0\0\0\0\0", 16))
        << "the old, longer text is zeroed";
    EXPECT_TRUE(Store_Out_IP(record, "123.123.123.1234"));
    EXPECT_EQ(std::string(record.Out_IP, 16), "123.123.123.1234");
    EXPECT_FALSE(Store_Out_IP(record, "123.123.123.12345"));
    EXPECT_EQ(std::string(record.Out_IP, 16), "123.123.123.1234")
        << "a longer text changes nothing";
}

TEST(Settings_Fields, ComPortNameKeepsFiveCharactersAndAZero) {
    Settings_Record record{};
    Store_COM_Nr(record, "COM123456");
    EXPECT_EQ(std::string(record.COM_Nr, 6), std::string("COM12\0", 6));
    Store_COM_Nr(record, "COM3");
    EXPECT_EQ(std::string(record.COM_Nr, 6), std::string("COM3\0\0", 6));
}

TEST(Settings_Fields, AssignmentsStoreLikeTheControls) {
    Settings_Record record = Default_Settings();
    ASSERT_EQ(
        Apply_Settings_Assignments(
            record, {"DC9_Port_Enable=1", "DC9_Port=7000", "Test_Rec_Nr=300", "Out_IP=192.168.1.10",
                     "COM_Nr=COM7", "DC9_AES_Mode=3", "Mon_Port_Open=2", "Report_Format=1",
                     "Test_Heartbeat_Period=0", "DC9_Encoding_Key=abc", "Start_In_Background=1"}),
        "");
    EXPECT_EQ(record.DC9_Port_Enable, 1);
    EXPECT_EQ(int32_t{record.DC9_Port}, 7000);
    EXPECT_EQ(record.Test_Rec_Nr, 44);
    EXPECT_STREQ(record.Out_IP, "192.168.1.10");
    EXPECT_STREQ(record.COM_Nr, "COM7");
    EXPECT_EQ(record.DC9_AES_Mode, 3);
    EXPECT_EQ(record.Mon_Port_Open, 2);
    EXPECT_EQ(record.Report_Format, 1);
    EXPECT_EQ(int32_t{record.Test_Heartbeat_Period}, 0);
    EXPECT_EQ(record.Start_In_Background, 1);
    unsigned char key[32]{'a', 'b', 'c'};
    EXPECT_EQ(std::memcmp(record.DC9_Encoding_Key, key, 32), 0);
}

// The byte that was reserved at offset 10: 0 (also in files written before it) accepts.
TEST(Settings_Fields, RefuseSiaIsByteTen) {
    Settings_Record record = Default_Settings();
    EXPECT_EQ(Show_Field(record, *Find_Settings_Field("DC9_Refuse_SIA")), "0");
    ASSERT_EQ(Apply_Settings_Assignments(record, {"DC9_Refuse_SIA=1"}), "");
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record)[10], 1);
    EXPECT_EQ(Show_Field(record, *Find_Settings_Field("DC9_Refuse_SIA")), "1");
}

// The byte that was reserved at offset 15: connections held at once from one address, 0 (also
// in files written before it) for no limit; up to 255.
TEST(Settings_Fields, MaxPerAddressIsByteFifteen) {
    Settings_Record record = Default_Settings();
    const Settings_Field& field = *Find_Settings_Field("DC9_Max_Per_Address");
    EXPECT_EQ(Show_Field(record, field), "0");
    ASSERT_EQ(Apply_Settings_Assignments(record, {"DC9_Max_Per_Address=255"}), "");
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record)[15], 255);
    EXPECT_EQ(Show_Field(record, field), "255");
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record)[14], 0) << "its neighbour is untouched";
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record)[16], 0);
}

// The metrics endpoint's bytes that were reserved: port at 236 (16 bits, little-endian as the
// record's other numbers), address text at 238 ending in a zero byte; zero in older files: off.
TEST(Settings_Fields, MetricsEndpointBytes) {
    Settings_Record record = Default_Settings();
    EXPECT_EQ(Show_Field(record, *Find_Settings_Field("Metrics_Port")), "0");
    EXPECT_EQ(Show_Field(record, *Find_Settings_Field("Metrics_Address")), "");
    ASSERT_EQ(Apply_Settings_Assignments(record,
                                         {"Metrics_Port=9102", "Metrics_Address=192.168.100.200"}),
              "");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    EXPECT_EQ(bytes[236], 9102 & 0xFF);
    EXPECT_EQ(bytes[237], 9102 >> 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 238), 16),
              std::string("192.168.100.200\0", 16));
    ASSERT_EQ(Apply_Settings_Assignments(record, {"Metrics_Address=::1"}), "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 238), 16),
              std::string("::1\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST(Settings_Fields, KeyAsHexOrText) {
    Settings_Record record{};
    const Settings_Field& key = *Find_Settings_Field("DC9_Encoding_Key");
    ASSERT_EQ(Store_Field(record, key, "hex:0A0bff"), "");
    EXPECT_EQ(record.DC9_Encoding_Key[0], 0x0A);
    EXPECT_EQ(record.DC9_Encoding_Key[1], 0x0B);
    EXPECT_EQ(record.DC9_Encoding_Key[2], 0xFF);
    EXPECT_EQ(record.DC9_Encoding_Key[3], 0);
    ASSERT_EQ(Store_Field(record, key, std::string("hex:") + std::string(64, 'e')), "");
    EXPECT_EQ(record.DC9_Encoding_Key[31], 0xEE);
    ASSERT_EQ(Store_Field(record, key, "text:hex:1"), "");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record.DC9_Encoding_Key)), "hex:1");
    EXPECT_EQ(record.DC9_Encoding_Key[31], 0) << "a text key zeroes the rest";
    ASSERT_EQ(Store_Field(record, key, "\xC3\xA9t\xC3\xA9"), ""); // "été" in UTF-8
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record.DC9_Encoding_Key)), "\xE9t\xE9");
}

TEST(Settings_Fields, RefusedValuesLeaveTheRecordUnchanged) {
    const char* refused[] = {
        "DC9_Port",      // no value
        "Bogus=1",       // no such field
        "Reserved_11=1", // reserved bytes are not fields
        "dc9_port=1",    // names are exact
        "DC9_Port=",     // empty
        "DC9_Port=abc",
        "DC9_Port=99999999999",
        "DC9_Port_Enable=2",
        "DC9_Refuse_SIA=2",
        "DC9_Max_Per_Address=256",
        "DC9_Max_Per_Address=-1",
        "DC9_AES_Mode=4",
        "DC9_AES_Mode=-1",
        "Mon_Port_Open=3",
        "Report_Format=255",
        "Out_IP=123.123.123.12345",                           // 17 bytes
        "Out_IP=\xE2\x82\xAC",                                // the euro sign has no Latin-1 form
        "COM_Nr=COM123",                                      // 6 characters
        "DC9_Encoding_Key=123456789012345678901234567890123", // 33 characters
        "DC9_Encoding_Key=hex:abc",                           // odd count
        "DC9_Encoding_Key=hex:0g",
        "DC9_Encoding_Key=hex:000000000000000000000000000000000000000000000000000000000000000000",
        "Metrics_Port=65536",
        "Metrics_Port=-1",
        "Metrics_Address=255.255.255.2550", // 16 characters: the field keeps a zero byte
    };
    for (const char* assignment : refused) {
        Settings_Record record = Default_Settings();
        const Settings_Record before = record;
        EXPECT_NE(Apply_Settings_Assignments(record, {assignment}), "") << assignment;
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << assignment;
    }
}

TEST(Settings_Fields, EveryFieldShowsAsItIsSetBack) {
    // A record with a distinct value in every field; reserved bytes stay out of it.
    Settings_Record source{};
    ASSERT_EQ(Apply_Settings_Assignments(source, {"DC9_Port_Enable=1",
                                                  "DC9_Port=-5",
                                                  "DC9_Conn_Timeout=2147483647",
                                                  "DC9_AES_Mode=2",
                                                  "DC9_Refuse_SIA=1",
                                                  "DC9_Max_Per_Address=8",
                                                  "DC9_Encoding_Key=hex:00ff10",
                                                  "Mon_Port_Open=1",
                                                  "Mon_Server=0",
                                                  "Mon_Port=12",
                                                  "Test_Rec_Nr=200",
                                                  "Out_IP=caf\xC3\xA9",
                                                  "COM_Nr=COM9",
                                                  "COM_Baud=115200",
                                                  "Test_Heartbeat_Period=7",
                                                  "Report_Format=1",
                                                  "Time_Synch=1",
                                                  "Cfg_Mark=1602",
                                                  "Start_In_Background=1",
                                                  "Metrics_Port=65535",
                                                  "Metrics_Address=127.0.0.1"}),
              "");
    std::vector<std::string> shown;
    for (const Settings_Field& field : Settings_Fields())
        shown.push_back(std::string(field.Name) + "=" + Show_Field(source, field));
    EXPECT_EQ(shown.size(), 21u);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Test_Rec_Nr=-56"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Out_IP=caf\xC3\xA9"), shown.end());

    Settings_Record copy{};
    ASSERT_EQ(Apply_Settings_Assignments(copy, shown), "");
    EXPECT_EQ(std::memcmp(&copy, &source, sizeof copy), 0);
}

TEST(Latin1, ConvertsOnlyWhatFitsInOneByte) {
    EXPECT_EQ(Utf8_To_Latin1("caf\xC3\xA9"), std::string("caf\xE9"));
    EXPECT_EQ(Utf8_To_Latin1("\xC2\x80\xC3\xBF"), std::string("\x80\xFF"));
    EXPECT_EQ(Utf8_To_Latin1("\xE2\x82\xAC"), std::nullopt); // U+20AC
    EXPECT_EQ(Utf8_To_Latin1("\xC3"), std::nullopt);         // cut short
    EXPECT_EQ(Utf8_To_Latin1("\xC3\x41"), std::nullopt);     // not a continuation byte
    EXPECT_EQ(Latin1_To_Utf8("caf\xE9\xFF"), "caf\xC3\xA9\xC3\xBF");
}
