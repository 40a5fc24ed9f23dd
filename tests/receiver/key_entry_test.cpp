/*
 * Tests for key entry and display: how a mode number maps to a key size, how text and hex are
 * written into a 32-byte key, and how a key is shown back. Text entry writes the text and zeros
 * the rest, while hex entry writes only the bytes its digits reach and reports where it stopped.
 * Display and the text-or-hex check read only the first key-size bytes for the mode.
 */
#include "receiver/core/key_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using Key = std::array<uint8_t, 32>;

// A key with every byte set to one value, so a test can see which bytes an entry changed.
Key Filled(uint8_t value) {
    Key key;
    key.fill(value);
    return key;
}

// Mode 0 and the unknown mode 9 both get the 16-byte size of mode 1.
TEST(Key_Size_Of, ByMode) {
    EXPECT_EQ(Key_Size_Of(0), 16u);
    EXPECT_EQ(Key_Size_Of(1), 16u);
    EXPECT_EQ(Key_Size_Of(2), 24u);
    EXPECT_EQ(Key_Size_Of(3), 32u);
    EXPECT_EQ(Key_Size_Of(9), 16u);
}

// The 0xEE fill shows that bytes after the text are set to zero, not left as they were.
TEST(Enter_Key_Text, ShortTextIsFollowedByZeros) {
    Key key = Filled(0xEE);
    Enter_Key_Text(key.data(), "abc");
    Key expected{};
    expected[0] = 'a';
    expected[1] = 'b';
    expected[2] = 'c';
    EXPECT_EQ(key, expected);
}

// 33 bytes do not fit the 32-byte key, so the key ends all zero rather than cut short.
TEST(Enter_Key_Text, ThirtyTwoBytesFillTheKeyLongerLeavesItZero) {
    Key key{};
    Enter_Key_Text(key.data(), std::string(32, 'k'));
    EXPECT_EQ(key, Filled('k'));
    Enter_Key_Text(key.data(), std::string(33, 'k'));
    EXPECT_EQ(key, Key{});
}

struct Hex_Case {
    const char* Name;
    uint8_t Mode;
    std::string Text;
    size_t Taken;               // where the text is cut (its length when nothing is)
    std::vector<uint8_t> First; // the first bytes afterwards, over a key of 0xEE bytes
};

class Hex_Entry : public testing::TestWithParam<Hex_Case> {};

// Taken is what Enter_Key_Hex returns; bytes past First must still hold 0xEE.
TEST_P(Hex_Entry, SetsNibblesAndCutsAtTheFirstWrongCharacter) {
    const Hex_Case& c = GetParam();
    Key key = Filled(0xEE);
    EXPECT_EQ(Enter_Key_Hex(key.data(), c.Text, Key_Size_Of(c.Mode)), c.Taken);
    for (size_t i = 0; i < c.First.size(); ++i)
        EXPECT_EQ(key[i], c.First[i]) << "byte " << i;
    for (size_t i = c.First.size(); i < key.size(); ++i)
        EXPECT_EQ(key[i], 0xEE) << "byte " << i << " keeps its value";
}

// For "123", digits 1 and 2 make 0x12, and the lone 3 replaces only the high nibble of 0xEE,
// giving 0x3E.
INSTANTIATE_TEST_SUITE_P(
    Cases, Hex_Entry,
    testing::Values(Hex_Case{"TwoDigits", 1, "a5", 2, {0xA5}},
                    Hex_Case{"UpperAndLower", 1, "aBcD", 4, {0xAB, 0xCD}},
                    Hex_Case{"OddCountSetsOnlyTheHighNibble", 1, "123", 3, {0x12, 0x3E}},
                    Hex_Case{"LetterAfterFIsCut", 1, "12g4", 2, {0x12}},
                    Hex_Case{"SpaceIsCut", 3, "0 1", 1, {0x0E}},
                    Hex_Case{"Aes128StopsAfter32Digits", 1, std::string(33, '1'), 32,
                             std::vector<uint8_t>(16, 0x11)},
                    Hex_Case{"Aes192StopsAfter48Digits", 2, std::string(50, '2'), 48,
                             std::vector<uint8_t>(24, 0x22)},
                    Hex_Case{"Aes256Takes64Digits", 3, std::string(64, 'f'), 64,
                             std::vector<uint8_t>(32, 0xFF)},
                    Hex_Case{"Aes256CutsThe65thDigit", 3, std::string(65, '0'), 64,
                             std::vector<uint8_t>(32, 0x00)}),
    [](const testing::TestParamInfo<Hex_Case>& instance) {
        return std::string(instance.param.Name);
    });

// Text fields allow the key size in characters and hex fields twice that, with mode 0 counted as
// 16 bytes.
TEST(Key_Field_Max_Length, TwiceTheKeySizeInHex) {
    EXPECT_EQ(Key_Field_Max_Length(1, false), 16);
    EXPECT_EQ(Key_Field_Max_Length(2, false), 24);
    EXPECT_EQ(Key_Field_Max_Length(3, false), 32);
    EXPECT_EQ(Key_Field_Max_Length(0, true), 32);
    EXPECT_EQ(Key_Field_Max_Length(2, true), 48);
    EXPECT_EQ(Key_Field_Max_Length(3, true), 64);
}

// With 32 'x' bytes, mode 1 shows only 16 of them, because it stops at the key size.
TEST(Key_Display_Text, TextEndsAtTheFirstZeroOrTheKeySize) {
    Key key{};
    Enter_Key_Text(key.data(), "secret");
    EXPECT_EQ(Key_Display_Text(key.data(), 1, false), "secret");
    Enter_Key_Text(key.data(), std::string(32, 'x'));
    EXPECT_EQ(Key_Display_Text(key.data(), 1, false), std::string(16, 'x'));
    EXPECT_EQ(Key_Display_Text(key.data(), 2, false), std::string(24, 'x'));
    EXPECT_EQ(Key_Display_Text(key.data(), 3, false), std::string(32, 'x'));
}

// i * 17 wraps past 255, so byte 16 is 0x10 and byte 17 is 0x21; these begin the second 32 hex
// digits.
TEST(Key_Display_Text, HexIsLowerCaseOverTheKeySize) {
    Key key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i * 17);
    EXPECT_EQ(Key_Display_Text(key.data(), 1, true), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(Key_Display_Text(key.data(), 3, true).size(), 64u);
    EXPECT_EQ(Key_Display_Text(key.data(), 3, true).substr(32), "102132435465768798a9bacbdcedfe0f");
}

TEST(Key_Shows_As_Text, PrintableCharactersThenOnlyZeroBytes) {
    struct Case {
        std::vector<uint8_t> Bytes;
        uint8_t Mode;
        bool Shows;
    };
    const Case cases[] = {
        {{'s', 'e', 'c'}, 1, true},
        {{}, 3, true},
        {{'a', 'b', 0, 'c'}, 1, false},           // a zero byte before a set one
        {{'a', 0x07}, 1, false},                  // a control character
        {{'a', 0x7F}, 1, false},                  // DEL
        {{'a', 0x85}, 1, false},                  // a C1 control
        {{'a', 0xE9, 0xA0}, 1, true},             // Latin-1 letters and no-break space
        {std::vector<uint8_t>(24, 'y'), 1, true}, // bytes beyond the key size are not shown
        {std::vector<uint8_t>(17, 0x01), 2, false},
    };
    // Each case starts from a zero key, so every byte after the listed ones is zero.
    for (const Case& c : cases) {
        Key key{};
        std::copy(c.Bytes.begin(), c.Bytes.end(), key.begin());
        EXPECT_EQ(Key_Shows_As_Text(key.data(), c.Mode), c.Shows)
            << "mode " << int(c.Mode) << ", " << c.Bytes.size() << " bytes";
    }
}

} // namespace
