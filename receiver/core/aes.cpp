#include "receiver/core/aes.h"

#include <openssl/evp.h>

#include <climits>
#include <cstring>

namespace {

const EVP_CIPHER* CBC_Cipher(int key_bits) {
    return key_bits == 256   ? EVP_aes_256_cbc()
           : key_bits == 192 ? EVP_aes_192_cbc()
                             : EVP_aes_128_cbc();
}

// A context with the key set and no padding (the caller gives whole blocks, and with padding
// the library would hold the last block back), or null.
EVP_CIPHER_CTX* Make_Context(const uint8_t* key, int key_bits, int encrypt) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context) return nullptr;
    const uint8_t zero_iv[AES_Block_Size] = {};
    if (EVP_CipherInit_ex(context, CBC_Cipher(key_bits), nullptr, key, zero_iv, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
        EVP_CIPHER_CTX_free(context);
        return nullptr;
    }
    return context;
}

void Xor_Block(uint8_t* block, const uint8_t other[AES_Block_Size]) {
    for (size_t k = 0; k < AES_Block_Size; ++k)
        block[k] ^= other[k];
}

} // namespace

int AES_Key_Bits(uint8_t aes_mode) {
    return aes_mode == 3 ? 256 : aes_mode == 2 ? 192 : 128;
}

// Runs the blocks in place as a chain of their own from the zero initialisation vector. The
// context's chain runs on from the last call (restarting it through the library costs more
// than the blocks): enciphering, the first plain block is XORed with the block the chain stands
// at beforehand, which cancels it; deciphering, the first plain block is XORed with it after.
// A failure leaves the chain unknown: it is restarted, or the context dropped if that fails.
bool AES_Context::Run_Chain(Chain& chain, bool encrypt, uint8_t* buf, size_t blocks) {
    if (!chain.Context) return false;
    if (blocks == 0) return true;
    if (blocks > size_t(INT_MAX) / AES_Block_Size) return false;
    const int length = int(blocks * AES_Block_Size);
    uint8_t* const last = buf + length - AES_Block_Size;
    uint8_t next[AES_Block_Size];
    if (encrypt)
        Xor_Block(buf, chain.Last);
    else
        std::memcpy(next, last, AES_Block_Size);
    int written = 0;
    if (EVP_CipherUpdate(chain.Context, buf, &written, buf, length) != 1 || written != length) {
        const uint8_t zero_iv[AES_Block_Size] = {};
        if (EVP_CipherInit_ex(chain.Context, nullptr, nullptr, nullptr, zero_iv, -1) != 1) {
            EVP_CIPHER_CTX_free(chain.Context);
            chain.Context = nullptr;
        }
        std::memset(chain.Last, 0, AES_Block_Size);
        return false;
    }
    if (encrypt) {
        std::memcpy(chain.Last, last, AES_Block_Size);
    } else {
        Xor_Block(buf, chain.Last);
        std::memcpy(chain.Last, next, AES_Block_Size);
    }
    return true;
}

AES_Context::AES_Context(const uint8_t* key, int key_bits)
    : key_bits_(key_bits == 256 || key_bits == 192 ? key_bits : 128),
      encrypt_{Make_Context(key, key_bits_, 1), {}}, decrypt_{Make_Context(key, key_bits_, 0), {}} {
}

AES_Context::~AES_Context() {
    EVP_CIPHER_CTX_free(encrypt_.Context);
    EVP_CIPHER_CTX_free(decrypt_.Context);
}

bool AES_Context::CBC_Encrypt(uint8_t* buf, size_t blocks) {
    return Run_Chain(encrypt_, true, buf, blocks);
}

bool AES_Context::CBC_Decrypt(uint8_t* buf, size_t blocks) {
    return Run_Chain(decrypt_, false, buf, blocks);
}

bool AES_CBC_Encrypt(uint8_t* buf, size_t blocks, const uint8_t* key, int key_bits) {
    return AES_Context(key, key_bits).CBC_Encrypt(buf, blocks);
}

bool AES_CBC_Decrypt(uint8_t* buf, size_t blocks, const uint8_t* key, int key_bits) {
    return AES_Context(key, key_bits).CBC_Decrypt(buf, blocks);
}
