#include "receiver/core/aes.h"

#include <openssl/evp.h>

#include <climits>

namespace {

const EVP_CIPHER* CBC_Cipher(int key_bits) {
    return key_bits == 256 ? EVP_aes_256_cbc() : key_bits == 192 ? EVP_aes_192_cbc()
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

// Restarts the chain from the zero initialisation vector, keeping the key, and runs it over
// the blocks in place.
bool Run_Chain(EVP_CIPHER_CTX* context, uint8_t* buf, size_t blocks) {
    if (!context) return false;
    if (blocks == 0) return true;
    if (blocks > size_t(INT_MAX) / AES_Block_Size) return false;
    const uint8_t zero_iv[AES_Block_Size] = {};
    if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, zero_iv, -1) != 1) return false;
    const int length = int(blocks * AES_Block_Size);
    int written = 0;
    return EVP_CipherUpdate(context, buf, &written, buf, length) == 1 && written == length;
}

} // namespace

int AES_Key_Bits(uint8_t aes_mode) {
    return aes_mode == 3 ? 256 : aes_mode == 2 ? 192 : 128;
}

AES_Context::AES_Context(const uint8_t* key, int key_bits)
    : key_bits_(key_bits == 256 || key_bits == 192 ? key_bits : 128),
      encrypt_(Make_Context(key, key_bits_, 1)), decrypt_(Make_Context(key, key_bits_, 0)) {}

AES_Context::~AES_Context() {
    EVP_CIPHER_CTX_free(encrypt_);
    EVP_CIPHER_CTX_free(decrypt_);
}

bool AES_Context::CBC_Encrypt(uint8_t* buf, size_t blocks) {
    return Run_Chain(encrypt_, buf, blocks);
}

bool AES_Context::CBC_Decrypt(uint8_t* buf, size_t blocks) {
    return Run_Chain(decrypt_, buf, blocks);
}

bool AES_CBC_Encrypt(uint8_t* buf, size_t blocks, const uint8_t* key, int key_bits) {
    return AES_Context(key, key_bits).CBC_Encrypt(buf, blocks);
}

bool AES_CBC_Decrypt(uint8_t* buf, size_t blocks, const uint8_t* key, int key_bits) {
    return AES_Context(key, key_bits).CBC_Decrypt(buf, blocks);
}
