// Encrypted frames made by an independent cipher (python3's `cryptography` package) decode to
// the same record as their clear twins.
#include "receiver/core/dc09_decoder.h"

#include "dc09_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using dc09_test::Frame;
using dc09_test::Key;

namespace {

struct Result {
    DC9_Answer Answer;
    int32_t Sequence;
    Event_Record Record;
    std::string Extended;
    std::vector<std::string> SIA; // "function code,area,number" of each SIA event
    std::string Data;             // the frame's data, as the decoder shows where it lies
};

Result Decode(const std::string& frame, uint8_t aes_mode, int64_t now_utc) {
    std::vector<uint8_t> text(frame.begin(), frame.end());
    Result r{};
    char extended[DC9_Extended_Data_Size] = {};
    SIA_Events events;
    DC9_Key key{aes_mode, Key.data()};
    DC9_Clock clock{now_utc, std::nullopt};
    DC9_Data_Span data;
    AES_Contexts ciphers;
    r.Answer = Decode_DC9_Frame(text, r.Record, extended, r.Sequence, key, nullptr, ciphers, clock,
                                &events, &data);
    r.Data.assign(reinterpret_cast<const char*>(text.data()) + data.Begin, data.End - data.Begin);
    r.Extended.assign(extended, strnlen(extended, sizeof extended));
    for (size_t k = 0; k < events.Count; ++k) {
        const SIA_Event& e = events.Event[k];
        r.SIA.push_back(std::string(1, e.Function) + std::string(e.Code) + "," +
                        std::string(e.Area) + "," + std::string(e.Number));
    }
    return r;
}

struct Twin {
    const char* Name;
    const char* Token;  // the clear token; the encrypted one has a "*" before it
    const char* Header; // sequence and header fields
    const char* Block;  // the data block after its "[", as in the clear frame
};

// Each block carries a timestamp, which an encrypted frame must; the receiver's clock reads it.
const Twin Twins[] = {
    {"LinkTest", "NULL", "0001R1L1#1234", "]_12:00:00,01-02-2024"},
    {"LinkTestWithAccount", "NULL", "0011R2L3#1234", "#1234]_08:15:00,06-30-2025"},
    {"Event", "ADM-CID", "0002R1L1#1234", "#1234|1130 01 015]_12:00:00,01-02-2024"},
    {"EventWithExtendedDataAndTime", "ADM-CID", "0099RABCL0A0#FEDCBA9876543210",
     "#FEDCBA9876543210|3401 02 007][Q55][B10.0.0.7]_23:59:59,12-31-2030"},
    {"SiaEvents", "SIA-DCS", "0003R1L1#1234",
     "#1234|Nri1/BA15/BA0016/ri2id12/OP]_12:00:00,01-02-2024"},
    {"SiaWithExtendedDataAndTime", "SIA-DCS", "0042RABCL0A0#FEDCBA9876543210",
     "#FEDCBA9876543210|Oti10:15/ri4/FA2][Q55]_23:59:59,12-31-2030"},
};

class Encrypted_Twin : public testing::TestWithParam<std::tuple<Twin, uint8_t>> {
  protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

TEST_P(Encrypted_Twin, DecodesLikeTheClearFrame) {
    const auto& [twin, mode] = GetParam();
    const std::string clear =
        Frame("\"" + std::string(twin.Token) + "\"" + twin.Header + "[" + twin.Block);
    const std::string plain = dc09_test::Padded(twin.Block);
    const auto cipher = dc09_test::Python_AES_CBC(true, Key.data(), AES_Key_Bits(mode), plain);
    ASSERT_TRUE(cipher) << "python3 with the cryptography package is needed";
    const std::string encrypted =
        Frame("\"*" + std::string(twin.Token) + "\"" + twin.Header + "[" + dc09_test::Hex(*cipher));

    // The clear frame is never held against the clock; its time, read under TZ=UTC0, is the
    // receiver's clock for the encrypted one.
    const Result expected = Decode(clear, 0, 0);
    const int64_t now = expected.Record.Time_Received;
    const Result got = Decode(encrypted, mode, now);
    ASSERT_EQ(expected.Answer, Answer_ACK);
    ASSERT_NE(now, 0);
    EXPECT_EQ(got.Answer, Answer_Star_ACK);
    EXPECT_EQ(got.Sequence, expected.Sequence);
    EXPECT_EQ(0, std::memcmp(&got.Record, &expected.Record, sizeof(Event_Record)));
    EXPECT_STREQ(got.Record.Qualifier_Event, expected.Record.Qualifier_Event);
    EXPECT_EQ(got.Record.Time_Received, expected.Record.Time_Received);
    EXPECT_EQ(got.Extended, expected.Extended);
    EXPECT_EQ(got.SIA, expected.SIA);
    // The data a repeat is known by: the block as the clear frame has it, without pad or time.
    const std::string block(twin.Block);
    EXPECT_EQ(expected.Data, block.substr(0, block.size() - std::strlen("_12:00:00,01-02-2024")));
    EXPECT_EQ(got.Data, expected.Data);
    // Another pad, as a panel sending the frame again has: the same data.
    const auto again = dc09_test::Python_AES_CBC(true, Key.data(), AES_Key_Bits(mode),
                                                 dc09_test::Padded(twin.Block, 'z'));
    ASSERT_TRUE(again);
    EXPECT_EQ(Decode(Frame("\"*" + std::string(twin.Token) + "\"" + twin.Header + "[" +
                           dc09_test::Hex(*again)),
                     mode, now)
                  .Data,
              expected.Data);
    EXPECT_EQ(expected.SIA.empty(), std::string(twin.Token) != "SIA-DCS");

    // Any other key size cannot read it.
    for (uint8_t other : {1, 2, 3}) {
        if (other == mode) continue;
        EXPECT_EQ(Decode(encrypted, other, now).Answer, Answer_DUH) << int(other);
    }
    EXPECT_EQ(Decode(encrypted, 0, now).Answer, Answer_DUH);
    // Recorded and sent again a minute later: the receiver's clock, not the key, refuses it.
    EXPECT_EQ(Decode(encrypted, mode, now + 60).Answer, Answer_NAK);
}

INSTANTIATE_TEST_SUITE_P(KeySizes, Encrypted_Twin,
                         testing::Combine(testing::ValuesIn(Twins), testing::Values(1, 2, 3)),
                         [](const auto& instance) {
                             return std::string(std::get<0>(instance.param).Name) + "_AES" +
                                    std::to_string(AES_Key_Bits(std::get<1>(instance.param)));
                         });

} // namespace
