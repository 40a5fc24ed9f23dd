// The DC-09 tools' own parts: panel frames (checked with the receiver's decoder), the check
// of answers (against the receiver's answer builder), options and latency figures.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "receiver/core/dc09_decoder.h"
#include "receiver/core/dc09_response.h"
#include "tests/support/temp_folder.h"
#include "tools/common/dc09_answer_check.h"
#include "tools/common/dc09_frame.h"
#include "tools/common/frame_options.h"
#include "tools/dc09-load/load_options.h"
#include "tools/dc09-load/load_stats.h"
#include "tools/dc09-send/answer_match.h"
#include "tools/dc09-send/send_options.h"

namespace {

// Seconds since 1970 for 12:00:00 UTC on 2 January 2024. It is used both as the time a frame
// carries and as the receiver's "now", so a frame stamped with it is never early or late.
constexpr int64_t Noon_2_January_2024 = 1704196800;

// Builds a 32-byte key whose byte i is 0xA5 xor the low byte of i * 37; for example, byte 1 is
// 0xA5 ^ 0x25 = 0x80. Because 37 is odd, the 32 products differ mod 256, so all bytes differ. A
// key cut short or read in the wrong order would therefore not decrypt.
std::array<uint8_t, 32> Test_Key() {
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(0xA5 ^ (i * 37));
    return key;
}

// Turns a key length in bits into the receiver's AES mode number: 0 → 0, 128 → 1, 192 → 2, and any
// other value (256 here) → 3. The key-list test relies on the same numbering, with a 16-byte key
// giving mode 1 and a 32-byte key giving mode 3.
uint8_t Mode_Of(int bits) {
    return bits == 0 ? 0 : bits == 128 ? 1 : bits == 192 ? 2 : 3;
}

// The generator is default-seeded, so every run gets the same sequence and the frames can be
// compared byte for byte.
TEST(Build_DC9_Frame, ExampleFramesByteForByte) {
    // The length field is the hex count of characters from the first quote through "]". The link
    // test's body is 6 + 4 + 4 + 5 + 2 = 21 characters, which is 0x15.
    std::minstd_rand pad;
    DC9_Frame_Fields link_test;
    EXPECT_EQ(Build_DC9_Frame(link_test, pad), "\nE25E0015\"NULL\"0001R1L1#1234[]\r");
    // Counted the same way, the event body is 9 + 4 + 4 + 5 + 19 = 41 characters (0x29), and the
    // SIA body is 9 + 4 + 4 + 5 + 17 = 39 characters (0x27).
    DC9_Frame_Fields event;
    event.Event = true;
    event.Sequence = 2;
    EXPECT_EQ(Build_DC9_Frame(event, pad),
              "\nE4FA0029\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015]\r");
    DC9_Frame_Fields sia;
    sia.SIA = "Nri1/BA15";
    sia.Sequence = 3;
    EXPECT_EQ(Build_DC9_Frame(sia, pad), "\nCE750027\"SIA-DCS\"0003R1L1#1234[#1234|Nri1/BA15]\r");
}

TEST(Build_DC9_Frame, TimestampIsUtcInTheFrameLayout) {
    // The text puts the month before the day, so 2 January is written 01-02-2024, with a leading
    // underscore and the time of day in UTC.
    EXPECT_EQ(DC9_Timestamp_Text(Noon_2_January_2024), "_12:00:00,01-02-2024");
}

struct Round_Trip_Case {
    bool Event;
    int Key_Bits;
    std::string Extended;
    bool Timestamp;
    std::string SIA = ""; // a "SIA-DCS" frame with this data, whatever Event says
};

class Round_Trip : public testing::TestWithParam<Round_Trip_Case> {};

// Builds a frame with non-default account, receiver, line and zone, then decodes it with the
// receiver's decoder. The decoder uses the same key, and its "now" is the frame's own time. Each
// field the decoder fills must come back unchanged.
TEST_P(Round_Trip, TheReceiversDecoderAcceptsTheFrame) {
    const Round_Trip_Case& c = GetParam();
    DC9_Frame_Fields fields;
    fields.Event = c.Event;
    fields.Sequence = 4711;
    fields.Account = "ABC123";
    fields.Receiver = "12";
    fields.Line = "3";
    fields.Zone = "007";
    fields.Key_Bits = c.Key_Bits;
    fields.Key = Test_Key();
    fields.Extended = c.Extended;
    fields.SIA = c.SIA;
    if (c.Timestamp) fields.Timestamp = Noon_2_January_2024;
    // A fixed seed keeps the padding of encrypted frames the same from run to run.
    std::minstd_rand pad(99);
    std::string frame = Build_DC9_Frame(fields, pad);

    // These are out-parameters that the decoder fills. The extended buffer is zeroed so that its
    // text can be read with strnlen even if the decoder writes nothing.
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence = 0;
    SIA_Events events;
    const DC9_Answer answer = Decode_DC9_Frame(
        std::span(reinterpret_cast<uint8_t*>(frame.data()), frame.size()), record, extended,
        sequence, Mode_Of(c.Key_Bits), fields.Key.data(), Noon_2_January_2024, &events);
    // An encrypted frame without its time is answered "NAK" with the receiver's.
    EXPECT_EQ(answer, c.Key_Bits == 0 ? Answer_ACK : c.Timestamp ? Answer_Star_ACK : Answer_NAK);
    EXPECT_EQ(sequence, 4711);
    EXPECT_STREQ(record.Account_Number, "ABC123");
    EXPECT_STREQ(record.Receiver_Number, "12");
    EXPECT_STREQ(record.Line_Number, "3");
    // A SIA frame answered NAK must not give out any events. A frame that is taken must yield both
    // events, the second being FA 0016.
    if (!c.SIA.empty() && answer == Answer_NAK) {
        EXPECT_EQ(events.Count, 0u) << "a frame not taken hands out no events";
    } else if (!c.SIA.empty()) {
        ASSERT_EQ(events.Count, 2u) << "the data of every case holds two events";
        EXPECT_EQ(events.Event[1].Code, "FA");
        EXPECT_EQ(events.Event[1].Number, "0016");
    } else {
        EXPECT_EQ(events.Count, 0u);
        EXPECT_STREQ(record.Qualifier_Event, c.Event ? "1130" : "NULL");
    }
    // The zone is only checked for a CID event, because link tests and SIA frames carry no zone.
    if (c.Event && c.SIA.empty()) {
        EXPECT_STREQ(record.Zone_User, "007");
    }
    // strnlen is bounded by the buffer size, so a value that fills the buffer without a terminator
    // still compares correctly.
    EXPECT_EQ(std::string(extended, strnlen(extended, sizeof extended)), c.Extended);
    // The receiver records a time exactly when the frame carried one, whether or not it was
    // encrypted.
    EXPECT_EQ(record.Time_Received != 0, c.Timestamp);
}

// Covers each key length with and without an event, timestamp and extended data, plus one SIA
// frame in clear and one under each key length.
INSTANTIATE_TEST_SUITE_P(Frames, Round_Trip,
                         testing::Values(Round_Trip_Case{false, 0, "", false},
                                         Round_Trip_Case{true, 0, "", false},
                                         Round_Trip_Case{true, 0, "[Q87][B10.1.2.3]", true},
                                         Round_Trip_Case{false, 128, "", false},
                                         Round_Trip_Case{true, 128, "", true},
                                         Round_Trip_Case{false, 192, "[Q5]", false},
                                         Round_Trip_Case{true, 192, "[Q5][B1.2.3.4]", true},
                                         Round_Trip_Case{false, 256, "", true},
                                         Round_Trip_Case{true, 256, "[Xsomething]", false},
                                         Round_Trip_Case{false, 0, "", false, "Nri1/BA15/FA0016"},
                                         Round_Trip_Case{false, 128, "[Q5]", true, "NBA1FA0016"},
                                         Round_Trip_Case{true, 192, "", false, "Oid12/CL/FA0016"},
                                         Round_Trip_Case{false, 256, "", true, "NBA/FA0016"}));

std::string Response(DC9_Answer answer, int key_bits, bool timestamp) {
    Event_Record record{};
    std::strcpy(record.Receiver_Number, "1");
    std::strcpy(record.Line_Number, "1");
    std::strcpy(record.Account_Number, "1234");
    record.Time_Received = timestamp ? 1 : 0;
    char out[DC9_Response_Size];
    const auto key = Test_Key();
    const size_t n = Build_DC9_Response(answer, record, 42, Mode_Of(key_bits), key.data(),
                                        Noon_2_January_2024, out);
    return std::string(out, n);
}

struct Answer_Case {
    DC9_Answer Answer;
    int Key_Bits;
    bool Timestamp;
    const char* Token;
    bool Has_Time;
};

class Answer_Check : public testing::TestWithParam<Answer_Case> {};

// Each answer the receiver can give must pass the tool's check under the same key length and key.
// The check must return the token, the echoed sequence "0042", the account and the receiver. It
// must also return the answer's time when the case expects one.
TEST_P(Answer_Check, ReceiversAnswersAreWellFormed) {
    const Answer_Case& c = GetParam();
    const auto key = Test_Key();
    const DC9_Answer_Check check =
        Check_DC9_Answer(Response(c.Answer, c.Key_Bits, c.Timestamp), c.Key_Bits, key.data());
    ASSERT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, c.Token);
    EXPECT_EQ(check.Time.has_value(), c.Has_Time);
    if (c.Has_Time) {
        EXPECT_EQ(*check.Time, Noon_2_January_2024);
    }
    // NAK answers are only checked for their token and time, not for the echoed fields.
    if (c.Answer != Answer_NAK) {
        EXPECT_EQ(check.Sequence, "0042");
        EXPECT_EQ(check.Account, "1234");
        EXPECT_EQ(check.Receiver, "1");
    }
    // A *ACK answer must decrypt to text that ends its data block with the receiver's time in
    // frame layout.
    if (c.Answer == Answer_Star_ACK) {
        EXPECT_NE(check.Plain.find("|]_12:00:00,01-02-2024"), std::string::npos);
    }
}

// ACK carries a time only when the frame did. NAK and every *ACK always carry one, and *ACK is
// tried under each key length.
INSTANTIATE_TEST_SUITE_P(Answers, Answer_Check,
                         testing::Values(Answer_Case{Answer_ACK, 0, false, "ACK", false},
                                         Answer_Case{Answer_ACK, 0, true, "ACK", true},
                                         Answer_Case{Answer_DUH, 0, false, "DUH", false},
                                         Answer_Case{Answer_NAK, 0, false, "NAK", true},
                                         Answer_Case{Answer_Star_ACK, 128, false, "*ACK", true},
                                         Answer_Case{Answer_Star_ACK, 192, false, "*ACK", true},
                                         Answer_Case{Answer_Star_ACK, 256, false, "*ACK", true}));

struct Broken_Case {
    const char* Name;
    std::string Bytes;
};

class Broken_Answer : public testing::TestWithParam<Broken_Case> {};

TEST_P(Broken_Answer, IsReportedWithAReason) {
    // These are checked as clear answers with no key. Each must be refused, and the refusal must
    // give a reason.
    const DC9_Answer_Check check = Check_DC9_Answer(GetParam().Bytes, 0, nullptr);
    EXPECT_FALSE(check.Ok);
    EXPECT_FALSE(check.Problem.empty());
}

// Each case spoils one part of a valid ACK: the CRC, the case of its hex digits, the length, the
// LF or CR, the token, the sequence, the time, a NAK's time, or the data of a *ACK.
INSTANTIATE_TEST_SUITE_P(
    Answers, Broken_Answer,
    testing::Values(Broken_Case{"WrongCrc", "\nD2780014\"ACK\"0001R1L1#1234[]\r"},
                    Broken_Case{"LowerCaseCrc", "\nd2770014\"ACK\"0001R1L1#1234[]\r"},
                    Broken_Case{"LengthTooLong", "\nD2770015\"ACK\"0001R1L1#1234[]\r"},
                    Broken_Case{"NoCr", "\nD2770014\"ACK\"0001R1L1#1234[]"},
                    Broken_Case{"NoLf", "D2770014\"ACK\"0001R1L1#1234[]\r"},
                    Broken_Case{"Truncated", "\nD277\r"},
                    Broken_Case{"UnknownToken", Wrap_DC9_Message("\"OK\"0001R1L1#1234[]")},
                    Broken_Case{"NoSequence", Wrap_DC9_Message("\"ACK\"R1L1#1234[]")},
                    Broken_Case{"BadTimestamp",
                                Wrap_DC9_Message("\"ACK\"0001#1[]_25:00:00,01-02-2024")},
                    Broken_Case{"NakWithoutTime", Wrap_DC9_Message("\"NAK\"0000R0L0A0[]")},
                    Broken_Case{"StarAckTooShort", Wrap_DC9_Message("\"*ACK\"0001#1[00FF]")}),
    [](const testing::TestParamInfo<Broken_Case>& instance) {
        // The case name becomes the test's name, so a failure names the part that was spoiled.
        return std::string(instance.param.Name);
    });

// A *ACK built under Test_Key must be refused when it is checked with a different key of the same
// length.
TEST(Check_DC9_Answer, StarAckUnderAnotherKeyDoesNotDecipher) {
    const std::string answer = Response(Answer_Star_ACK, 256, false);
    std::array<uint8_t, 32> other{};
    const DC9_Answer_Check check = Check_DC9_Answer(answer, 256, other.data());
    EXPECT_FALSE(check.Ok);
}

// The samples arrive in falling order, so the summary has to order them itself. By nearest rank,
// P50 of 100 samples is the 50th smallest (50), P90 is the 90th (90) and P99 is the 99th (99).
TEST(Percentile, NearestRank) {
    std::vector<uint64_t> samples;
    for (uint64_t i = 100; i >= 1; --i)
        samples.push_back(i);
    const Latency_Summary summary = Summarise_Latency(samples);
    EXPECT_EQ(summary.Count, 100u);
    EXPECT_EQ(summary.P50, 50u);
    EXPECT_EQ(summary.P90, 90u);
    EXPECT_EQ(summary.P99, 99u);
    EXPECT_EQ(summary.Max, 100u);
    // A single sample is every percentile. An empty list gives 0 rather than failing.
    std::vector<uint64_t> one{7};
    EXPECT_EQ(Summarise_Latency(one).P99, 7u);
    std::vector<uint64_t> none;
    EXPECT_EQ(Summarise_Latency(none).P50, 0u);
}

struct Options_Case {
    std::vector<std::string> Args;
    bool Valid;
};

class Send_Command_Line : public testing::TestWithParam<Options_Case> {};

// A command line either yields options and an empty error, or no options and a message; never
// both, never neither.
TEST_P(Send_Command_Line, AcceptsOrRefuses) {
    const auto parsed = Parse_Send_Options(GetParam().Args);
    EXPECT_EQ(parsed.Options.has_value(), GetParam().Valid) << parsed.Error;
    EXPECT_EQ(parsed.Error.empty(), GetParam().Valid);
}

// Key rules shown here: a hex key of 33 digits or a non-hex digit is refused. A text key needs
// --aes and must fit the key, so 17 characters are too many for 128 bits. --together must lie
// between 1 and 1000. --event and --sia exclude each other.
INSTANTIATE_TEST_SUITE_P(
    Cases, Send_Command_Line,
    testing::Values(
        Options_Case{{}, true}, Options_Case{{"--port", "7777", "--event", "1130"}, true},
        Options_Case{{"--port", "0"}, false}, Options_Case{{"--port"}, false},
        Options_Case{{"--aes", "256", "--key-hex", std::string(64, 'a')}, true},
        Options_Case{{"--aes", "128", "--key-hex", std::string(33, 'a')}, false},
        Options_Case{{"--aes", "128", "--key-hex", "00zz"}, false},
        Options_Case{{"--aes", "100"}, false}, Options_Case{{"--key", "secret"}, false},
        Options_Case{{"--aes", "192", "--key", "secret"}, true},
        Options_Case{{"--aes", "128", "--key", std::string(17, 'k')}, false},
        Options_Case{{"--expect", "maybe"}, false},
        Options_Case{{"--count", "0", "--expect", "closed"}, true},
        Options_Case{{"--raw", "bad\\q"}, false}, Options_Case{{"--bogus"}, false},
        Options_Case{{"--split", "20", "--split-pause", "0"}, true},
        Options_Case{{"--split", "0"}, false}, Options_Case{{"--split-pause", "-1"}, false},
        Options_Case{{"--together", "3"}, true}, Options_Case{{"--together", "0"}, false},
        Options_Case{{"--together", "1001"}, false},
        Options_Case{{"--same", "2", "--count", "4"}, true}, Options_Case{{"--same", "0"}, false},
        Options_Case{{"--sia", "Nri1/BA15", "--aes", "128", "--key", "k"}, true},
        Options_Case{{"--sia", ""}, false},
        Options_Case{{"--event", "1130", "--sia", "NBA1"}, false}));

// --together sets the count only when --count is absent. --split without --split-pause gets a
// pause of 200 ms.
TEST(Send_Options, TogetherSetsTheCountUnlessItIsGiven) {
    auto parsed = Parse_Send_Options({"--together", "3"});
    ASSERT_TRUE(parsed.Options);
    EXPECT_EQ(parsed.Options->Together, 3);
    EXPECT_EQ(parsed.Options->Count, 3);
    parsed = Parse_Send_Options({"--count", "5", "--together", "2"});
    ASSERT_TRUE(parsed.Options);
    EXPECT_EQ(parsed.Options->Count, 5);
    parsed = Parse_Send_Options({"--split", "20"});
    ASSERT_TRUE(parsed.Options);
    EXPECT_EQ(parsed.Options->Frame.Split, 20u);
    EXPECT_EQ(parsed.Options->Frame.Split_Pause.count(), 200) << "the default pause";
}

struct Match_Case {
    const char* Name;
    std::string Token;
    std::string Sequence;
    std::vector<bool> Answered;
    int Frame;
};

class Answer_Match : public testing::TestWithParam<Match_Case> {};

// Frames of one write with the sequence numbers 9998, 9999 and 0 (the count wraps).
TEST_P(Answer_Match, ToTheFrameItEchoes) {
    const Match_Case& c = GetParam();
    DC9_Answer_Check check;
    check.Ok = true;
    check.Token = c.Token;
    check.Sequence = c.Sequence;
    EXPECT_EQ(Frame_Of_Answer(check, {9998, 9999, 0}, c.Answered), c.Frame);
}

// A frame already answered cannot take a second answer. A NAK goes to the first frame still
// waiting, whatever sequence it shows: here frame 1, although "0000" matches frame 2. A NAK with
// no frame waiting matches none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Answer_Match,
    testing::Values(Match_Case{"First", "ACK", "9998", {false, false, false}, 0},
                    Match_Case{"Middle", "ACK", "9999", {false, false, false}, 1},
                    Match_Case{"AfterTheWrap", "DUH", "0000", {false, false, false}, 2},
                    Match_Case{"NoSuchFrame", "ACK", "0001", {false, false, false}, -1},
                    Match_Case{"AlreadyAnswered", "ACK", "9999", {false, true, false}, -1},
                    Match_Case{"NakToTheFirstWaiting", "NAK", "0000", {true, false, false}, 1},
                    Match_Case{"NakWhenAllAreAnswered", "NAK", "0000", {true, true, true}, -1}),
    [](const testing::TestParamInfo<Match_Case>& instance) {
        return std::string(instance.param.Name);
    });

// The time a frame sent at Noon_2_January_2024 carries, by the options.
struct Time_Option_Case {
    const char* Name;
    std::vector<std::string> Args;
    // The value -1 marks options that must be refused. An empty optional never equals -1, so the
    // test tells it apart from "no timestamp".
    std::optional<int64_t> Time; // nothing: no timestamp; the options are refused: -1
};

class Time_Option : public testing::TestWithParam<Time_Option_Case> {};

TEST_P(Time_Option, GivesTheFrameItsTime) {
    const Time_Option_Case& c = GetParam();
    const auto parsed = Parse_Send_Options(c.Args);
    if (c.Time == -1) {
        EXPECT_FALSE(parsed.Options);
        return;
    }
    ASSERT_TRUE(parsed.Options) << parsed.Error;
    // Frame_Time is given the fixed noon as the current time, so relative times can be checked
    // exactly.
    EXPECT_EQ(Frame_Time(parsed.Options->Frame, Noon_2_January_2024), c.Time);
}

// Clear frames carry no time by default, while encrypted ones carry the current time. --time takes
// signed seconds relative to now, a count of seconds since 1970, or the frame's text layout in
// UTC. An hour of 25 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Time_Option,
    testing::Values(
        Time_Option_Case{"ClearByDefaultNone", {}, std::nullopt},
        Time_Option_Case{
            "EncryptedByDefaultNow", {"--aes", "128", "--key", "k"}, Noon_2_January_2024},
        Time_Option_Case{"ClearWithTimestamp", {"--timestamp"}, Noon_2_January_2024},
        Time_Option_Case{
            "EncryptedWithout", {"--aes", "128", "--key", "k", "--no-timestamp"}, std::nullopt},
        Time_Option_Case{
            "Behind", {"--aes", "256", "--key", "k", "--time", "-41"}, Noon_2_January_2024 - 41},
        Time_Option_Case{"Ahead", {"--time", "+20"}, Noon_2_January_2024 + 20},
        Time_Option_Case{"SecondsSince1970", {"--time", "1000000000"}, 1000000000},
        Time_Option_Case{"Text", {"--time", "12:00:41,01-02-2024"}, Noon_2_January_2024 + 41},
        Time_Option_Case{"NotATime", {"--time", "noon"}, -1},
        Time_Option_Case{"BadText", {"--time", "25:00:00,01-02-2024"}, -1},
        Time_Option_Case{"Missing", {"--time"}, -1}),
    [](const testing::TestParamInfo<Time_Option_Case>& instance) {
        return std::string(instance.param.Name);
    });

// A hex key shorter than the key length fills only its first bytes, and the rest stay zero.
TEST(Send_Options, KeyAsTheReceiversKeyFieldMakesIt) {
    const auto parsed = Parse_Send_Options({"--aes", "256", "--key-hex", "0102"});
    ASSERT_TRUE(parsed.Options);
    const auto& key = parsed.Options->Frame.Fields.Key;
    EXPECT_EQ(key[0], 1);
    EXPECT_EQ(key[1], 2);
    EXPECT_EQ(key[2], 0);
}

TEST(Unescape, ControlCharactersAndHexBytes) {
    EXPECT_EQ(Unescape("a\\n\\r\\t\\\\\\x41\\x0a"), std::string("a\n\r\t\\A\n"));
    EXPECT_FALSE(Unescape("\\x4"));
    EXPECT_FALSE(Unescape("\\"));
}

// The duration is in seconds and may be fractional: 0.5 becomes 500 ms. Each connection's account
// is the base account followed by its number in four digits, so connection 7 of 1234 is 12340007.
TEST(Load_Options, DurationFramesAndAccounts) {
    auto parsed = Parse_Load_Options({"--connections", "100", "--duration", "0.5"});
    ASSERT_TRUE(parsed.Options) << parsed.Error;
    EXPECT_EQ(parsed.Options->Connections, 100);
    EXPECT_EQ(parsed.Options->Duration.count(), 500);
    parsed = Parse_Load_Options({"--frames", "20"});
    ASSERT_TRUE(parsed.Options);
    EXPECT_EQ(parsed.Options->Frames, 20u);
    EXPECT_FALSE(Parse_Load_Options({"--connections", "0"}).Options);
    EXPECT_FALSE(Parse_Load_Options({"--duration", "-1"}).Options);
    EXPECT_EQ(Connection_Account("1234", 7), "12340007");
}

// Ten retries are the default, and answer times and matching by any answer are off unless asked
// for. A negative or missing retry count is refused.
TEST(Load_Options, RetriesAndAnswerTimes) {
    auto parsed = Parse_Load_Options({});
    ASSERT_TRUE(parsed.Options);
    EXPECT_EQ(parsed.Options->Retries, 10u);
    EXPECT_FALSE(parsed.Options->Answer_Times);
    EXPECT_FALSE(parsed.Options->Any_Answer);
    parsed = Parse_Load_Options({"--retries", "0", "--answer-times", "--any-answer"});
    ASSERT_TRUE(parsed.Options) << parsed.Error;
    EXPECT_EQ(parsed.Options->Retries, 0u);
    EXPECT_TRUE(parsed.Options->Answer_Times);
    EXPECT_TRUE(parsed.Options->Any_Answer);
    EXPECT_FALSE(Parse_Load_Options({"--retries", "-1"}).Options);
    EXPECT_FALSE(Parse_Load_Options({"--retries"}).Options);
}

// A key file lists one account and hex key per line, and skips comments and blank lines. The key
// length sets the mode: 32 hex digits give mode 1 and 64 give mode 3.
TEST(Load_Options, KeyListGivesListedConnectionsTheirOwnKey) {
    const Temp_Folder folder;
    const std::string path = folder.File("keys.txt");
    std::ofstream(path) << "# account key\n"
                           "12340001 hex:000102030405060708090a0b0c0d0e0f\n"
                           "\n"
                           "12340002 hex:" +
                               std::string(64, 'F') + "\n";
    auto parsed = Parse_Load_Options({"--keys", path});
    ASSERT_TRUE(parsed.Options) << parsed.Error;
    const Account_Keys& keys = parsed.Options->Keys;
    ASSERT_EQ(keys.Size(), 2u);
    EXPECT_EQ(keys.Find("12340001")->AES_Mode, 1);
    EXPECT_EQ(keys.Find("12340001")->Key[15], 0x0F);
    EXPECT_EQ(keys.Find("12340002")->AES_Mode, 3);

    // These lines are each refused in turn: a key too short, an account that is not decimal, a
    // form other than hex:, a key with non-hex digits, and a trailing field.
    const std::string bad_lines[] = {"1234 hex:0011", "12ab hex:" + std::string(32, '0'),
                                     "1234 text:secret", "1234 hex:" + std::string(32, 'g'),
                                     "1234 hex:" + std::string(32, '0') + " more"};
    for (const std::string& line : bad_lines) {
        std::ofstream(path) << line << "\n";
        parsed = Parse_Load_Options({"--keys", path});
        EXPECT_FALSE(parsed.Options) << line;
        // The error must name the line but must never repeat the key. These keys are written with
        // zeros, so "0000" must not appear in the message.
        EXPECT_NE(parsed.Error.find("line 1"), std::string::npos) << parsed.Error;
        EXPECT_EQ(parsed.Error.find("0000"), std::string::npos) << "no key in " << parsed.Error;
    }
    // A key file that cannot be opened makes the options fail.
    EXPECT_FALSE(Parse_Load_Options({"--keys", folder.File("missing")}).Options);
}

} // namespace

namespace {

// The form's first flag means the CRC is written as two raw bytes instead of four hex digits. The
// second means the CR is counted in the CRC and the length, as the options test below shows.
struct Form_Frame_Case {
    const char* Name;
    DC9_Frame_Form Form;
    std::string Frame;
};

// The link test in every way of writing the CRC and length, byte for byte, and each one read
// back by the receiver's decoder, which reports the same form.
const Form_Frame_Case Form_Frame_Cases[] = {
    {"HexCrc", {false, false}, "\nE25E0015\"NULL\"0001R1L1#1234[]\r"},
    {"BinaryCrc",
     {true, false},
     "\n\xE2\x5E"
     "0015\"NULL\"0001R1L1#1234[]\r"},
    {"CrcWithCr", {false, true}, "\n3DA20016\"NULL\"0001R1L1#1234[]\r"},
    {"BinaryCrcWithCr",
     {true, true},
     "\n\x3D\xA2"
     "0016\"NULL\"0001R1L1#1234[]\r"},
};

// Each case is checked twice: once as a frame built by the tool, and once as an answer written by
// the receiver.
class Form_Frame : public testing::TestWithParam<Form_Frame_Case> {};

TEST_P(Form_Frame, BuiltByteForByteAndDecodedInItsForm) {
    const Form_Frame_Case& c = GetParam();
    std::minstd_rand pad;
    DC9_Frame_Fields fields;
    fields.Form = c.Form;
    // In the binary forms the two CRC bytes are the ones the matching hex form spells out.
    // Counting the CR raises the length from 0x15 to 0x16.
    const std::string frame = Build_DC9_Frame(fields, pad);
    EXPECT_EQ(frame, c.Frame);

    std::vector<uint8_t> text(frame.begin(), frame.end());
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence = 0;
    const auto key = Test_Key();
    // The decoder is called in clear mode with a clock at the fixed noon. It must accept the frame
    // and report through its last argument the form it read.
    DC9_Key no_key{0, key.data()};
    AES_Contexts ciphers;
    DC9_Clock clock{Noon_2_January_2024, std::nullopt};
    DC9_Frame_Form form;
    EXPECT_EQ(Decode_DC9_Frame(text, record, extended, sequence, no_key, nullptr, ciphers, clock,
                               nullptr, nullptr, nullptr, &form),
              Answer_ACK);
    EXPECT_EQ(form, c.Form);
}

// The receiver's answer written in each form passes the check, which reports the form.
TEST_P(Form_Frame, AnswerInTheFormIsWellFormed) {
    const Form_Frame_Case& c = GetParam();
    Event_Record record{};
    std::memcpy(record.Account_Number, "1234", 5);
    std::memcpy(record.Receiver_Number, "1", 2);
    // The receiver first builds an ordinary hex-form answer to sequence 42. Then the message is
    // framed again in the case's form.
    char out[DC9_Response_Size];
    const auto key = Test_Key();
    const size_t built =
        Build_DC9_Response(Answer_ACK, record, 42, 0, key.data(), Noon_2_January_2024, out);
    // The 10 bytes removed are the LF, the four CRC digits, the four length digits and the CR of
    // the hex form, which leaves the length of the message between them.
    const size_t n = Frame_DC9_Answer(out, built - 10, c.Form);
    // The check runs without a key, because the answer is in clear. It must accept the answer in
    // every form and report the form it found.
    const DC9_Answer_Check check = Check_DC9_Answer(std::string_view(out, n), 0, nullptr);
    ASSERT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, "ACK");
    EXPECT_EQ(check.Sequence, "0042");
    EXPECT_EQ(check.Form, c.Form);
}

INSTANTIATE_TEST_SUITE_P(Forms, Form_Frame, testing::ValuesIn(Form_Frame_Cases),
                         [](const auto& instance) { return std::string(instance.param.Name); });

TEST(Check_DC9_Answer, BrokenAnswersInTheOtherForms) {
    for (const std::string& bytes : {
             std::string("\n\xD2\x78"
                         "0014\"ACK\"0001R1L1#1234[]\r"), // CRC off by one
             std::string("\n\xD2\x77"
                         "0016\"ACK\"0001R1L1#1234[]\r"),       // length off by two
             std::string("\nD2770015\"ACK\"0001R1L1#1234[]\r"), // counts the CR, CRC does not
         }) {
        // Each of these breaks the rules of its form, so each must be refused with a reason.
        // Printable makes the raw CRC bytes readable in the failure message.
        const DC9_Answer_Check check = Check_DC9_Answer(bytes, 0, nullptr);
        EXPECT_FALSE(check.Ok) << Printable(bytes);
        EXPECT_FALSE(check.Problem.empty()) << Printable(bytes);
    }
}

// The form options set the frame's form. The raw options take bytes exactly as given and leave the
// form at its default.
TEST(Send_Options, FormAndExactBytes) {
    const Temp_Folder folder;
    const std::string path = folder.File("frame.bin");
    // The explicit length of 30 keeps the trailing zero byte: 3 leading bytes, "0015", a
    // 21-character body, the CR and the zero.
    const std::string captured("\n\r\n0015\"NULL\"0001R1L1#2E6F[]\r\0", 30);
    std::ofstream(path, std::ios::binary) << captured;

    struct Case {
        std::vector<std::string> Args;
        std::optional<std::string> Raw;
        DC9_Frame_Form Form;
    };
    // --raw-hex accepts hex digits in either case and ignores spaces between them.
    const Case cases[] = {
        {{"--binary-crc"}, std::nullopt, {true, false}},
        {{"--crc-with-cr"}, std::nullopt, {false, true}},
        {{"--crc-with-cr", "--binary-crc"}, std::nullopt, {true, true}},
        {{"--raw-hex", "0A0d0A 30"}, std::string("\n\r\n0"), {}},
        {{"--raw-file", path}, captured, {}},
    };
    for (const Case& c : cases) {
        const Send_Options_Result result = Parse_Send_Options(c.Args);
        ASSERT_TRUE(result.Options) << c.Args[0] << ": " << result.Error;
        EXPECT_EQ(result.Options->Raw, c.Raw) << c.Args[0];
        EXPECT_EQ(result.Options->Frame.Fields.Form, c.Form) << c.Args[0];
    }
    // An odd number of hex digits, a non-hex digit, or a file that cannot be read is refused with
    // a message.
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--raw-hex", "0A0"},
                                                  {"--raw-hex", "0G"},
                                                  {"--raw-file", folder.File("missing")}}) {
        const Send_Options_Result result = Parse_Send_Options(wrong);
        EXPECT_FALSE(result.Options) << wrong[1];
        EXPECT_FALSE(result.Error.empty()) << wrong[1];
    }
}

} // namespace
