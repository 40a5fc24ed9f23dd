/*
 * Turns the key field's text or hex digits into key bytes and back, with the key size taken from
 * the AES mode. Hex entry edits one nibble at a time in place, so a partly typed byte keeps its
 * other half.
 */
#include "receiver/core/key_entry.h"

#include <cstring>

#include "receiver/core/aes.h"

namespace {

// The digit's value 0 to 15, or -1 for any other character, which makes Enter_Key_Hex stop there.
int Hex_Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Control characters (C0, DEL, C1) have no glyph in the field.
bool Is_Printable_Latin1(uint8_t byte) {
    return (byte >= 0x20 && byte < 0x7F) || byte >= 0xA0;
}

} // namespace

size_t Key_Size_Of(uint8_t aes_mode) {
    return size_t(AES_Key_Bits(aes_mode)) / 8;
}

void Enter_Key_Text(uint8_t key[Key_Bytes], std::string_view latin1) {
    std::memset(key, 0, Key_Bytes);
    if (latin1.size() <= Key_Bytes) std::memcpy(key, latin1.data(), latin1.size());
}

size_t Enter_Key_Hex(uint8_t key[Key_Bytes], std::string_view text, size_t key_size) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int value = Hex_Value(text[i]);
        // Two characters fill one byte, so with key_size 16 a text of 33 hex digits stops at index
        // 32: i / 2 would be byte 16.
        if (value < 0 || i / 2 >= key_size || i / 2 >= Key_Bytes) return i;
        uint8_t& byte = key[i / 2];
        // Only the addressed nibble changes. For example, 'a' at i = 0 on a byte 0x05 gives 0xa5,
        // and then '3' at i = 1 gives 0xa3.
        byte = i % 2 == 0 ? uint8_t((byte & 0x0F) | (value << 4)) : uint8_t((byte & 0xF0) | value);
    }
    return text.size();
}

int Key_Field_Max_Length(uint8_t aes_mode, bool hex) {
    return int(Key_Size_Of(aes_mode)) * (hex ? 2 : 1);
}

std::string Key_Display_Text(const uint8_t key[Key_Bytes], uint8_t aes_mode, bool hex) {
    const size_t size = Key_Size_Of(aes_mode);
    // strnlen is bounded by the key size, so a key with no zero byte in its first size bytes shows
    // all of them.
    if (!hex)
        return std::string(reinterpret_cast<const char*>(key),
                           strnlen(reinterpret_cast<const char*>(key), size));
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += Digits[key[i] >> 4];
        text += Digits[key[i] & 15];
    }
    return text;
}

bool Key_Shows_As_Text(const uint8_t key[Key_Bytes], uint8_t aes_mode) {
    const size_t size = Key_Size_Of(aes_mode);
    const size_t text_end = strnlen(reinterpret_cast<const char*>(key), size);
    for (size_t i = 0; i < text_end; ++i)
        if (!Is_Printable_Latin1(key[i])) return false;
    // A nonzero byte after the first zero would be hidden by Text format, so such a key cannot be
    // shown as text.
    for (size_t i = text_end; i < size; ++i)
        if (key[i] != 0) return false;
    return true;
}
