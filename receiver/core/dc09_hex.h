#pragma once
// Hex digits of DC-09 frames: the 16 characters of "0123456789ABCDEF" only (lower-case
// letters are not hex digits), the value of a digit being its position in that text. The
// cipher text of an encrypted frame is the one place where lower-case letters count too.
#include <array>
#include <cstdint>

inline constexpr char DC9_Hex_Digits[] = "0123456789ABCDEF";

inline constexpr std::array<int8_t, 256> DC9_Hex_Values = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 16; ++i)
        values[uint8_t(DC9_Hex_Digits[i])] = int8_t(i);
    return values;
}();

inline constexpr std::array<int8_t, 256> DC9_Cipher_Hex_Values = [] {
    std::array<int8_t, 256> values = DC9_Hex_Values;
    for (int i = 10; i < 16; ++i)
        values[uint8_t("abcdef"[i - 10])] = int8_t(i);
    return values;
}();

// The value of c as a hex digit, or -1.
constexpr int DC9_Hex_Value(uint8_t c) {
    return DC9_Hex_Values[c];
}
constexpr bool DC9_Is_Hex_Digit(uint8_t c) {
    return DC9_Hex_Values[c] >= 0;
}

// The value of c as a hex digit of cipher text (upper or lower case), or -1.
constexpr int DC9_Cipher_Hex_Value(uint8_t c) {
    return DC9_Cipher_Hex_Values[c];
}
