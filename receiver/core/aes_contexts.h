#pragma once
// The AES contexts of one thread: one per key in use (the global key, each account's key), set
// up the first time the key is used and kept from frame to frame. A key is found by its size
// and bytes, so a changed key gets a context of its own and never runs with the old one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "receiver/core/aes.h"
#include "store/core/account_keys.h"

class AES_Contexts {
  public:
    // The context of the first 16, 24 or 32 bytes of key, by aes_mode (see AES_Key_Bits).
    AES_Context& For(uint8_t aes_mode, const uint8_t key[32]);

    // The keys in use: the global key (global_mode 0: none) and the accounts' keys (null:
    // none). When either differs from the last call's, the contexts of every other key are
    // freed, so that a key taken out of use does not stay set up in memory. Called with each
    // snapshot of the keys taken (the intake's: once per pass); the comparison is of the key's
    // bytes and of the key table's identity.
    void Follow(uint8_t global_mode, const uint8_t global_key[32],
                const std::shared_ptr<const Account_Keys>& keys);

    size_t Size() const { return contexts_.size(); }

  private:
    // The key size in bits / 8, then the key's bytes, the rest zero.
    using Key_Bytes = std::array<uint8_t, 33>;
    static Key_Bytes Key_Of(uint8_t aes_mode, const uint8_t key[32]);

    std::map<Key_Bytes, std::unique_ptr<AES_Context>> contexts_;
    // What the last Follow was given (the global key's size 0: off).
    Key_Bytes global_{};
    std::weak_ptr<const Account_Keys> keys_;
};
