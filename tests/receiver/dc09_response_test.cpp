/*
 * Tests the DC-09 answer builder. Answers must match byte for byte in each frame form, and header
 * fields are filled from a record or echoed from a decoded frame's header as sent. The time stamp
 * must be UTC, and the encrypted "*ACK" must decipher the same under this code's AES and
 * python3's. Build runs Build_DC9_Response and then Frame_DC9_Answer for the frame's form.
 * Message_Of undoes the usual framing and checks its CRC and length, so most tests compare only
 * the message.
 */
#include "receiver/core/dc09_response.h"

#include "dc09_test_support.h"
#include "receiver/core/aes.h"
#include "receiver/core/dc09_crc.h"
#include "receiver/core/dc09_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string>

using dc09_test::Key;
using dc09_test::Noon_2_January_2024;

namespace {

// snprintf with "%s" cuts each text to its field and always ends it with a zero; Time_Received
// stays 0 unless given, and the expected answers carry a time stamp only where it is non-zero (1
// or -5 here).
Event_Record Record(const char* receiver, const char* line, const char* account,
                    int64_t time_received = 0) {
    Event_Record r{};
    std::snprintf(r.Receiver_Number, sizeof r.Receiver_Number, "%s", receiver);
    std::snprintf(r.Line_Number, sizeof r.Line_Number, "%s", line);
    std::snprintf(r.Account_Number, sizeof r.Account_Number, "%s", account);
    r.Time_Received = time_received;
    return r;
}

// The answer, then written in form (the usual form leaves it as built).
std::string Build(DC9_Answer answer, const Event_Record& record, int32_t sequence,
                  uint8_t aes_mode = 0, int64_t now = Noon_2_January_2024,
                  DC9_Frame_Form form = {}) {
    char out[DC9_Response_Size];
    // With every byte set to 0x55 first, the zero checked below can only have been written by the
    // builder.
    std::memset(out, 0x55, sizeof out);
    size_t n = Build_DC9_Response(answer, record, sequence, aes_mode, Key.data(), now, out);
    // The 10 bytes are LF, 4 CRC digits, 4 length digits and CR, so n - 10 is the message length,
    // e.g. 30 - 10 = 20 for "\"ACK\"0001R1L1#1234[]"; a result under 10, such as the empty one for
    // an unknown answer, is left unframed.
    if (n >= 10) n = Frame_DC9_Answer(out, n - 10, form);
    EXPECT_EQ(out[n], 0) << "the text ends with a zero byte";
    return std::string(out, n);
}

struct Response_Case {
    const char* Name;
    DC9_Answer Answer;
    Event_Record Record;
    int32_t Sequence;
    std::string Expected;
    // The form of the frame answered: a binary CRC, a CRC and length that take in the CR.
    DC9_Frame_Form Form = {};
};

// Lengths are the message size in hex: the ACK's 20 characters give 0014, and taking the CR in
// gives 0015 and another CRC (E353 for D277); the time written is that of now, noon, not the
// record's Time_Received of 1; the NAK keeps "0000R0L0A0" whatever the sequence and record are.
const Response_Case Response_Cases[] = {
    {"AckOfTheLinkTest", Answer_ACK, Record("1", "1", "1234"), 1,
     "\nD2770014\"ACK\"0001R1L1#1234[]\r"},
    {"AckOfAFrameWithTimestamp", Answer_ACK, Record("1", "1", "1234", 1), 1,
     "\n449A0028\"ACK\"0001R1L1#1234[]_12:00:00,01-02-2024\r"},
    {"NakUsesNothingOfTheFrame", Answer_NAK, Record("1", "1", "1234", 1), 7,
     "\nD1F90025\"NAK\"0000R0L0A0[]_12:00:00,01-02-2024\r"},
    {"DuhOfAFrameRefusedAtItsToken", Answer_DUH, Record("", "", ""), 0,
     "\n80B6000E\"DUH\"0000L0#[]\r"},
    {"AckBinaryCrc",
     Answer_ACK,
     Record("1", "1", "1234"),
     1,
     "\n\xD2\x77"
     "0014\"ACK\"0001R1L1#1234[]\r",
     {true, false}},
    {"AckCrcWithCr",
     Answer_ACK,
     Record("1", "1", "1234"),
     1,
     "\nE3530015\"ACK\"0001R1L1#1234[]\r",
     {false, true}},
    {"AckBinaryCrcWithCr",
     Answer_ACK,
     Record("1", "1", "1234"),
     1,
     "\n\xE3\x53"
     "0015\"ACK\"0001R1L1#1234[]\r",
     {true, true}},
    {"DuhBinaryCrc",
     Answer_DUH,
     Record("", "", ""),
     1,
     "\n\x51\xB7"
     "000E\"DUH\"0001L0#[]\r",
     {true, false}},
    {"DuhCrcWithCr",
     Answer_DUH,
     Record("", "", ""),
     1,
     "\nB3D0000F\"DUH\"0001L0#[]\r",
     {false, true}},
};

class Response : public testing::TestWithParam<Response_Case> {};

TEST_P(Response, IsBuiltByteForByte) {
    const Response_Case& c = GetParam();
    EXPECT_EQ(Build(c.Answer, c.Record, c.Sequence, 0, Noon_2_January_2024, c.Form), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, Response, testing::ValuesIn(Response_Cases),
                         [](const auto& instance) { return std::string(instance.param.Name); });

// The message between the 9-character head and the CR, checked against the head's CRC and
// length.
std::string Message_Of(const std::string& answer) {
    EXPECT_GE(answer.size(), 10u);
    EXPECT_EQ(answer.front(), '\n');
    EXPECT_EQ(answer.back(), '\r');
    // The head is LF and 8 digits, so the message starts at 9 and the 10 framing bytes are
    // dropped; this holds only for the text CRC that leaves out the CR.
    const std::string message = answer.substr(9, answer.size() - 10);
    // Eight digits and the zero snprintf adds.
    char head[10];
    std::snprintf(head, sizeof head, "%s%04X", dc09_test::Crc_Text(message).c_str(),
                  unsigned(message.size()));
    EXPECT_EQ(answer.substr(1, 8), head);
    return message;
}

TEST(ResponseFields, EmptyFieldsAndSequenceLimits) {
    // An empty receiver drops the R field, an empty line becomes L0 and an empty account leaves a
    // bare "#"; the sequence is four digits, from 0000 to 9999, and a negative Time_Received still
    // brings the time.
    EXPECT_EQ(Message_Of(Build(Answer_ACK, Record("", "", ""), 0)), "\"ACK\"0000L0#[]");
    EXPECT_EQ(Message_Of(Build(Answer_ACK, Record("", "7", "12"), 9999)), "\"ACK\"9999L7#12[]");
    EXPECT_EQ(Message_Of(Build(Answer_DUH, Record("A1", "", "FFFF"), 42)),
              "\"DUH\"0042RA1L0#FFFF[]");
    EXPECT_EQ(Message_Of(Build(Answer_DUH, Record("1", "2", "3", -5), 3)),
              "\"DUH\"0003R1L2#3[]_12:00:00,01-02-2024");
}

// A frame decoded and answered as the intake does: the answer's header echoes the frame's.
struct Echo_Case {
    const char* Name;
    std::string Message;  // of the frame
    std::string Expected; // the answer's message
};

const Echo_Case Echo_Cases[] = {
    {"AllFields", "\"NULL\"0001R1L1#1234[]", "\"ACK\"0001R1L1#1234[]"},
    {"NoReceiverField", "\"NULL\"0001L1#1234[]", "\"ACK\"0001L1#1234[]"},
    {"NoLineField", "\"NULL\"0001R1#1234[]", "\"ACK\"0001R1L0#1234[]"},
    {"EmptyLineField", "\"ADM-CID\"0002R1L#1[#1|1130 01 015]", "\"ACK\"0002R1L#1[]"},
    {"EmptyReceiverField", "\"NULL\"0001RL5#12[]", "\"ACK\"0001RL5#12[]"},
    {"LongFieldsAsSent", "\"NULL\"0001R00AB12L000001#0123456789ABCDEF[]",
     "\"ACK\"0001R00AB12L000001#0123456789ABCDEF[]"},
    {"DataBlockOfAnotherAccount", "\"ADM-CID\"0002R1L1#1234[#9999|1130 01 015]",
     "\"ACK\"0002R1L1#1234[]"},
    {"SiaWithoutAccountAndEmptyLine", "\"SIA-DCS\"0003R12L#7[|Nri0/JC12^a  b.c^][V1_2]",
     "\"ACK\"0003R12L#7[]"},
    {"SiaCodeOutsideAnyTable", "\"SIA-DCS\"0003R2L3#44[#44|NZZ9999]", "\"ACK\"0003R2L3#44[]"},
    {"RefusedAfterAnEmptyLineField", "\"ADM-CID\"0002R1L#1[#1|113 01 015]",
     "\"DUH\"0002R1L#1[]"},
    {"RefusedAtTheToken", "\"ADM-XYZ\"0002R1L#1[]", "\"DUH\"0000L0#[]"},
};

class Echo : public testing::TestWithParam<Echo_Case> {};

TEST_P(Echo, AnswerHeaderIsTheFramesAsSent) {
    const Echo_Case& c = GetParam();
    std::string frame = dc09_test::Frame(c.Message);
    Event_Record record{};
    char extended[DC9_Extended_Data_Size] = {};
    int32_t sequence = 0;
    DC9_Key key{};
    AES_Contexts ciphers;
    DC9_Clock clock{Noon_2_January_2024, std::nullopt};
    SIA_Events events;
    // Filled by the decoder with the header as the frame sent it; given to the builder, an empty
    // "L" stays empty, a missing line becomes L0 and the account is the header's even when the
    // block names another, while a frame refused at its token still gets "0000L0#".
    DC9_Header_Sent sent;
    const DC9_Answer answer = Decode_DC9_Frame(
        std::span(reinterpret_cast<uint8_t*>(frame.data()), frame.size()), record, extended,
        sequence, key, nullptr, ciphers, clock, &events, nullptr, &sent);
    char out[DC9_Response_Size];
    const size_t n = Build_DC9_Response(answer, record, sequence, nullptr, Noon_2_January_2024,
                                        out, sent);
    EXPECT_EQ(Message_Of(std::string(out, n)), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, Echo, testing::ValuesIn(Echo_Cases),
                         [](const auto& instance) { return std::string(instance.param.Name); });

TEST(ResponseFields, AnythingElseThanTheFourAnswersWritesNothing) {
    // No answer text: n is 0, nothing is framed and out[0] must still be the zero.
    EXPECT_EQ(Build(Answer_None, Record("1", "1", "1"), 1), "");
    EXPECT_EQ(Build(DC9_Answer(9), Record("1", "1", "1"), 1), "");
}

// The time of the answers is UTC, whatever the local time zone is.
TEST(ResponseTime, AgreesWithTheStandardLibrarysUtcConversion) {
    const Event_Record r = Record("1", "1", "1", 1);
    // Each step is 91 days and 1776 seconds (7777777 + 86399 = 7864176), so the time of day drifts
    // across the whole range instead of repeating.
    for (int64_t t = -2208988800; t < 13569465600; t += 7777777 + 86399) {
        const time_t tt = time_t(t);
        std::tm utc{};
        ASSERT_TRUE(gmtime_r(&tt, &utc));
        char expected[40];
        std::snprintf(expected, sizeof expected, "]_%02d:%02d:%02d,%02d-%02d-%04d", utc.tm_hour,
                      utc.tm_min, utc.tm_sec, utc.tm_mon + 1, utc.tm_mday, utc.tm_year + 1900);
        const std::string message = Message_Of(Build(Answer_NAK, r, 0, 0, t));
        // From the first "]" on: the "]_" and the time, compared with gmtime_r's fields.
        ASSERT_EQ(message.substr(message.find(']')), expected) << t;
    }
}

class Star_Ack : public testing::TestWithParam<uint8_t> {};

// "*ACK": 64 hex digits after "[", nothing after them; deciphered, 10 pad characters from
// 0x10 to 0x4F, "|", "]_" and the time. Checked by our cipher and by python3's.
TEST_P(Star_Ack, DeciphersToPadBarAndTime) {
    const uint8_t mode = GetParam();
    const std::string message =
        Message_Of(Build(Answer_Star_ACK, Record("1", "1", "1234"), 5, mode));
    const std::string head = "\"*ACK\"0005R1L1#1234[";
    ASSERT_EQ(message.substr(0, head.size()), head);
    const std::string hex = message.substr(head.size());
    // 64 hex digits are 32 bytes, two AES blocks, which is why AES_CBC_Decrypt is given 2.
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    const std::string cipher = dc09_test::Unhex(hex);
    std::string ours = cipher;
    AES_CBC_Decrypt(reinterpret_cast<uint8_t*>(ours.data()), 2, Key.data(), AES_Key_Bits(mode));
    const auto theirs = dc09_test::Python_AES_CBC(false, Key.data(), AES_Key_Bits(mode), cipher);
    ASSERT_TRUE(theirs) << "python3 with the cryptography package is needed";
    EXPECT_EQ(ours, *theirs);

    // The 10 pad characters and the 22 of "|]_12:00:00,01-02-2024" fill the 32 bytes exactly.
    for (int k = 0; k < 10; ++k) {
        EXPECT_GE(uint8_t(ours[k]), 0x10) << k;
        EXPECT_LE(uint8_t(ours[k]), 0x4F) << k;
    }
    EXPECT_EQ(ours.substr(10), "|]_12:00:00,01-02-2024");
}

INSTANTIATE_TEST_SUITE_P(KeySizes, Star_Ack, testing::Values(1, 2, 3), [](const auto& instance) {
    return std::to_string(AES_Key_Bits(instance.param));
});

TEST(StarAckFields, LongestAnswerIs116Bytes) {
    const std::string answer =
        Build(Answer_Star_ACK, Record("ABCDEF", "123456", "0123456789ABCDEF"), 9999, 3);
    // 116 bytes: 42 header characters, the same 64 hex digits as in a short answer, and 10 framing
    // bytes.
    EXPECT_EQ(answer.size(), 116u);
    const std::string head = "\"*ACK\"9999RABCDEFL123456#0123456789ABCDEF[";
    EXPECT_EQ(Message_Of(answer).substr(0, head.size()), head);
}

TEST(StarAckFields, PadComesFromTheGeneratorGiven) {
    char a[DC9_Response_Size], b[DC9_Response_Size];
    const Event_Record r = Record("1", "1", "1234");
    // Two default-constructed minstd_rand give the same sequence, so the first two answers match;
    // the third draws from the already advanced second one and gets another pad, hence other
    // cipher text.
    std::minstd_rand first, second;
    Build_DC9_Response(Answer_Star_ACK, r, 1, 1, Key.data(), Noon_2_January_2024, a, first);
    Build_DC9_Response(Answer_Star_ACK, r, 1, 1, Key.data(), Noon_2_January_2024, b, second);
    EXPECT_STREQ(a, b);
    Build_DC9_Response(Answer_Star_ACK, r, 1, 1, Key.data(), Noon_2_January_2024, b, second);
    EXPECT_STRNE(a, b);
}

} // namespace
