#include "receiver/core/dc09_crc.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

uint16_t Crc(std::string_view s) {
    return DC9_Crc16(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The register shifted one bit at a time, as the CRC-16/ARC definition has it.
uint16_t Bitwise_Crc(std::string_view s) {
    uint16_t crc = 0;
    for (unsigned char byte : s) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ (byte >> bit)) & 1) != 0;
            crc >>= 1;
            if (mix) crc ^= 0xA001;
        }
    }
    return crc;
}

TEST(DC9_Crc16, CheckValue) {
    EXPECT_EQ(Crc("123456789"), 0xBB3D);
}

TEST(DC9_Crc16, NothingGivesZero) {
    EXPECT_EQ(DC9_Crc16(nullptr, 0), 0);
}

TEST(DC9_Crc16, TheExampleMessages) {
    EXPECT_EQ(Crc("\"NULL\"0001R1L1#1234[]"), 0xE25E);
    EXPECT_EQ(Crc("\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015]"), 0xE4FA);
}

TEST(DC9_Crc16, TableAgreesWithTheBitwiseDefinition) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    for (size_t n = 0; n <= all.size(); n += 17)
        EXPECT_EQ(Crc(all.substr(0, n)), Bitwise_Crc(all.substr(0, n)));
}

} // namespace
