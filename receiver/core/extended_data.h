#pragma once
// What intake reads from a frame's extended data blocks: the signal quality ("[Q") and the
// panel's own address ("[B"). The blocks are the decoder's Extended_Data text: at most 64
// characters, ending at the first zero byte.
#include <cstdint>
#include <span>
#include <string>

constexpr uint32_t No_Signal_Quality = 255;

struct Signal_Quality {
    bool Present = false;
    uint32_t Value = No_Signal_Quality; // 0..255; 255 when not present
};

// The characters right after the first "[Q" that are decimal digits or "." (at most 16). The
// quality is the whole-number part, the digits before the first ".", taken modulo 256 (so
// "300" gives 44 and "87.5" gives 87). Without a digit before the first "." (no "[Q", "[Q]",
// "[Q.5]") the frame carries no quality.
Signal_Quality Signal_Quality_Of(std::span<const char> extended_data);

// The characters right after the first "[B" that are decimal digits or "." (at most 15);
// empty when there are none.
std::string Extended_Address_Of(std::span<const char> extended_data);
