#pragma once
// The CRC of DC-09 messages: CRC-16/ARC (polynomial 0x8005 reflected, initial value 0, no
// final XOR). "123456789" gives 0xBB3D.
#include <cstddef>
#include <cstdint>

uint16_t DC9_Crc16(const uint8_t* data, size_t n);
