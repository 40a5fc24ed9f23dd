#include "receiver/core/aes.h"

#include "dc09_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using dc09_test::Hex;
using dc09_test::Key;
using dc09_test::Unhex;

namespace {

struct Fips_Case {
    int Key_Bits;
    int Rounds;
    const char* Key;
    const char* Cipher;
};

// FIPS-197 Appendix C: the plain text 00112233445566778899AABBCCDDEEFF under the keys
// 000102... of each size.
const Fips_Case Fips_Cases[] = {
    {128, 10, "000102030405060708090A0B0C0D0E0F", "69C4E0D86A7B0430D8CDB78070B4C55A"},
    {192, 12, "000102030405060708090A0B0C0D0E0F1011121314151617",
     "DDA97CA4864CDFE06EAF70A0EC0D7191"},
    {256, 14, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
     "8EA2B7CA516745BFEAFC49904B496089"},
};

const std::string Fips_Plain = "00112233445566778899AABBCCDDEEFF";

class Aes_Fips : public testing::TestWithParam<Fips_Case> {};

TEST_P(Aes_Fips, EnciphersAndDeciphersTheExampleVector) {
    const Fips_Case& c = GetParam();
    const std::string key = Unhex(c.Key);
    Key_Schedule schedule;
    ASSERT_EQ(AES_Expand_Key(reinterpret_cast<const uint8_t*>(key.data()), c.Key_Bits, schedule),
              c.Rounds);

    std::string block = Unhex(Fips_Plain);
    AES_Encrypt_Block(reinterpret_cast<uint8_t*>(block.data()), schedule, c.Rounds);
    EXPECT_EQ(Hex(block), c.Cipher);
    AES_Decrypt_Block(reinterpret_cast<uint8_t*>(block.data()), schedule, c.Rounds);
    EXPECT_EQ(Hex(block), Fips_Plain);

    // One block of CBC with a zero initialisation vector is the block cipher itself.
    block = Unhex(Fips_Plain);
    AES_CBC_Encrypt(reinterpret_cast<uint8_t*>(block.data()), 1,
                    reinterpret_cast<const uint8_t*>(key.data()), c.Key_Bits);
    EXPECT_EQ(Hex(block), c.Cipher);
    AES_CBC_Decrypt(reinterpret_cast<uint8_t*>(block.data()), 1,
                    reinterpret_cast<const uint8_t*>(key.data()), c.Key_Bits);
    EXPECT_EQ(Hex(block), Fips_Plain);
}

INSTANTIATE_TEST_SUITE_P(KeySizes, Aes_Fips, testing::ValuesIn(Fips_Cases),
                         [](const auto& instance) {
                             return std::to_string(instance.param.Key_Bits);
                         });

TEST(Aes, KeyScheduleOfTheStandardsExpansionExample) {
    // FIPS-197 Appendix A.1: the last word of the 128-bit expansion of 2B7E1516...
    const std::string key = Unhex("2B7E151628AED2A6ABF7158809CF4F3C");
    Key_Schedule schedule;
    AES_Expand_Key(reinterpret_cast<const uint8_t*>(key.data()), 128, schedule);
    EXPECT_EQ(schedule.Word[4], 0xA0FAFE17u);
    EXPECT_EQ(schedule.Word[43], 0xB6630CA6u);
}

TEST(Aes, KeyBitsOfEachMode) {
    EXPECT_EQ(AES_Key_Bits(0), 128);
    EXPECT_EQ(AES_Key_Bits(1), 128);
    EXPECT_EQ(AES_Key_Bits(2), 192);
    EXPECT_EQ(AES_Key_Bits(3), 256);
    EXPECT_EQ(AES_Key_Bits(4), 128);
    EXPECT_EQ(AES_Key_Bits(255), 128);
}

TEST(Aes, CbcChainsEqualBlocksIntoDifferentCipherBlocksAndBack) {
    for (int bits : {128, 192, 256}) {
        SCOPED_TRACE(bits);
        uint8_t buf[32];
        std::memset(buf, 'A', sizeof buf);
        AES_CBC_Encrypt(buf, 2, Key.data(), bits);
        EXPECT_NE(std::memcmp(buf, buf + 16, 16), 0);
        AES_CBC_Decrypt(buf, 2, Key.data(), bits);
        for (uint8_t b : buf)
            EXPECT_EQ(b, 'A');
    }
}

TEST(Aes, CbcOfNoBlocksLeavesTheBufferAlone) {
    uint8_t buf[4] = {1, 2, 3, 4};
    AES_CBC_Encrypt(buf, 0, Key.data(), 128);
    AES_CBC_Decrypt(buf, 0, Key.data(), 256);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[3], 4);
}

// The independent implementations: the same cipher text for several blocks of varied bytes,
// and each one's cipher text deciphered by ours.
std::string Varied_Blocks(size_t blocks) {
    std::string data;
    for (size_t i = 0; i < blocks * 16; ++i)
        data += char((i * 131 + 7) & 0xFF);
    return data;
}

class Aes_Cross_Check : public testing::TestWithParam<int> {};

TEST_P(Aes_Cross_Check, AgreesWithPythonCryptography) {
    const int bits = GetParam();
    const std::string plain = Varied_Blocks(5);
    std::string ours = plain;
    AES_CBC_Encrypt(reinterpret_cast<uint8_t*>(ours.data()), 5, Key.data(), bits);

    const auto theirs = dc09_test::Python_AES_CBC(true, Key.data(), bits, plain);
    ASSERT_TRUE(theirs) << "python3 with the cryptography package is needed";
    EXPECT_EQ(Hex(ours), Hex(*theirs));

    std::string back = *theirs;
    AES_CBC_Decrypt(reinterpret_cast<uint8_t*>(back.data()), 5, Key.data(), bits);
    EXPECT_EQ(Hex(back), Hex(plain));
}

TEST_P(Aes_Cross_Check, AgreesWithOpenSSL) {
    const int bits = GetParam();
    const std::string plain = Varied_Blocks(3);
    std::string ours = plain;
    AES_CBC_Encrypt(reinterpret_cast<uint8_t*>(ours.data()), 3, Key.data(), bits);

    const auto theirs = dc09_test::OpenSSL_AES_CBC(true, Key.data(), bits, plain);
    ASSERT_TRUE(theirs) << "openssl is needed";
    EXPECT_EQ(Hex(ours), Hex(*theirs));

    const auto deciphered = dc09_test::OpenSSL_AES_CBC(false, Key.data(), bits, ours);
    ASSERT_TRUE(deciphered);
    EXPECT_EQ(Hex(*deciphered), Hex(plain));
}

INSTANTIATE_TEST_SUITE_P(KeySizes, Aes_Cross_Check, testing::Values(128, 192, 256));

} // namespace
