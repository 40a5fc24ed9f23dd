#include "receiver/core/keyed_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

void Round(uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = std::rotl(v[2], 32);
}

uint64_t Little_Endian_Word(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The first n (at most 8) bytes at `at` as the low bytes of a little-endian word.
uint64_t Little_Endian_Bytes(const uint8_t* at, size_t n) {
    if (n == 0) return 0; // at may be null then
    uint8_t word[8] = {};
    std::memcpy(word, at, n);
    return Little_Endian_Word(word);
}

} // namespace

Keyed_Hash::Keyed_Hash(const std::array<uint64_t, 2>& key)
    : v_{key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL,
         key[0] ^ 0x6c7967656e657261ULL, key[1] ^ 0x7465646279746573ULL} {}

void Keyed_Hash::Compress(uint64_t word) {
    v_[3] ^= word;
    Round(v_);
    Round(v_);
    v_[0] ^= word;
}

void Keyed_Hash::Add(std::span<const uint8_t> bytes) {
    const uint8_t* at = bytes.data();
    size_t left = bytes.size();
    // The tail up to a whole word, then whole words, then the rest into the tail: a few loads
    // each, not a step per byte.
    if (const size_t held = length_ % 8; held != 0) {
        const size_t n = std::min(left, 8 - held);
        tail_ |= Little_Endian_Bytes(at, n) << (8 * held);
        at += n;
        left -= n;
        length_ += n;
        if (length_ % 8 != 0) return;
        Compress(tail_);
        tail_ = 0;
    }
    for (; left >= 8; left -= 8, at += 8, length_ += 8)
        Compress(Little_Endian_Word(at));
    tail_ |= Little_Endian_Bytes(at, left);
    length_ += left;
}

uint64_t Keyed_Hash::Finish() {
    Compress(tail_ | (length_ << 56));
    v_[2] ^= 0xff;
    for (int k = 0; k < 4; ++k)
        Round(v_);
    return v_[0] ^ v_[1] ^ v_[2] ^ v_[3];
}
