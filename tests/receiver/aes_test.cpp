#include "receiver/core/aes.h"

#include "dc09_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using dc09_test::Hex;
using dc09_test::Key;
using dc09_test::Unhex;

namespace {

struct Fips_Case {
    const char* Name;
    int Key_Bits;
    const char* Key;
    const char* Plain;
    const char* Cipher;
};

// FIPS-197 Appendix C: the plain text 00112233445566778899AABBCCDDEEFF under the keys
// 000102... of each size; Appendix B: the cipher example of the key expansion example's key.
const Fips_Case Fips_Cases[] = {
    {"C1_128", 128, "000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
     "69C4E0D86A7B0430D8CDB78070B4C55A"},
    {"C2_192", 192, "000102030405060708090A0B0C0D0E0F1011121314151617",
     "00112233445566778899AABBCCDDEEFF", "DDA97CA4864CDFE06EAF70A0EC0D7191"},
    {"C3_256", 256, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
     "00112233445566778899AABBCCDDEEFF", "8EA2B7CA516745BFEAFC49904B496089"},
    {"B_128", 128, "2B7E151628AED2A6ABF7158809CF4F3C", "3243F6A8885A308D313198A2E0370734",
     "3925841D02DC09FBDC118597196A0B32"},
};

class Aes_Fips : public testing::TestWithParam<Fips_Case> {};

// One block of CBC with a zero initialisation vector is the block cipher itself.
TEST_P(Aes_Fips, EnciphersAndDeciphersTheExampleVector) {
    const Fips_Case& c = GetParam();
    const std::string key = Unhex(c.Key);
    const auto* key_bytes = reinterpret_cast<const uint8_t*>(key.data());

    std::string block = Unhex(c.Plain);
    ASSERT_TRUE(
        AES_CBC_Encrypt(reinterpret_cast<uint8_t*>(block.data()), 1, key_bytes, c.Key_Bits));
    EXPECT_EQ(Hex(block), c.Cipher);
    ASSERT_TRUE(
        AES_CBC_Decrypt(reinterpret_cast<uint8_t*>(block.data()), 1, key_bytes, c.Key_Bits));
    EXPECT_EQ(Hex(block), c.Plain);

    // The same through one context, twice each way: every call starts its chain anew.
    AES_Context cipher(key_bytes, c.Key_Bits);
    EXPECT_EQ(cipher.Key_Bits(), c.Key_Bits);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        block = Unhex(c.Plain);
        ASSERT_TRUE(cipher.CBC_Encrypt(reinterpret_cast<uint8_t*>(block.data()), 1));
        EXPECT_EQ(Hex(block), c.Cipher);
        ASSERT_TRUE(cipher.CBC_Decrypt(reinterpret_cast<uint8_t*>(block.data()), 1));
        EXPECT_EQ(Hex(block), c.Plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, Aes_Fips, testing::ValuesIn(Fips_Cases),
                         [](const auto& instance) { return std::string(instance.param.Name); });

// A key size other than 192 or 256 bits is AES-128 with the first 16 bytes, as AES_Key_Bits
// makes of an unknown mode.
TEST(Aes, OtherKeySizesCountAs128Bits) {
    const std::string key = Unhex("000102030405060708090A0B0C0D0E0F");
    for (int bits : {0, 64, 129, 512}) {
        SCOPED_TRACE(bits);
        AES_Context cipher(reinterpret_cast<const uint8_t*>(key.data()), bits);
        EXPECT_EQ(cipher.Key_Bits(), 128);
        std::string block = Unhex("00112233445566778899AABBCCDDEEFF");
        ASSERT_TRUE(cipher.CBC_Encrypt(reinterpret_cast<uint8_t*>(block.data()), 1));
        EXPECT_EQ(Hex(block), "69C4E0D86A7B0430D8CDB78070B4C55A");
    }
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

// A context that deciphers the same frames again and again, between other frames enciphered:
// every block comes back (none held back as a pad block), each call's chain independent.
TEST(Aes, ContextDeciphersEveryBlockOfEachFrameInTurn) {
    for (int bits : {128, 192, 256}) {
        SCOPED_TRACE(bits);
        AES_Context cipher(Key.data(), bits);
        for (size_t blocks : {1, 2, 5, 3, 1}) {
            SCOPED_TRACE(blocks);
            std::string plain;
            for (size_t i = 0; i < blocks * 16; ++i)
                plain += char((i * 37 + blocks) & 0xFF);
            std::string text = plain;
            ASSERT_TRUE(cipher.CBC_Encrypt(reinterpret_cast<uint8_t*>(text.data()), blocks));
            std::string one_off = plain;
            ASSERT_TRUE(AES_CBC_Encrypt(reinterpret_cast<uint8_t*>(one_off.data()), blocks,
                                        Key.data(), bits));
            EXPECT_EQ(Hex(text), Hex(one_off));
            ASSERT_TRUE(cipher.CBC_Decrypt(reinterpret_cast<uint8_t*>(text.data()), blocks));
            EXPECT_EQ(Hex(text), Hex(plain));
        }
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
