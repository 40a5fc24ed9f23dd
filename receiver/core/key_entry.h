#pragma once
// The AES key field of the receiver tab: how its text becomes the 32 key bytes of the settings
// (as text, or as hex digits), and how the key bytes are shown in it again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t Key_Bytes = 32;

// 32 for mode 3, 24 for mode 2, 16 for every other mode value.
size_t Key_Size_Of(uint8_t aes_mode);

// Text format: all 32 bytes become zero, then a text of at most 32 bytes (Latin-1) is copied
// to the start of the key; a longer text leaves the key all zero.
void Enter_Key_Text(uint8_t key[Key_Bytes], std::string_view latin1);

// Hex format: character i sets the high (even i) or low (odd i) 4 bits of key byte i / 2;
// digits 0-9, a-f and A-F. Bytes not reached keep their value. Stops at the first character
// that is not a hex digit or that would pass key_size bytes, and returns its index (the text
// is to be cut there); returns the text's length when every character was taken.
size_t Enter_Key_Hex(uint8_t key[Key_Bytes], std::string_view text, size_t key_size);

// The field's maximum length: 2 x key size in Hex format, the key size in Text format.
int Key_Field_Max_Length(uint8_t aes_mode, bool hex);

// Whether Text format can show the key's first key-size bytes: printable Latin-1 characters,
// then only zero bytes. Otherwise the field says so instead of showing a part of the key.
bool Key_Shows_As_Text(const uint8_t key[Key_Bytes], uint8_t aes_mode);

// What the field shows: the first key-size bytes as characters up to the first zero byte
// (Text), or as two lower-case hex digits each (Hex).
std::string Key_Display_Text(const uint8_t key[Key_Bytes], uint8_t aes_mode, bool hex);
