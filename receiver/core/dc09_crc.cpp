#include "receiver/core/dc09_crc.h"

#include <array>

namespace {

using Crc_Tables = std::array<std::array<uint16_t, 256>, 8>;

// Table 0: the register after shifting one byte through it, bit 0 first, with 0xA001 (0x8005
// reflected) XORed in whenever the bit that falls out is set. Table k: the same byte followed
// by k zero bytes, so that eight bytes are taken at a time.
constexpr Crc_Tables Build_Tables() {
    Crc_Tables t{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        uint16_t crc = uint16_t(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
        t[0][byte] = crc;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (unsigned byte = 0; byte < 256; ++byte)
            t[k][byte] = uint16_t((t[k - 1][byte] >> 8) ^ t[0][t[k - 1][byte] & 0xFF]);
    return t;
}

constexpr Crc_Tables Table = Build_Tables();

} // namespace

uint16_t DC9_Crc16(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (; n >= 8; n -= 8, data += 8) {
        crc = uint16_t(Table[7][(crc ^ data[0]) & 0xFF] ^ Table[6][((crc >> 8) ^ data[1]) & 0xFF] ^
                       Table[5][data[2]] ^ Table[4][data[3]] ^ Table[3][data[4]] ^
                       Table[2][data[5]] ^ Table[1][data[6]] ^ Table[0][data[7]]);
    }
    for (; n > 0; --n, ++data)
        crc = uint16_t((crc >> 8) ^ Table[0][(crc ^ *data) & 0xFF]);
    return crc;
}
