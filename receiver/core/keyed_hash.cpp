#include "receiver/core/keyed_hash.h"

#include <bit>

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
    size_t i = 0;
    // Bytes one at a time up to a whole word, then whole words, then the rest into the tail.
    for (; i < bytes.size() && (length_ % 8 != 0 || bytes.size() - i < 8); ++i) {
        tail_ |= uint64_t(bytes[i]) << (8 * (length_ % 8));
        if (++length_ % 8 == 0) {
            Compress(tail_);
            tail_ = 0;
        }
    }
    for (; bytes.size() - i >= 8; i += 8, length_ += 8) {
        uint64_t word = 0;
        for (size_t k = 0; k < 8; ++k)
            word |= uint64_t(bytes[i + k]) << (8 * k);
        Compress(word);
    }
    for (; i < bytes.size(); ++i, ++length_)
        tail_ |= uint64_t(bytes[i]) << (8 * (length_ % 8));
}

uint64_t Keyed_Hash::Finish() {
    Compress(tail_ | (length_ << 56));
    v_[2] ^= 0xff;
    for (int k = 0; k < 4; ++k)
        Round(v_);
    return v_[0] ^ v_[1] ^ v_[2] ^ v_[3];
}
