#pragma once
// SipHash-2-4: a 64-bit hash keyed with a secret, fed in pieces. Without the secret a sender
// cannot choose input that hashes like another's, which a plain hash would let it do.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class Keyed_Hash {
  public:
    explicit Keyed_Hash(const std::array<uint64_t, 2>& key);

    void Add(std::span<const uint8_t> bytes);
    // The hash of everything added; the object is spent after it.
    uint64_t Finish();

  private:
    void Compress(uint64_t word);

    uint64_t v_[4];
    uint64_t tail_ = 0;    // bytes not yet making a whole word, little-endian
    uint64_t length_ = 0;  // bytes added
};
