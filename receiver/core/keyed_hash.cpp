#include "receiver/core/keyed_hash.h"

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
    // The tail up to a whole word, then whole words read at once, then the rest into the tail.
    for (; left != 0 && length_ % 8 != 0; --left, ++at) {
        tail_ |= uint64_t(*at) << (8 * (length_ % 8));
        if (++length_ % 8 == 0) {
            Compress(tail_);
            tail_ = 0;
        }
    }
    for (; left >= 8; left -= 8, at += 8, length_ += 8)
        Compress(Little_Endian_Word(at));
    for (; left != 0; --left, ++at, ++length_)
        tail_ |= uint64_t(*at) << (8 * (length_ % 8));
}

uint64_t Keyed_Hash::Finish() {
    Compress(tail_ | (length_ << 56));
    v_[2] ^= 0xff;
    for (int k = 0; k < 4; ++k)
        Round(v_);
    return v_[0] ^ v_[1] ^ v_[2] ^ v_[3];
}
