/*
 * Keeps one AES_Context per key in use, found by a key of size byte plus key bytes. For creates a
 * context on first use of a key, and Follow, given the keys in use, frees every other context when
 * the global key or the table changes.
 */
#include "receiver/core/aes_contexts.h"

#include <cstring>

AES_Contexts::Key_Bytes AES_Contexts::Key_Of(uint8_t aes_mode, const uint8_t key[32]) {
    const size_t bytes = size_t(AES_Key_Bits(aes_mode)) / 8;
    Key_Bytes k{};
    // For example, mode 1 gives 16 in byte 0, the key in bytes 1 to 16 and zeros after that. So a
    // 128-bit key never matches a 256-bit key with the same first 16 bytes.
    k[0] = uint8_t(bytes);
    std::memcpy(k.data() + 1, key, bytes);
    return k;
}

AES_Context& AES_Contexts::For(uint8_t aes_mode, const uint8_t key[32]) {
    const Key_Bytes k = Key_Of(aes_mode, key);
    auto found = contexts_.find(k);
    if (found == contexts_.end())
        found =
            contexts_.emplace(k, std::make_unique<AES_Context>(key, AES_Key_Bits(aes_mode))).first;
    return *found->second;
}

void AES_Contexts::Follow(uint8_t global_mode, const uint8_t global_key[32],
                          const std::shared_ptr<const Account_Keys>& keys) {
    // Mode 0 gives all zeros, the same value global_ starts with.
    const Key_Bytes global = global_mode != 0 ? Key_Of(global_mode, global_key) : Key_Bytes{};
    // Owner comparison: a new table allocated where a freed one was still counts as new.
    const bool same_keys = !keys_.owner_before(keys) && !keys.owner_before(keys_);
    if (global == global_ && same_keys) return;
    global_ = global;
    keys_ = keys;

    std::map<Key_Bytes, std::unique_ptr<AES_Context>> kept;
    const auto keep = [&](const Key_Bytes& k) {
        const auto found = contexts_.find(k);
        if (found != contexts_.end()) kept.insert(contexts_.extract(found));
    };
    if (global_mode != 0) keep(global);
    if (keys)
        for (const Key_Record& record : keys->Records())
            keep(Key_Of(record.AES_Mode, record.Key));
    // After the swap, contexts_ holds only the kept contexts, and the old ones are freed when kept
    // goes out of scope.
    contexts_.swap(kept); // the rest are freed with kept
}
