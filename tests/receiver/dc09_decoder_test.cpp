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
    std::vector<std::string> SIA; // each event as "function code,area,number": "NBA,1,15"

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
        << d.Time << ", extended \"" << d.Extended << "\", SIA";
    for (const std::string& event : d.SIA)
        *os << " " << event;
    *os << "}";
}

template <size_t N> std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The bytes exactly, with no zero byte after them: the decoder must stop at their end.
// "SIA-DCS" frames are accepted unless refuse_sia.
Decoded Decode(const std::string& input, uint8_t aes_mode, bool refuse_sia = false) {
    std::vector<uint8_t> text(input.begin(), input.end());
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence = -1;
    SIA_Events events;
    events.Count = 99; // set by the decoder
    Decoded d;
    d.Answer = Decode_DC9_Frame(text, record, extended, sequence, aes_mode, Key.data(),
                                refuse_sia ? nullptr : &events);
    if (!refuse_sia) {
        EXPECT_LE(events.Count, SIA_Max_Events);
        for (size_t k = 0; k < events.Count && k < SIA_Max_Events; ++k) {
            const SIA_Event& e = events.Event[k];
            d.SIA.push_back(std::string(1, e.Function) + std::string(e.Code) + "," +
                            std::string(e.Area) + "," + std::string(e.Number));
        }
    }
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
    EXPECT_EQ(record.Event_Format, Event_Format_Contact_ID) << "SIA events are made into records "
                                                               "by the intake";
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

// A "SIA-DCS" frame with sequence 3 and the header of the example frames.
std::string SIA_Frame(std::string_view data_block) {
    return Frame("\"SIA-DCS\"0003R1L1#1234[" + std::string(data_block));
}

const Decoded SIA_Refused{Answer_DUH, 3, "1", "1", "1234"};

Decoded SIA_Accepted(std::vector<std::string> events, DC9_Answer answer = Answer_ACK) {
    Decoded d{answer, 3, "1", "1", "1234"};
    d.SIA = std::move(events);
    return d;
}

// Whether a case is decoded with "SIA-DCS" accepted, refused (the receiver's setting), or both
// ways with the same result (every frame that is not "SIA-DCS").
enum class SIA_Tokens { Either, Accepted, Refused };

struct Decode_Case {
    std::string Name;
    std::string Input;
    uint8_t Aes_Mode;
    Decoded Expected;
    SIA_Tokens SIA = SIA_Tokens::Either;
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
    std::string most_codes = "N";
    std::vector<std::string> most_events;
    for (size_t k = 1; k <= SIA_Max_Events; ++k) {
        most_codes += "BA" + std::to_string(k) + "/";
        most_events.push_back("NBA,," + std::to_string(k));
    }
    most_codes.pop_back();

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
        {"UnknownToken", Frame("\"SIA-DCS\"0001R1L1#1234[]"), 0, {Answer_DUH}, SIA_Tokens::Refused},
        {"UnknownTokenWhileSiaIsAccepted", Frame("\"SIA-DCX\"0001R1L1#1234[]"), 0, {Answer_DUH}},
        {"EncryptedSiaRefusedAtItsToken",
         Frame(Encrypted("*SIA-DCS", "0003R1L1#1234", "#1234|Nri1/BA15]", 128)),
         1,
         {Answer_DUH},
         SIA_Tokens::Refused},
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

        // SIA DC-03 data ("SIA-DCS"): the header, account, extended data and timestamp rules of
        // "ADM-CID"; one event per code, or "DUH" for data that is not well formed.
        {"SiaOneCode", SIA_Frame("#1234|Nri1/BA15]"), 0, SIA_Accepted({"NBA,1,15"}),
         SIA_Tokens::Accepted},
        {"SiaSeveralCodes", SIA_Frame("#1234|Nri1/BA15/BA16/ri2/FA3]"), 0,
         SIA_Accepted({"NBA,1,15", "NBA,1,16", "NFA,2,3"}), SIA_Tokens::Accepted},
        {"SiaWithoutArea", SIA_Frame("#1234|NBA15]"), 0, SIA_Accepted({"NBA,,15"}),
         SIA_Tokens::Accepted},
        {"SiaWithUser", SIA_Frame("#1234|Nri1id12/CL]"), 0, SIA_Accepted({"NCL,1,12"}),
         SIA_Tokens::Accepted},
        {"SiaZonesOfZeroToFourDigits", SIA_Frame("#1234|NBA/BA1/BA12/BA123/BA0015]"), 0,
         SIA_Accepted({"NBA,,", "NBA,,1", "NBA,,12", "NBA,,123", "NBA,,0015"}),
         SIA_Tokens::Accepted},
        {"SiaDataBlockWithoutHash", SIA_Frame("1234|OBA15]"), 0, SIA_Accepted({"OBA,,15"}),
         SIA_Tokens::Accepted},
        {"SiaEmptyHeaderAccountAcceptsAny", Frame("\"SIA-DCS\"0003R1L1[#1234|NBA15]"), 0,
         With(SIA_Accepted({"NBA,,15"}), [](Decoded& d) { d.Account = ""; }), SIA_Tokens::Accepted},
        {"SiaExtendedDataAndTimestamp", SIA_Frame("#1234|NBA15][Q87][B10.0.0.7]" + Timestamp), 0,
         With(SIA_Accepted({"NBA,,15"}),
              [](Decoded& d) {
                  d.Extended = "[Q87][B10.0.0.7]";
                  d.Time = dc09_test::Noon_2_January_2024;
              }),
         SIA_Tokens::Accepted},
        {"SiaMostCodes", SIA_Frame("#1234|" + most_codes + "]"), 0, SIA_Accepted(most_events),
         SIA_Tokens::Accepted},
        {"SiaOneCodeTooMany", SIA_Frame("#1234|" + most_codes + "/BA99]"), 0, SIA_Refused,
         SIA_Tokens::Accepted},
        {"SiaZoneOfFiveDigits", SIA_Frame("#1234|NBA12345]"), 0, SIA_Refused, SIA_Tokens::Accepted},
        {"SiaMalformedBlock", SIA_Frame("#1234|Nri1/ba15]"), 0, SIA_Refused, SIA_Tokens::Accepted},
        {"SiaUnknownFunction", SIA_Frame("#1234|XBA15]"), 0, SIA_Refused, SIA_Tokens::Accepted},
        {"SiaEmptyData", SIA_Frame("#1234|]"), 0, SIA_Refused, SIA_Tokens::Accepted},
        {"SiaAccountOnly", SIA_Frame("#1234]"), 0, SIA_Refused, SIA_Tokens::Accepted},
        {"SiaWithoutClosingBracket", SIA_Frame("#1234|NBA15"), 0, SIA_Refused,
         SIA_Tokens::Accepted},
        {"SiaBarOnlyInExtendedData", SIA_Frame("#1234][X|NBA15]"), 0, SIA_Refused,
         SIA_Tokens::Accepted},
        {"SiaDifferentAccount", SIA_Frame("#1235|NBA15]"), 0, SIA_Refused, SIA_Tokens::Accepted},
        {"SiaClearFrameDecodesWithEncryptionOn", SIA_Frame("#1234|NBA15]"), 3,
         SIA_Accepted({"NBA,,15"}), SIA_Tokens::Accepted},
        {"SiaEncrypted128", Frame(Encrypted("*SIA-DCS", "0003R1L1#1234", "#1234|Nri1/BA15]", 128)),
         1, SIA_Accepted({"NBA,1,15"}, Answer_Star_ACK), SIA_Tokens::Accepted},
        {"SiaEncrypted192",
         Frame(Encrypted("*SIA-DCS", "0003R1L1#1234", "#1234|Nri1/BA15/BA0016]" + Timestamp, 192)),
         2,
         With(SIA_Accepted({"NBA,1,15", "NBA,1,0016"}, Answer_Star_ACK),
              [](Decoded& d) { d.Time = dc09_test::Noon_2_January_2024; }),
         SIA_Tokens::Accepted},
        {"SiaEncrypted256",
         Frame(Encrypted("*SIA-DCS", "0003R1L1#1234", "#1234|Nid7/CL][Q55]", 256)), 3,
         With(SIA_Accepted({"NCL,,7"}, Answer_Star_ACK), [](Decoded& d) { d.Extended = "[Q55]"; }),
         SIA_Tokens::Accepted},
        {"SiaEncryptedMalformed",
         Frame(Encrypted("*SIA-DCS", "0003R1L1#1234", "#1234|NBA1//BA2]", 256)), 3, SIA_Refused,
         SIA_Tokens::Accepted},
        {"SiaEncryptedWithTheWrongKeySize",
         Frame(Encrypted("*SIA-DCS", "0003R1L1#1234", "#1234|Nri1/BA15]", 128)), 2, SIA_Refused,
         SIA_Tokens::Accepted},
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
    if (c.SIA != SIA_Tokens::Refused) {
        EXPECT_EQ(Decode(c.Input, c.Aes_Mode), c.Expected) << "SIA-DCS accepted";
    }
    if (c.SIA != SIA_Tokens::Accepted) {
        EXPECT_EQ(Decode(c.Input, c.Aes_Mode, true), c.Expected) << "SIA-DCS refused";
    }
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
