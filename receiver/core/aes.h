#pragma once
// AES (FIPS-197) with 128, 192 and 256-bit keys in the CBC form of the DC-09 frames: an
// all-zero initialisation vector, whole 16-byte blocks, no padding scheme. The cipher is
// libcrypto's: the processor's AES instructions where there are any, and no table look-ups
// indexed by key or data bytes, whose cache traces would show the key to a process that
// shares the machine.
#include <cstddef>
#include <cstdint>

#include <openssl/types.h>

constexpr size_t AES_Block_Size = 16;

// 256 for mode 3, 192 for mode 2, 128 for every other mode value (0 off, 1 AES-128).
int AES_Key_Bits(uint8_t aes_mode);

// One key, set up once for enciphering and once for deciphering: a frame then only runs its
// blocks. Used by one thread at a time (the chain's state lives in it). Freeing it clears the
// key schedule.
class AES_Context {
  public:
    // The first key_bits / 8 bytes of key (key_bits 128, 192 or 256; any other value counts
    // as 128).
    AES_Context(const uint8_t* key, int key_bits);
    ~AES_Context();
    AES_Context(const AES_Context&) = delete;
    AES_Context& operator=(const AES_Context&) = delete;

    int Key_Bits() const { return key_bits_; }

    // CBC with a zero initialisation vector over `blocks` whole blocks of buf, in place.
    // False when the library failed (out of memory when the key was set up): buf then holds
    // nothing usable and must not be sent or trusted.
    [[nodiscard]] bool CBC_Encrypt(uint8_t* buf, size_t blocks);
    [[nodiscard]] bool CBC_Decrypt(uint8_t* buf, size_t blocks);

  private:
    // One direction: libcrypto's context, whose chain runs on from call to call, and the block
    // that chain stands at (the last cipher block of the previous call, zero at first).
    struct Chain {
        EVP_CIPHER_CTX* Context;
        uint8_t Last[AES_Block_Size];
    };
    static bool Run_Chain(Chain& chain, bool encrypt, uint8_t* buf, size_t blocks);

    int key_bits_;
    Chain encrypt_;
    Chain decrypt_;
};

// The same with a key set up for this call alone (the tools, one-off checks).
bool AES_CBC_Encrypt(uint8_t* buf, size_t blocks, const uint8_t* key, int key_bits);
bool AES_CBC_Decrypt(uint8_t* buf, size_t blocks, const uint8_t* key, int key_bits);
