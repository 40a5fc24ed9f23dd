#include "receiver/core/dc09_decoder.h"
#include "store/core/account_keys.h"

#include "dc09_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <optional>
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
// "SIA-DCS" frames are accepted unless refuse_sia. The receiver's clock reads the time of the
// table's timestamps.
Decoded Decode(const std::string& input, uint8_t aes_mode, bool refuse_sia = false,
               int64_t now_utc = dc09_test::Noon_2_January_2024) {
    std::vector<uint8_t> text(input.begin(), input.end());
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence = -1;
    SIA_Events events;
    events.Count = 99; // set by the decoder
    Decoded d;
    d.Answer = Decode_DC9_Frame(text, record, extended, sequence, aes_mode, Key.data(), now_utc,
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
    const std::string star_null = Encrypted("*NULL", "0003R1L1#1234", "]" + Timestamp, 128);
    std::string bad_pair = star_null;
    bad_pair[bad_pair.size() - 5] = 'G';
    std::string lower_pair = star_null;
    for (size_t i = star_null.find('[') + 1; i < lower_pair.size(); ++i)
        lower_pair[i] = char(std::tolower(lower_pair[i]));
    const Decoded star_null_decoded =
        With({Answer_Star_ACK, 3, "1", "1", "1234", "NULL"},
             [](Decoded& d) { d.Time = dc09_test::Noon_2_January_2024; });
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
        {"LongerHeaderAccountRoutes", Event_Frame("R1L1#12345" + Event_Block), 0,
         With(Event_Decoded, [](Decoded& d) { d.Account = "12345"; })},
        {"DifferentHeaderAccountRoutes", Event_Frame("R1L1#1235" + Event_Block), 0,
         With(Event_Decoded, [](Decoded& d) { d.Account = "1235"; })},
        {"DataBlockWithoutAccount", Event_Frame("R1L1#1234[|1130 01 015]"), 0, Event_Decoded},
        {"EmptyLineFieldAndOneCharacterAccount",
         Frame("\"ADM-CID\"0002R1L#1[#1|1130 01 015]"),
         0,
         {Answer_ACK, 2, "1", "", "1", "1130", "01", "015"}},
        {"EventCodeOutsideAnyTable", Event_Frame("R1L1#1234[#1234|1FFF 99 999]"), 0,
         With(Event_Decoded,
              [](Decoded& d) {
                  d.Qualifier_Event = "1FFF";
                  d.Group_Partition = "99";
                  d.Zone_User = "999";
              })},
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
        {"ExtendedDataOfAnyLetter",
         Event_Frame("R1L1#1234" + Event_Block + "[Vhttp://10.0.0.1/img_01.jpg][S1][M2][X3][Y4]" +
                     Timestamp),
         0,
         With(Event_Decoded,
              [](Decoded& d) {
                  d.Extended = "[Vhttp://10.0.0.1/img_01.jpg][S1][M2][X3][Y4]";
                  d.Time = dc09_test::Noon_2_January_2024;
              })},
        {"ExtendedDataPhotoLinkCutAt64",
         Event_Frame("R1L1#1234" + Event_Block + "[V" + std::string(70, '_') + "]" + Timestamp), 0,
         With(Event_Decoded,
              [](Decoded& d) {
                  d.Extended = "[V" + std::string(62, '_');
                  d.Time = dc09_test::Noon_2_January_2024;
              })},
        {"ExtendedDataUnclosedEndsAtTheTimestamp",
         Event_Frame("R1L1#1234" + Event_Block + "[Q87" + Timestamp), 0,
         With(Event_Decoded,
              [](Decoded& d) {
                  d.Extended = "[Q87";
                  d.Time = dc09_test::Noon_2_January_2024;
              })},
        {"ExtendedDataTimestampBetweenBlocks",
         Event_Frame("R1L1#1234" + Event_Block + "[Q87]" + Timestamp + "[X_1]"), 0,
         With(Event_Decoded,
              [](Decoded& d) {
                  d.Extended = "[Q87]";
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
         Frame(Encrypted("*ADM-CID", "0002R1L1#1234", "#1234|1130 01 015][Q87]" + Timestamp, 256)),
         3,
         With(Event_Decoded,
              [](Decoded& d) {
                  d.Answer = Answer_Star_ACK;
                  d.Extended = "[Q87]";
                  d.Time = dc09_test::Noon_2_January_2024;
              })},
        {"EncryptedWithAesOff", Frame(star_null), 0, {Answer_DUH, 3, "1", "1", "1234"}},
        {"EncryptedWithWrongKeySize", Frame(star_null), 3, {Answer_DUH, 3, "1", "1", "1234"}},
        {"EncryptedWithAnotherWrongKeySize",
         Frame(Encrypted("*ADM-CID", "0002R1L1#1234", "#1234|1130 01 015]", 256)), 1,
         refused_event},
        {"EncryptedOddHexLengthRefused",
         Frame(star_null + "7"),
         1,
         {Answer_DUH, 3, "1", "1", "1234"}},
        {"EncryptedBadHexPairRefused", Frame(bad_pair), 1, {Answer_DUH, 3, "1", "1", "1234"}},
        {"EncryptedLowerCaseHexAccepted", Frame(lower_pair), 1, star_null_decoded},
        {"EncryptedBytesAfterTheLastBlockRefused",
         Frame(star_null + "5B5139"),
         1,
         {Answer_DUH, 3, "1", "1", "1234"}},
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
        {"SiaDifferentAccountHeaderRoutes", SIA_Frame("#1235|NBA15]"), 0,
         SIA_Accepted({"NBA,,15"}), SIA_Tokens::Accepted},
        {"SiaWithoutAccountAreaZero", SIA_Frame("|Nri0/JC12]"), 0, SIA_Accepted({"NJC,0,12"}),
         SIA_Tokens::Accepted},
        {"SiaText", SIA_Frame("#1234|Nri1/BA15^Front  door 1.2, rear/left^]"), 0,
         SIA_Accepted({"NBA,1,15"}), SIA_Tokens::Accepted},
        {"SiaCodeOutsideAnyTable", SIA_Frame("#1234|NZZ9999]"), 0, SIA_Accepted({"NZZ,,9999"}),
         SIA_Tokens::Accepted},
        {"SiaEmptyLineFieldAndOneCharacterAccount", Frame("\"SIA-DCS\"0003R1L#7[#7|NBA1]"), 0,
         With(SIA_Accepted({"NBA,,1"}),
              [](Decoded& d) {
                  d.Line = "";
                  d.Account = "7";
              }),
         SIA_Tokens::Accepted},
        {"SiaEncryptedWithoutAccountWithText",
         Frame(Encrypted("*SIA-DCS", "0003R1L1#1234", "|Nri0/JC12^a  b.c^][V1_2]" + Timestamp,
                         128)),
         1,
         With(SIA_Accepted({"NJC,0,12"}, Answer_Star_ACK),
              [](Decoded& d) {
                  d.Extended = "[V1_2]";
                  d.Time = dc09_test::Noon_2_January_2024;
              }),
         SIA_Tokens::Accepted},
        {"EncryptedEventOfAnotherAccount",
         Frame(Encrypted("*ADM-CID", "0002R1L1#1234", "#9999|1130 01 015]" + Timestamp, 128)), 1,
         With(Event_Decoded,
              [](Decoded& d) {
                  d.Answer = Answer_Star_ACK;
                  d.Time = dc09_test::Noon_2_January_2024;
              })},
        {"SiaClearFrameDecodesWithEncryptionOn", SIA_Frame("#1234|NBA15]"), 3,
         SIA_Accepted({"NBA,,15"}), SIA_Tokens::Accepted},
        {"SiaEncrypted128",
         Frame(Encrypted("*SIA-DCS", "0003R1L1#1234", "#1234|Nri1/BA15]" + Timestamp, 128)), 1,
         With(SIA_Accepted({"NBA,1,15"}, Answer_Star_ACK),
              [](Decoded& d) { d.Time = dc09_test::Noon_2_January_2024; }),
         SIA_Tokens::Accepted},
        {"SiaEncrypted192",
         Frame(Encrypted("*SIA-DCS", "0003R1L1#1234", "#1234|Nri1/BA15/BA0016]" + Timestamp, 192)),
         2,
         With(SIA_Accepted({"NBA,1,15", "NBA,1,0016"}, Answer_Star_ACK),
              [](Decoded& d) { d.Time = dc09_test::Noon_2_January_2024; }),
         SIA_Tokens::Accepted},
        {"SiaEncrypted256",
         Frame(Encrypted("*SIA-DCS", "0003R1L1#1234", "#1234|Nid7/CL][Q55]" + Timestamp, 256)), 3,
         With(SIA_Accepted({"NCL,,7"}, Answer_Star_ACK),
              [](Decoded& d) {
                  d.Extended = "[Q55]";
                  d.Time = dc09_test::Noon_2_January_2024;
              }),
         SIA_Tokens::Accepted},
        {"SiaEncryptedAnHourOldHasNoEvents",
         Frame(Encrypted("*SIA-DCS", "0003R1L1#1234", "#1234|Nri1/BA15]_11:00:00,01-02-2024", 128)),
         1,
         With({Answer_NAK, 3, "1", "1", "1234"},
              [](Decoded& d) { d.Time = dc09_test::Noon_2_January_2024 - 3600; }),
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
    ASSERT_EQ(Decode_DC9_Frame(text, record, extended, sequence, 0, Key.data(), 0), Answer_ACK);
    EXPECT_EQ(text.back(), 0);
}

TEST(DecoderText, CharTextOfAFrameFollowedByItsZeroByte) {
    std::string text = Event; // std::string keeps a zero byte after its characters
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence;
    EXPECT_EQ(Decode_DC9_Frame({reinterpret_cast<uint8_t*>(text.data()), text.size() + 1}, record,
                               extended, sequence, 0, Key.data(), 0),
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

// Encrypted frames: the cipher text, its shape once deciphered and the time it carries, each
// with the global key and with the account's own key.

// Whose key the frame is enciphered and deciphered with.
enum class Key_Holder { Global, Account };

const char* Name_Of(Key_Holder holder) {
    return holder == Key_Holder::Global ? "GlobalKey" : "AccountKey";
}

// The account's own key differs from the global one, and so does its size.
const std::array<uint8_t, 32> Account_Key = [] {
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(0x3C + i * 11);
    return key;
}();

// "<case>_<key holder>", the name of a case of the tables run with both key holders.
template <typename Case>
std::string Case_And_Holder(const testing::TestParamInfo<std::tuple<Case, Key_Holder>>& instance) {
    return std::string(std::get<0>(instance.param).Name) + "_" +
           Name_Of(std::get<1>(instance.param));
}

struct Keyed_Result {
    DC9_Answer Answer;
    std::optional<int64_t> Frame_UTC;
    int64_t Time_Received;
};

// Decoded by the receiver's intake path: AES-256 global key, and account 1234 with an AES-128
// key of its own when holder is Account.
Keyed_Result Decode_Keyed(const std::string& input, Key_Holder holder, int64_t now_utc) {
    std::vector<uint8_t> text(input.begin(), input.end());
    Account_Keys keys;
    if (holder == Key_Holder::Account) {
        EXPECT_TRUE(keys.Set("1234", 1, Account_Key.data()));
    }
    DC9_Key key{3, Key.data()};
    AES_Contexts ciphers;
    DC9_Clock clock{now_utc, std::nullopt};
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence = 0;
    SIA_Events events;
    const DC9_Answer answer =
        Decode_DC9_Frame(text, record, extended, sequence, key, &keys, ciphers, clock, &events);
    return {answer, clock.Frame_UTC, record.Time_Received};
}

// The cipher text of plain (filled up to whole blocks with "P" pad characters in front) under the
// holder's key, as upper-case hex digits.
std::string Cipher_Hex(std::string plain, Key_Holder holder) {
    plain.insert(0, (16 - plain.size() % 16) % 16, 'P');
    const bool account = holder == Key_Holder::Account;
    AES_CBC_Encrypt(reinterpret_cast<uint8_t*>(plain.data()), plain.size() / 16,
                    account ? Account_Key.data() : Key.data(), account ? 128 : 256);
    return dc09_test::Hex(plain);
}

std::string Keyed_Frame(std::string_view token, std::string_view cipher_hex) {
    return Frame("\"" + std::string(token) + "\"0005R1L1#1234[" + std::string(cipher_hex));
}

constexpr int64_t Noon = dc09_test::Noon_2_January_2024;

// Two and a half blocks of event, pad in front: three blocks of cipher text.
const std::string Event_Plain = "|#1234|1130 01 015][Q87]" + Timestamp;

struct Cipher_Text_Case {
    const char* Name;
    std::string (*Make)(const std::string& hex); // from the frame's whole cipher text
    DC9_Answer Expected;
};

std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const Cipher_Text_Case Cipher_Text_Cases[] = {
    {"NoByte", [](const std::string&) { return std::string(); }, Answer_DUH},
    {"TwoBytes", [](const std::string& hex) { return hex.substr(0, 4); }, Answer_DUH},
    {"FifteenBytes", [](const std::string& hex) { return hex.substr(0, 30); }, Answer_DUH},
    {"OneBlockAndThreeBytes", [](const std::string& hex) { return hex.substr(0, 38); }, Answer_DUH},
    {"ThirtyOneBytes", [](const std::string& hex) { return hex.substr(0, 62); }, Answer_DUH},
    // Whole blocks still, but the last one held the timestamp's end: no timestamp.
    {"OneBlockShort", [](const std::string& hex) { return hex.substr(0, hex.size() - 32); },
     Answer_NAK},
    {"OddDigitCount", [](const std::string& hex) { return hex + "A"; }, Answer_DUH},
    {"ThreeBytesAfterTheBlocks", [](const std::string& hex) { return hex + "5B5139"; }, Answer_DUH},
    {"NonHexDigit", [](const std::string& hex) { return hex.substr(0, 40) + "G" + hex.substr(41); },
     Answer_DUH},
    {"SpaceInside", [](const std::string& hex) { return hex.substr(0, 40) + " " + hex.substr(41); },
     Answer_DUH},
    {"ClearTextAfterTheBlocks", [](const std::string& hex) { return hex + "]" + Timestamp; },
     Answer_DUH},
    {"WholeBlocks", [](const std::string& hex) { return hex; }, Answer_Star_ACK},
    {"LowerCase", [](const std::string& hex) { return Lower(hex); }, Answer_Star_ACK},
    {"MixedCase", [](const std::string& hex) { return Lower(hex.substr(0, 33)) + hex.substr(33); },
     Answer_Star_ACK},
};

class Cipher_Text : public testing::TestWithParam<std::tuple<Cipher_Text_Case, Key_Holder>> {};

TEST_P(Cipher_Text, MustBeWholeBlocksOfHexDigits) {
    const auto& [c, holder] = GetParam();
    const std::string hex = Cipher_Hex(Event_Plain, holder);
    ASSERT_EQ(hex.size(), 96u);
    EXPECT_EQ(Decode_Keyed(Keyed_Frame("*ADM-CID", c.Make(hex)), holder, Noon).Answer, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Cipher_Text,
                         testing::Combine(testing::ValuesIn(Cipher_Text_Cases),
                                          testing::Values(Key_Holder::Global, Key_Holder::Account)),
                         Case_And_Holder<Cipher_Text_Case>);

struct Shape_Case {
    const char* Name;
    const char* Token;
    std::string Plain; // deciphered text, "P" pad characters put in front up to whole blocks
    DC9_Answer Expected;
};

const Shape_Case Shape_Cases[] = {
    {"LinkTest", "*NULL", "|]" + Timestamp, Answer_Star_ACK},
    {"LinkTestPadThenBracket", "*NULL", "]" + Timestamp, Answer_Star_ACK},
    {"LinkTestWithAccount", "*NULL", "|#1234]" + Timestamp, Answer_Star_ACK},
    {"LinkTestWithAccountWithoutHash", "*NULL", "|1234]" + Timestamp, Answer_Star_ACK},
    {"LinkTestWithExtendedData", "*NULL", "|][Q55]" + Timestamp, Answer_Star_ACK},
    {"LinkTestWithAnotherAccount", "*NULL", "|#9999]" + Timestamp, Answer_DUH},
    {"LinkTestWithPartOfTheAccount", "*NULL", "|#12]" + Timestamp, Answer_DUH},
    {"LinkTestWithText", "*NULL", "|hello]" + Timestamp, Answer_DUH},
    {"LinkTestBracketInThePad", "*NULL", "ab[cd|]" + Timestamp, Answer_DUH},
    {"LinkTestZeroByteInThePad", "*NULL", std::string("ab\0cd|]", 7) + Timestamp, Answer_DUH},
    {"LinkTestNeitherBarNorBracket", "*NULL", "PPPP" + Timestamp, Answer_DUH},
    {"Event", "*ADM-CID", "|#1234|1130 01 015]" + Timestamp, Answer_Star_ACK},
    {"EventWithoutHash", "*ADM-CID", "|1234|1130 01 015]" + Timestamp, Answer_Star_ACK},
    {"EventPadThenBracket", "*ADM-CID", "]#1234|1130 01 015]" + Timestamp, Answer_DUH},
    {"EventBracketInThePad", "*ADM-CID", "x[|#1234|1130 01 015]" + Timestamp, Answer_DUH},
    {"EventWithoutBarAfterThePad", "*ADM-CID", "#1234|1130 01 015]" + Timestamp, Answer_DUH},
    {"EventOfAnotherAccountRoutedByTheHeader", "*ADM-CID", "|#4321|1130 01 015]" + Timestamp,
     Answer_Star_ACK},
    {"EventOfAnotherAccountWithoutItsBar", "*ADM-CID", "|#4321 |1130 01 015]" + Timestamp,
     Answer_DUH},
    {"EventWithoutAccount", "*ADM-CID", "||1130 01 015]" + Timestamp, Answer_Star_ACK},
    {"SiaOfAnotherAccount", "*SIA-DCS", "|#4321|Nri1/BA15]" + Timestamp, Answer_Star_ACK},
    {"SiaWithoutAccount", "*SIA-DCS", "||Nri0/BA15]" + Timestamp, Answer_Star_ACK},
    {"EventThreeDigits", "*ADM-CID", "|#1234|113 01 015]" + Timestamp, Answer_DUH},
    {"Sia", "*SIA-DCS", "|#1234|Nri1/BA15]" + Timestamp, Answer_Star_ACK},
    {"SiaPadThenBracket", "*SIA-DCS", "]#1234|Nri1/BA15]" + Timestamp, Answer_DUH},
    {"SiaMalformed", "*SIA-DCS", "|#1234|Nri1//BA15]" + Timestamp, Answer_DUH},
    {"SiaWithoutBarAfterThePad", "*SIA-DCS", "#1234|NBA1]" + Timestamp, Answer_DUH},
};

class Deciphered_Shape : public testing::TestWithParam<std::tuple<Shape_Case, Key_Holder>> {};

TEST_P(Deciphered_Shape, IsThatOfADC09DataBlock) {
    const auto& [c, holder] = GetParam();
    const std::string frame = Keyed_Frame(c.Token, Cipher_Hex(c.Plain, holder));
    EXPECT_EQ(Decode_Keyed(frame, holder, Noon).Answer, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Plain, Deciphered_Shape,
                         testing::Combine(testing::ValuesIn(Shape_Cases),
                                          testing::Values(Key_Holder::Global, Key_Holder::Account)),
                         Case_And_Holder<Shape_Case>);

struct Window_Case {
    const char* Name;
    std::optional<int64_t> Offset; // the frame's time minus the receiver's clock; none: no time
    DC9_Answer Expected;
};

const Window_Case Window_Cases[] = {
    {"OnTime", 0, Answer_Star_ACK},
    {"TwentySecondsAhead", 20, Answer_Star_ACK},
    {"TwentyOneSecondsAhead", 21, Answer_NAK},
    {"FortySecondsBehind", -40, Answer_Star_ACK},
    {"FortyOneSecondsBehind", -41, Answer_NAK},
    {"ADayBehind", -86400, Answer_NAK},
    {"AYearAhead", 366 * 86400, Answer_NAK},
    {"NoTimestamp", std::nullopt, Answer_NAK},
};

class Time_Window
    : public testing::TestWithParam<std::tuple<Window_Case, Key_Holder, const char*>> {
  protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

// The receiver's clock at 23:59:50 on 31 December 2023: the window's edges fall in other
// minutes, hours, days, months and years.
constexpr int64_t New_Year_Eve = 1704067190;

TEST_P(Time_Window, EncryptedFrameIsHeldAgainstTheReceiversClock) {
    const auto& [c, holder, token] = GetParam();
    const std::string block = std::string(token) == "*NULL" ? "|]" : "|#1234|1130 01 015]";
    const std::string time = c.Offset ? dc09_test::Timestamp_Text(New_Year_Eve + *c.Offset) : "";
    const std::string frame = Keyed_Frame(token, Cipher_Hex(block + time, holder));
    const Keyed_Result got = Decode_Keyed(frame, holder, New_Year_Eve);
    EXPECT_EQ(got.Answer, c.Expected);
    ASSERT_EQ(got.Frame_UTC.has_value(), c.Offset.has_value());
    if (c.Offset) {
        EXPECT_EQ(*got.Frame_UTC, New_Year_Eve + *c.Offset);
        EXPECT_EQ(got.Time_Received, New_Year_Eve + *c.Offset) << "local time, here UTC";
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, Time_Window,
                         testing::Combine(testing::ValuesIn(Window_Cases),
                                          testing::Values(Key_Holder::Global, Key_Holder::Account),
                                          testing::Values("*NULL", "*ADM-CID")),
                         [](const auto& instance) {
                             return std::string(std::get<0>(instance.param).Name) + "_" +
                                    Name_Of(std::get<1>(instance.param)) + "_" +
                                    (std::string(std::get<2>(instance.param)) == "*NULL"
                                         ? "LinkTest"
                                         : "Event");
                         });

// Clear frames keep working with a panel clock far off: their time is never compared.
TEST(Time_Window_Clear, ClearFrameTimeIsNeverCompared) {
    for (const int64_t offset : {int64_t(-86400), int64_t(-41), int64_t(21), int64_t(86400)}) {
        const std::string frame =
            Frame("\"NULL\"0001R1L1#1234[]" + dc09_test::Timestamp_Text(Noon + offset));
        EXPECT_EQ(Decode(frame, 0, false, Noon).Answer, Answer_ACK) << offset;
    }
    EXPECT_EQ(Decode(Link_Test, 0, false, Noon).Answer, Answer_ACK) << "without a timestamp";
}

// The panel's time is UTC whatever the receiver's zone: the window is not shifted by it.
TEST(Time_Window_Zone, ComparedInUtcWhateverTheLocalZone) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    const std::string on_time =
        Keyed_Frame("*NULL", Cipher_Hex("|]" + Timestamp, Key_Holder::Global));
    const Keyed_Result got = Decode_Keyed(on_time, Key_Holder::Global, Noon);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(got.Answer, Answer_Star_ACK);
    EXPECT_EQ(got.Frame_UTC, std::optional<int64_t>(Noon));
    EXPECT_EQ(got.Time_Received, Noon - 3600) << "Time_Received stays the local reading";
}

// What someone on the network makes with nothing but the frame format: data that is not the
// key holder's cipher text is never taken, whatever key the account has.
TEST(Forged_Frame, IsNeverAccepted) {
    const std::vector<std::string> forged = {
        Frame("\"*SIA-DCS\"0001L0#1234[" + dc09_test::Hex("|1234|NBA1]")),
        Frame("\"*ADM-CID\"0001L0#1234[" + dc09_test::Hex("|1234|1130 01 015]")),
        Frame("\"*NULL\"0003L0#1234[7C5D]"),
        Frame("\"*NULL\"0003L0#1234[7C5D"),
        Frame("\"*NULL\"0003L0#1234[" + dc09_test::Hex(dc09_test::Padded("]" + Timestamp))),
        Frame("\"*SIA-DCS\"0001L0#1234[" +
              dc09_test::Hex(dc09_test::Padded("#1234|NBA1]" + Timestamp))),
    };
    for (const Key_Holder holder : {Key_Holder::Global, Key_Holder::Account}) {
        for (const std::string& frame : forged) {
            EXPECT_EQ(Decode_Keyed(frame, holder, Noon).Answer, Answer_DUH)
                << Name_Of(holder) << " " << frame;
        }
    }
}

} // namespace

namespace {

// How a frame writes its CRC and length: 4 hex digits each, or the CRC as 2 raw bytes and the
// length as "0LLL"; the CR counted into the length and the CRC or not.
struct Form_Case {
    const char* Name;
    std::string Input;
    DC9_Answer Answer;
    DC9_Frame_Form Form; // looked at when the frame is recognised
    std::string Account = "1234";
};

const Form_Case Form_Cases[] = {
    {"HexCrc", "\nE25E0015\"NULL\"0001R1L1#1234[]\r", Answer_ACK, {false, false}},
    {"BinaryCrc",
     "\n\xE2\x5E"
     "0015\"NULL\"0001R1L1#1234[]\r",
     Answer_ACK,
     {true, false}},
    {"BinaryCrcOfCrAndLf",
     "\n\r\n"
     "0015\"NULL\"0001R1L1#2E6F[]\r",
     Answer_ACK,
     {true, false},
     "2E6F"},
    {"BinaryCrcOfTwoLineFeeds",
     "\n\n\n"
     "0015\"NULL\"0001R1L1#F1DD[]\r",
     Answer_ACK,
     {true, false},
     "F1DD"},
    {"BinaryCrcEvent",
     "\n\xE4\xFA"
     "0029\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015]\r",
     Answer_ACK,
     {true, false}},
    {"CrcWithCr", "\n3DA20016\"NULL\"0001R1L1#1234[]\r", Answer_ACK, {false, true}},
    {"CrcWithCrEvent",
     "\n86A5002A\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015]\r",
     Answer_ACK,
     {false, true}},
    {"BinaryCrcWithCr",
     "\n\x3D\xA2"
     "0016\"NULL\"0001R1L1#1234[]\r",
     Answer_ACK,
     {true, true}},
    {"ZerosAfterTheCr",
     std::string("\nE25E0015\"NULL\"0001R1L1#1234[]\r\0\0", 33),
     Answer_ACK,
     {false, false}},
    {"BinaryCrcZerosAfterTheCr",
     std::string("\n\xE2\x5E"
                 "0015\"NULL\"0001R1L1#1234[]\r\0\0\0",
                 32),
     Answer_ACK,
     {true, false}},
    {"BinaryCrcRefusedToken",
     "\n\xC6\x17"
     "0014\"XYZ\"0001R1L1#1234[]\r",
     Answer_DUH,
     {true, false},
     ""},
    // Broken frames of each form stay unrecognised.
    {"BinaryCrcWrong",
     "\n\xE2\x5F"
     "0015\"NULL\"0001R1L1#1234[]\r",
     Answer_None,
     {},
     ""},
    {"BinaryCrcBytesSwapped",
     "\n\x5E\xE2"
     "0015\"NULL\"0001R1L1#1234[]\r",
     Answer_None,
     {},
     ""},
    {"BinaryLengthOneTooSmall",
     "\n\xE2\x5E"
     "0014\"NULL\"0001R1L1#1234[]\r",
     Answer_None,
     {},
     ""},
    {"BinaryLengthNotStartingWithZero",
     "\n\xE2\x5E"
     "1015\"NULL\"0001R1L1#1234[]\r",
     Answer_None,
     {},
     ""},
    {"BinaryCrcWithoutTheQuoteAtItsPlace",
     "\n\xE2\x5E"
     "0015 \"NULL\"0001R1L1#1234[]\r",
     Answer_None,
     {},
     ""},
    {"LengthCountsTheCrButTheCrcDoesNot",
     "\nE25E0016\"NULL\"0001R1L1#1234[]\r",
     Answer_None,
     {},
     ""},
    {"CrcTakesInTheCrButTheLengthDoesNot",
     "\n3DA20015\"NULL\"0001R1L1#1234[]\r",
     Answer_None,
     {},
     ""},
    {"BinaryLengthPastTheText",
     "\n\xE2\x5E"
     "0FFF\"NULL\"0001R1L1#1234[]\r",
     Answer_None,
     {},
     ""},
};

class Frame_Form : public testing::TestWithParam<Form_Case> {};

TEST_P(Frame_Form, IsReadAndReported) {
    const Form_Case& c = GetParam();
    std::vector<uint8_t> text(c.Input.begin(), c.Input.end());
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence = 0;
    DC9_Key key{0, Key.data()};
    AES_Contexts ciphers;
    DC9_Clock clock{dc09_test::Noon_2_January_2024, std::nullopt};
    DC9_Frame_Form form{true, true};
    const DC9_Frame_Form untouched = form;
    EXPECT_EQ(Decode_DC9_Frame(text, record, extended, sequence, key, nullptr, ciphers, clock,
                               nullptr, nullptr, nullptr, &form),
              c.Answer);
    EXPECT_EQ(Field(record.Account_Number), c.Account);
    if (c.Answer == Answer_None) {
        EXPECT_EQ(form, untouched) << "nothing said of a frame not recognised";
    } else {
        EXPECT_EQ(form.Binary_Crc, c.Form.Binary_Crc);
        EXPECT_EQ(form.Crc_With_Cr, c.Form.Crc_With_Cr);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Frame_Form, testing::ValuesIn(Form_Cases),
                         [](const auto& instance) { return std::string(instance.param.Name); });

} // namespace
