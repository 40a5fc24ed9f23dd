#pragma once
// AES (FIPS-197) with 128, 192 and 256-bit keys, and the CBC loops of the DC-09 frames:
// an all-zero initialisation vector, whole 16-byte blocks, no padding scheme.
#include <cstddef>
#include <cstdint>

constexpr size_t AES_Block_Size = 16;

// The expanded key: 4 x (rounds + 1) words, at most 60 (AES-256). Word i holds the FIPS-197
// word w[i], its first byte in the most significant position. Inverse_Word holds, for the
// rounds between the first and the last, the same words passed through InvMixColumns: the
// round keys of the standard's equivalent inverse cipher, which deciphers with tables.
struct Key_Schedule {
    uint32_t Word[60];
    uint32_t Inverse_Word[60];
};

// 256 for mode 3, 192 for mode 2, 128 for every other mode value (0 off, 1 AES-128).
int AES_Key_Bits(uint8_t aes_mode);

// Expands key_bits / 8 bytes of key (key_bits 128, 192 or 256; any other value counts as
// 128) into schedule and returns the number of rounds: 10, 12 or 14.
int AES_Expand_Key(const uint8_t* key, int key_bits, Key_Schedule& schedule);

// One block, in place, with a schedule from AES_Expand_Key and its rounds.
void AES_Encrypt_Block(uint8_t block[AES_Block_Size], const Key_Schedule& schedule, int rounds);
void AES_Decrypt_Block(uint8_t block[AES_Block_Size], const Key_Schedule& schedule, int rounds);

// CBC with a zero initialisation vector over `blocks` whole blocks of buf, in place. The key
// is expanded anew on every call; nothing is kept between calls.
void AES_CBC_Encrypt(uint8_t* buf, size_t blocks, const uint8_t* key, int key_bits);
void AES_CBC_Decrypt(uint8_t* buf, size_t blocks, const uint8_t* key, int key_bits);
