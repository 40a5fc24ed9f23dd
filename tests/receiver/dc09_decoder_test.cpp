#include "receiver/core/dc09_decoder.h"

#include "dc09_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

using dc09_test::Frame;
using dc09_test::Key;

namespace {

// What one call leaves behind, in comparable form.
struct Decoded {
    DC9_Answer Answer;
    int32_t Sequence;
    std::string Receiver, Line, Account, Qualifier_Event, Group_Partition, Zone_User;
    int64_t Time = 0;
    std::string Extended;

    Decoded(DC9_Answer answer = Answer_None, int32_t sequence = 0, std::string receiver = "",
            std::string line = "", std::string account = "", std::string qualifier_event = "",
            std::string group_partition = "", std::string zone_user = "")
        : Answer(answer), Sequence(sequence), Receiver(receiver), Line(line), Account(account),
          Qualifier_Event(qualifier_event), Group_Partition(group_partition), Zone_User(zone_user) {
    }

    bool operator==(const Decoded&) const = default;
};

void PrintTo(const Decoded& d, std::ostream* os) {
    *os << "{answer " << int(d.Answer) << ", sequence " << d.Sequence << ", R \"" << d.Receiver
        << "\", L \"" << d.Line << "\", # \"" << d.Account << "\", event \"" << d.Qualifier_Event
        << "\", group \"" << d.Group_Partition << "\", zone \"" << d.Zone_User << "\", time "
        << d.Time << ", extended \"" << d.Extended << "\"}";
}

template <size_t N> std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The bytes exactly, with no zero byte after them: the decoder must stop at their end.
Decoded Decode(const std::string& input, uint8_t aes_mode) {
    std::vector<uint8_t> text(input.begin(), input.end());
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence = -1;
    Decoded d;
    d.Answer = Decode_DC9_Frame(text, record, extended, sequence, aes_mode, Key.data());
    d.Sequence = sequence;
    d.Receiver = Field(record.Receiver_Number);
    d.Line = Field(record.Line_Number);
    d.Account = Field(record.Account_Number);
    d.Qualifier_Event = Field(record.Qualifier_Event);
    d.Group_Partition = Field(record.Group_Partition);
    d.Zone_User = Field(record.Zone_User);
    d.Time = record.Time_Received;
    d.Extended = std::string(extended, strnlen(extended, sizeof extended));
    // The decoder never touches these.
    EXPECT_EQ(record.Status, 0);
    EXPECT_EQ(record.IP_Address[0], 0);
    EXPECT_EQ(record.Signal_Quality, 0u);
    return d;
}

// A data block enciphered with our own cipher (checked against independent ones elsewhere).
std::string Encrypted(std::string_view token, std::string_view header, std::string_view after_bar,
                      int key_bits) {
    std::string plain = dc09_test::Padded(after_bar);
    AES_CBC_Encrypt(reinterpret_cast<uint8_t*>(plain.data()), plain.size() / 16, Key.data(),
                    key_bits);
    return "\"" + std::string(token) + "\"" + std::string(header) + "[" + dc09_test::Hex(plain);
}

const std::string Link_Test = "\nE25E0015\"NULL\"0001R1L1#1234[]\r";
const std::string Event = "\nE4FA0029\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015]\r";
const std::string Event_Block = "[#1234|1130 01 015]";
const std::string Timestamp = "_12:00:00,01-02-2024";

const Decoded Link_Decoded{Answer_ACK, 1, "1", "1", "1234", "NULL"};
const Decoded Event_Decoded{Answer_ACK, 2, "1", "1", "1234", "1130", "01", "015"};

Decoded With(Decoded d, void (*change)(Decoded&)) {
    change(d);
    return d;
}

std::string Event_Frame(std::string_view header_and_data) {
    return Frame("\"ADM-CID\"0002" + std::string(header_and_data));
}

struct Decode_Case {
    std::string Name;
    std::string Input;
    uint8_t Aes_Mode;
    Decoded Expected;
};

std::vector<Decode_Case> Cases() {
    const std::string megabyte(1 << 20, 'x');
    std::string with_zero_in_message = Link_Test;
    with_zero_in_message[20] = '\0';
    const std::string star_null = Encrypted("*NULL", "0003R1L1#1234", "]", 128);
    std::string bad_pair = star_null;
    bad_pair[bad_pair.size() - 5] = 'G';
    std::string lower_pair = star_null;
    for (size_t i = star_null.find('[') + 1; i < lower_pair.size(); ++i)
        lower_pair[i] = char(std::tolower(lower_pair[i]));
    const Decoded star_null_decoded{Answer_Star_ACK, 3, "1", "1", "1234", "NULL"};
    const Decoded refused_event{Answer_DUH, 2, "1", "1", "1234"};

    return {
        // The two example frames, byte for byte.
        {"LinkTest", Link_Test, 0, Link_Decoded},
        {"Event", Event, 0, Event_Decoded},
        {"EventBuiltByTheHelperIsTheExample", Event_Frame("R1L1#1234" + Event_Block), 0,
         Event_Decoded},

        // Where the frame is in the read.
        {"BytesBeforeTheLineFeedAreSkipped", "tail of an earlier frame\r" + Link_Test, 0,
         Link_Decoded},
        {"TwoFramesInOneReadYieldTheFirst", Link_Test + Event, 0, Link_Decoded},
        {"SplitFrameFirstPart", Link_Test.substr(0, 14), 0, {}},
        {"SplitFrameSecondPart", Link_Test.substr(14), 0, {}},
        {"NoLineFeed", "ADM-CID", 0, {}},
        {"Empty", "", 0, {}},
        {"ZeroByteBeforeTheLineFeed", std::string("ab\0", 3) + Link_Test, 0, {}},
        {"ZeroByteInsideTheMessage", with_zero_in_message, 0, {}},
        {"ZeroByteAndMoreAfterTheFrame", Link_Test + std::string("\0\n\"", 3), 0, Link_Decoded},
        {"NothingAfterTheLineFeed", "\n", 0, {}},
        {"MegabyteBeforeTheFrame", megabyte + Link_Test, 0, Link_Decoded},
        {"MegabyteAfterTheFrame", Link_Test + megabyte, 0, Link_Decoded},
        {"MegabyteWithoutLineFeed", megabyte, 0, {}},

        // CRC and length fields.
        {"LowerCaseCrc", "\ne25e0015\"NULL\"0001R1L1#1234[]\r", 0, {}},
        {"CrcFieldNotHex", "\nE25G0015\"NULL\"0001R1L1#1234[]\r", 0, {}},
        {"LengthFieldNotHex", "\nE25E001Z\"NULL\"0001R1L1#1234[]\r", 0, {}},
        {"CrcMismatch", "\nE25F0015\"NULL\"0001R1L1#1234[]\r", 0, {}},
        {"LengthOneTooSmall", Frame("\"NULL\"0001R1L1#1234[]", -1), 0, {}},
        {"LengthOneTooLarge", Frame("\"NULL\"0001R1L1#1234[]", +1), 0, {}},
        {"LengthPastTheEnd", "\nE25EFFFF\"NULL\"0001R1L1#1234[]\r", 0, {}},
        {"NoCarriageReturn", Link_Test.substr(0, Link_Test.size() - 1), 0, {}},
        {"NoQuote", "\nE25E0015NULL0001R1L1#1234[]\r", 0, {}},

        // Token and sequence number.
        {"UnknownToken", Frame("\"SIA-DCS\"0001R1L1#1234[]"), 0, {Answer_DUH}},
        {"TokenWithoutClosingQuote", Frame("\"NULL0001R1L1#1234[]"), 0, {Answer_DUH}},
        {"SequenceWithLetter", Frame("\"NULL\"00A1R1L1#1234[]"), 0, {Answer_DUH}},
        {"SequenceTooShort", Frame("\"NULL\"001"), 0, {Answer_DUH}},
        {"Sequence9999", Frame("\"NULL\"9999R1L1#1234[]"), 0,
         With(Link_Decoded, [](Decoded& d) { d.Sequence = 9999; })},

        // Header fields.
        {"HeaderWithoutDataBlock",
         Frame("\"NULL\"0001R1L1#1234"),
         0,
         {Answer_None, 1, "1", "1", "1234"}},
        {"HeaderFieldsRunOn", Frame("\"NULL\"0001R1L0A0#1234[]"), 0,
         With(Link_Decoded, [](Decoded& d) { d.Line = "0A0"; })},
        {"HeaderFieldsInAnyOrderAndMissing",
         Frame("\"NULL\"0001#ABCL12[]"),
         0,
         {Answer_ACK, 1, "", "12", "ABC", "NULL"}},
        {"HeaderFieldLettersTogether",
         Frame("\"NULL\"0001#12R34[]"),
         0,
         {Answer_ACK, 1, "34", "", "12", "NULL"}},
        {"HeaderFieldDigitsBeyondTheMaximum",
         Frame("\"NULL\"0001R12345678L1#0123456789ABCDEF01[]"),
         0,
         {Answer_ACK, 1, "123456", "1", "0123456789ABCDEF", "NULL"}},
        {"LowerCaseHeaderDigitsAreNotCopied",
         Frame("\"NULL\"0001R1aL1#12ab[]"),
         0,
         {Answer_ACK, 1, "1", "1", "12", "NULL"}},

        // Contact ID data block.
        {"AccountPrefixAccepted", Event_Frame("R1L1#123" + Event_Block), 0,
         With(Event_Decoded, [](Decoded& d) { d.Account = "123"; })},
        {"LongerHeaderAccountRefused",
         Event_Frame("R1L1#12345" + Event_Block),
         0,
         {Answer_DUH, 2, "1", "1", "12345"}},
        {"DifferentAccountRefused",
         Event_Frame("R1L1#1235" + Event_Block),
         0,
         {Answer_DUH, 2, "1", "1", "1235"}},
        {"EmptyHeaderAccountAcceptsAny", Event_Frame("R1L1" + Event_Block), 0,
         With(Event_Decoded, [](Decoded& d) { d.Account = ""; })},
        {"DataBlockWithoutHash", Event_Frame("R1L1#1234[1234|1130 01 015]"), 0, Event_Decoded},
        {"ThreeHexDigits", Event_Frame("R1L1#1234[#1234|113 01 015]"), 0, refused_event},
        {"SpaceWhereTheBracketBelongs", Event_Frame("R1L1#1234[#1234|1130 01 015 "), 0,
         With(refused_event, [](Decoded& d) { d.Qualifier_Event = "1130"; })},
        {"SecondSpaceMissing", Event_Frame("R1L1#1234[#1234|1130 01-015]"), 0,
         With(refused_event, [](Decoded& d) { d.Qualifier_Event = "1130"; })},
        {"ZoneStartingWithASpace", Event_Frame("R1L1#1234[#1234|1130 01  15]"), 0,
         With(Event_Decoded, [](Decoded& d) { d.Zone_User = ""; })},
        {"GroupCutAtTheFirstNonHex", Event_Frame("R1L1#1234[#1234|1130 0x 015]"), 0,
         With(Event_Decoded, [](Decoded& d) { d.Group_Partition = "0"; })},
        {"AccountOnlyDataBlock", Event_Frame("R1L1#1234[#1234]"), 0,
         With(Event_Decoded,
              [](Decoded& d) { d.Qualifier_Event = d.Group_Partition = d.Zone_User = ""; })},
        {"EventCutShortAtTheEnd", Event_Frame("R1L1#1234[#1234|1130"), 0,
         With(refused_event, [](Decoded& d) { d.Qualifier_Event = "1130"; })},

        // Timestamp.
        {"Timestamp", Event_Frame("R1L1#1234" + Event_Block + Timestamp), 0,
         With(Event_Decoded, [](Decoded& d) { d.Time = dc09_test::Noon_2_January_2024; })},
        {"TimestampHour23", Event_Frame("R1L1#1234" + Event_Block + "_23:59:59,12-31-2023"), 0,
         With(Event_Decoded, [](Decoded& d) { d.Time = 1704067199; })},
        {"TimestampHour24Ignored", Event_Frame("R1L1#1234" + Event_Block + "_24:00:00,01-02-2024"),
         0, Event_Decoded},
        {"TimestampYearNotDecimalIgnored",
         Event_Frame("R1L1#1234" + Event_Block + "_12:00:00,01-02-20A4"), 0, Event_Decoded},
        {"TimestampSeparatorWrongIgnored",
         Event_Frame("R1L1#1234" + Event_Block + "_12:00:00-01-02-2024"), 0, Event_Decoded},
        {"TimestampCutShortIgnored", Event_Frame("R1L1#1234" + Event_Block + "_12:00:00,01-02-20"),
         0, Event_Decoded},
        {"TimestampBeyond2038IsNotTruncated",
         Event_Frame("R1L1#1234" + Event_Block + "_00:00:00,01-01-2100"), 0,
         With(Event_Decoded, [](Decoded& d) { d.Time = 4102444800; })},
        {"TimestampEndsTheText", Event_Frame("R1L1#1234" + Event_Block + Timestamp + "[Q99]"), 0,
         With(Event_Decoded, [](Decoded& d) { d.Time = dc09_test::Noon_2_January_2024; })},
        {"LinkTestWithTimestamp", Frame("\"NULL\"0001R1L1#1234[]" + Timestamp), 0,
         With(Link_Decoded, [](Decoded& d) { d.Time = dc09_test::Noon_2_January_2024; })},

        // Extended data.
        {"ExtendedDataQAndB",
         Event_Frame("R1L1#1234" + Event_Block + "[Q87][B192.168.1.20]" + Timestamp), 0,
         With(Event_Decoded,
              [](Decoded& d) {
                  d.Extended = "[Q87][B192.168.1.20]";
                  d.Time = dc09_test::Noon_2_January_2024;
              })},
        {"ExtendedDataOver64Characters",
         Event_Frame("R1L1#1234" + Event_Block + "[X" + std::string(100, 'y') + "]" + Timestamp), 0,
         With(Event_Decoded,
              [](Decoded& d) {
                  d.Extended = "[X" + std::string(62, 'y');
                  d.Time = dc09_test::Noon_2_January_2024;
              })},
        {"ExtendedDataOfALinkTest", Frame("\"NULL\"0001R1L1#1234[][Q12]"), 0,
         With(Link_Decoded, [](Decoded& d) { d.Extended = "[Q12]"; })},

        // Encrypted frames.
        {"EncryptedLinkTest128", Frame(star_null), 1, star_null_decoded},
        {"EncryptedEvent192",
         Frame(Encrypted("*ADM-CID", "0002R1L1#1234", "#1234|1130 01 015]" + Timestamp, 192)), 2,
         With(Event_Decoded,
              [](Decoded& d) {
                  d.Answer = Answer_Star_ACK;
                  d.Time = dc09_test::Noon_2_January_2024;
              })},
        {"EncryptedEvent256",
         Frame(Encrypted("*ADM-CID", "0002R1L1#1234", "#1234|1130 01 015][Q87]", 256)), 3,
         With(Event_Decoded,
              [](Decoded& d) {
                  d.Answer = Answer_Star_ACK;
                  d.Extended = "[Q87]";
              })},
        {"EncryptedWithAesOff", Frame(star_null), 0, {Answer_DUH, 3, "1", "1", "1234"}},
        {"EncryptedWithWrongKeySize", Frame(star_null), 3, {Answer_DUH, 3, "1", "1", "1234"}},
        {"EncryptedWithAnotherWrongKeySize",
         Frame(Encrypted("*ADM-CID", "0002R1L1#1234", "#1234|1130 01 015]", 256)), 1,
         refused_event},
        {"EncryptedOddHexLength", Frame(star_null + "7"), 1, star_null_decoded},
        {"EncryptedBadHexPairRefused", Frame(bad_pair), 1, {Answer_DUH, 3, "1", "1", "1234"}},
        {"EncryptedLowerCaseHexRefused", Frame(lower_pair), 1, {Answer_DUH, 3, "1", "1", "1234"}},
        {"EncryptedBytesAfterTheLastBlockStayAsTheyAre", Frame(star_null + "5B5139"), 1,
         With(star_null_decoded, [](Decoded& d) { d.Extended = "[Q9"; })},
        {"EncryptedEmptyDataBlock",
         Frame("\"*NULL\"0003R1L1#1234["),
         1,
         {Answer_DUH, 3, "1", "1", "1234"}},
        {"EncryptedClearTextRefused",
         Frame("\"*NULL\"0003R1L1#1234[]"),
         1,
         {Answer_DUH, 3, "1", "1", "1234"}},
    };
}

class Decoder : public testing::TestWithParam<Decode_Case> {
  protected:
    // Timestamps are local time; the table's values are for UTC.
    static void SetUpTestSuite() {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

TEST_P(Decoder, Decodes) {
    const Decode_Case& c = GetParam();
    EXPECT_EQ(Decode(c.Input, c.Aes_Mode), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, Decoder, testing::ValuesIn(Cases()),
                         [](const auto& instance) { return instance.param.Name; });

TEST(DecoderText, TheCarriageReturnBecomesTheEndOfTheText) {
    std::vector<uint8_t> text(Link_Test.begin(), Link_Test.end());
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence;
    ASSERT_EQ(Decode_DC9_Frame(text, record, extended, sequence, 0, Key.data()), Answer_ACK);
    EXPECT_EQ(text.back(), 0);
}

TEST(DecoderText, CharTextOfAFrameFollowedByItsZeroByte) {
    std::string text = Event; // std::string keeps a zero byte after its characters
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence;
    EXPECT_EQ(Decode_DC9_Frame({reinterpret_cast<uint8_t*>(text.data()), text.size() + 1}, record,
                               extended, sequence, 0, Key.data()),
              Answer_ACK);
    EXPECT_STREQ(record.Zone_User, "015");
}

// The timestamp is converted as local time with daylight saving time switched off.
TEST(DecoderTimestamp, IsLocalStandardTime) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    const Decoded winter =
        Decode(Event_Frame("R1L1#1234" + Event_Block + "_12:00:00,01-02-2024"), 0);
    const Decoded summer =
        Decode(Event_Frame("R1L1#1234" + Event_Block + "_12:00:00,07-01-2024"), 0);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(winter.Time, 1704193200); // 11:00 UTC
    EXPECT_EQ(summer.Time, 1719831600); // 11:00 UTC, one hour from standard time, not two
}

} // namespace
