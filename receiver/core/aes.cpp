#include "receiver/core/aes.h"

#include <cstring>

namespace {

// GF(2^8) with the AES polynomial x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Times_2(uint8_t x) {
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b; b >>= 1, a = Times_2(a))
        if (b & 1) product ^= a;
    return product;
}

constexpr uint32_t Rotate_Right(uint32_t w, int bits) {
    return (w >> bits) | (w << (32 - bits));
}

constexpr uint32_t Word_Of(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3;
}

// The S-box and its inverse, and the round tables: Te gives SubBytes and MixColumns of one
// byte in each of the four rows, Td InvSubBytes and InvMixColumns (multiples 14, 9, 13, 11).
// All are built at compile time from the field arithmetic.
struct Tables {
    uint8_t S[256]{};
    uint8_t Inv_S[256]{};
    uint32_t Te[4][256]{};
    uint32_t Td[4][256]{};
};

constexpr Tables Build_Tables() {
    Tables t;
    // Powers and logarithms of the generator 3 give the multiplicative inverses.
    uint8_t power[255]{}, log[256]{};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        log[x] = uint8_t(i);
        x = Multiply(x, 3);
    }
    for (int v = 0; v < 256; ++v) {
        uint8_t inverse = v ? power[(255 - log[v]) % 255] : 0;
        uint8_t s = inverse;
        for (int r = 1; r <= 4; ++r)
            s ^= uint8_t((inverse << r) | (inverse >> (8 - r)));
        s ^= 0x63;
        t.S[v] = s;
        t.Inv_S[s] = uint8_t(v);
    }
    for (int v = 0; v < 256; ++v) {
        const uint8_t s = t.S[v], i = t.Inv_S[v];
        const uint32_t te = Word_Of(Times_2(s), s, s, uint8_t(Times_2(s) ^ s));
        const uint32_t td =
            Word_Of(Multiply(i, 14), Multiply(i, 9), Multiply(i, 13), Multiply(i, 11));
        for (int row = 0; row < 4; ++row) {
            t.Te[row][v] = row ? Rotate_Right(te, 8 * row) : te;
            t.Td[row][v] = row ? Rotate_Right(td, 8 * row) : td;
        }
    }
    return t;
}

constexpr Tables T = Build_Tables();

static_assert(T.S[0x00] == 0x63 && T.S[0x53] == 0xED && T.S[0xFF] == 0x16);
static_assert(T.Inv_S[0x63] == 0x00 && T.Inv_S[0x16] == 0xFF);

constexpr uint8_t Round_Constant[11] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10,
                                        0x20, 0x40, 0x80, 0x1B, 0x36};

inline uint32_t Load(const uint8_t* p) {
    return Word_Of(p[0], p[1], p[2], p[3]);
}

inline void Store(uint8_t* p, uint32_t w) {
    p[0] = uint8_t(w >> 24);
    p[1] = uint8_t(w >> 16);
    p[2] = uint8_t(w >> 8);
    p[3] = uint8_t(w);
}

inline uint8_t Byte(uint32_t w, int row) {
    return uint8_t(w >> (24 - 8 * row));
}

inline uint32_t Sub_Word(uint32_t w) {
    return Word_Of(T.S[Byte(w, 0)], T.S[Byte(w, 1)], T.S[Byte(w, 2)], T.S[Byte(w, 3)]);
}

// SubBytes + ShiftRows + MixColumns for output column c: row r comes from column c + r.
inline uint32_t Round_Column(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return T.Te[0][Byte(a, 0)] ^ T.Te[1][Byte(b, 1)] ^ T.Te[2][Byte(c, 2)] ^ T.Te[3][Byte(d, 3)];
}

// SubBytes + ShiftRows without MixColumns, for the last round.
inline uint32_t Last_Column(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Word_Of(T.S[Byte(a, 0)], T.S[Byte(b, 1)], T.S[Byte(c, 2)], T.S[Byte(d, 3)]);
}

// InvShiftRows + InvSubBytes + InvMixColumns for output column c: row r comes from column
// c - r.
inline uint32_t Inv_Round_Column(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return T.Td[0][Byte(a, 0)] ^ T.Td[1][Byte(b, 1)] ^ T.Td[2][Byte(c, 2)] ^ T.Td[3][Byte(d, 3)];
}

// InvShiftRows + InvSubBytes without InvMixColumns, for the last round.
inline uint32_t Inv_Last_Column(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Word_Of(T.Inv_S[Byte(a, 0)], T.Inv_S[Byte(b, 1)], T.Inv_S[Byte(c, 2)],
                   T.Inv_S[Byte(d, 3)]);
}

// InvMixColumns of a round key word (Td undoes the S-box lookup it starts with).
inline uint32_t Inv_Mix_Column(uint32_t w) {
    return T.Td[0][T.S[Byte(w, 0)]] ^ T.Td[1][T.S[Byte(w, 1)]] ^ T.Td[2][T.S[Byte(w, 2)]] ^
           T.Td[3][T.S[Byte(w, 3)]];
}

// The FIPS-197 key expansion into schedule.Word; returns the number of rounds.
int Expand_Encryption_Key(const uint8_t* key, int key_bits, Key_Schedule& schedule) {
    const int nk = key_bits == 256 ? 8 : key_bits == 192 ? 6 : 4;
    const int rounds = nk + 6;
    uint32_t* w = schedule.Word;
    const int words = 4 * (rounds + 1);
    for (int i = 0; i < nk; ++i)
        w[i] = Load(key + 4 * i);
    // Group by group of nk words: RotWord, SubWord and the round constant on the first word
    // of each group, SubWord alone on the fifth word of a group of 8 (256-bit keys).
    for (int i = nk, group = 1; i < words; i += nk, ++group) {
        const uint32_t last = w[i - 1];
        w[i] = w[i - nk] ^ Sub_Word((last << 8) | (last >> 24)) ^
               uint32_t(Round_Constant[group]) << 24;
        for (int j = 1; j < nk && i + j < words; ++j) {
            const uint32_t previous = w[i + j - 1];
            w[i + j] = w[i + j - nk] ^ (nk == 8 && j == 4 ? Sub_Word(previous) : previous);
        }
    }
    return rounds;
}

inline void Xor_Block(uint8_t* target, const uint8_t* with) {
    for (size_t i = 0; i < AES_Block_Size; ++i)
        target[i] ^= with[i];
}

} // namespace

int AES_Key_Bits(uint8_t aes_mode) {
    switch (aes_mode) {
    case 3:
        return 256;
    case 2:
        return 192;
    default:
        return 128;
    }
}

int AES_Expand_Key(const uint8_t* key, int key_bits, Key_Schedule& schedule) {
    const int rounds = Expand_Encryption_Key(key, key_bits, schedule);
    for (int i = 4; i < 4 * rounds; ++i)
        schedule.Inverse_Word[i] = Inv_Mix_Column(schedule.Word[i]);
    return rounds;
}

void AES_Encrypt_Block(uint8_t block[AES_Block_Size], const Key_Schedule& schedule, int rounds) {
    const uint32_t* rk = schedule.Word;
    uint32_t s0 = Load(block) ^ rk[0], s1 = Load(block + 4) ^ rk[1];
    uint32_t s2 = Load(block + 8) ^ rk[2], s3 = Load(block + 12) ^ rk[3];
    for (int round = 1; round < rounds; ++round) {
        rk += 4;
        uint32_t t0 = Round_Column(s0, s1, s2, s3) ^ rk[0];
        uint32_t t1 = Round_Column(s1, s2, s3, s0) ^ rk[1];
        uint32_t t2 = Round_Column(s2, s3, s0, s1) ^ rk[2];
        uint32_t t3 = Round_Column(s3, s0, s1, s2) ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    Store(block, Last_Column(s0, s1, s2, s3) ^ rk[0]);
    Store(block + 4, Last_Column(s1, s2, s3, s0) ^ rk[1]);
    Store(block + 8, Last_Column(s2, s3, s0, s1) ^ rk[2]);
    Store(block + 12, Last_Column(s3, s0, s1, s2) ^ rk[3]);
}

// The standard's equivalent inverse cipher: per round InvSubBytes, InvShiftRows,
// InvMixColumns and AddRoundKey with the InvMixColumns of the round key, which gives the same
// result as the inverse cipher (InvShiftRows, InvSubBytes, AddRoundKey, InvMixColumns).
void AES_Decrypt_Block(uint8_t block[AES_Block_Size], const Key_Schedule& schedule, int rounds) {
    const uint32_t* rk = schedule.Word + 4 * rounds;
    uint32_t s0 = Load(block) ^ rk[0], s1 = Load(block + 4) ^ rk[1];
    uint32_t s2 = Load(block + 8) ^ rk[2], s3 = Load(block + 12) ^ rk[3];
    for (int round = rounds - 1; round > 0; --round) {
        const uint32_t* dk = schedule.Inverse_Word + 4 * round;
        uint32_t t0 = Inv_Round_Column(s0, s3, s2, s1) ^ dk[0];
        uint32_t t1 = Inv_Round_Column(s1, s0, s3, s2) ^ dk[1];
        uint32_t t2 = Inv_Round_Column(s2, s1, s0, s3) ^ dk[2];
        uint32_t t3 = Inv_Round_Column(s3, s2, s1, s0) ^ dk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk = schedule.Word;
    Store(block, Inv_Last_Column(s0, s3, s2, s1) ^ rk[0]);
    Store(block + 4, Inv_Last_Column(s1, s0, s3, s2) ^ rk[1]);
    Store(block + 8, Inv_Last_Column(s2, s1, s0, s3) ^ rk[2]);
    Store(block + 12, Inv_Last_Column(s3, s2, s1, s0) ^ rk[3]);
}

void AES_CBC_Encrypt(uint8_t* buf, size_t blocks, const uint8_t* key, int key_bits) {
    if (blocks == 0) return;
    Key_Schedule schedule; // enciphering needs only the words of the standard expansion
    const int rounds = Expand_Encryption_Key(key, key_bits, schedule);
    const uint8_t* previous = nullptr; // the zero initialisation vector
    for (size_t b = 0; b < blocks; ++b, buf += AES_Block_Size) {
        if (previous) Xor_Block(buf, previous);
        AES_Encrypt_Block(buf, schedule, rounds);
        previous = buf;
    }
}

void AES_CBC_Decrypt(uint8_t* buf, size_t blocks, const uint8_t* key, int key_bits) {
    if (blocks == 0) return;
    Key_Schedule schedule;
    const int rounds = AES_Expand_Key(key, key_bits, schedule);
    uint8_t previous[AES_Block_Size] = {}; // the zero initialisation vector
    uint8_t cipher[AES_Block_Size];
    for (size_t b = 0; b < blocks; ++b, buf += AES_Block_Size) {
        std::memcpy(cipher, buf, AES_Block_Size);
        AES_Decrypt_Block(buf, schedule, rounds);
        Xor_Block(buf, previous);
        std::memcpy(previous, cipher, AES_Block_Size);
    }
}
