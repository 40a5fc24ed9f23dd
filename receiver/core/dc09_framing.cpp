#include "receiver/core/dc09_framing.h"

#include "receiver/core/dc09_crc.h"
#include "receiver/core/dc09_hex.h"

namespace {

// The value of the hex digits at[from, from + n).
size_t Hex_Number(const uint8_t* at, size_t from, size_t n) {
    size_t value = 0;
    for (size_t k = from; k < from + n; ++k)
        value = value * 16 + size_t(DC9_Hex_Value(at[k]));
    return value;
}

} // namespace

DC9_Frame_Head Read_DC9_Frame_Head(const uint8_t* at, size_t held) {
    using State = DC9_Frame_Head::State;
    // 3 to 6 are length digits in both forms (the binary form's "0" is one); a digit that has
    // not come yet is waited for, one that is not hex ends it.
    for (size_t k = 3; k <= 6; ++k) {
        if (k >= held) return {State::Incomplete};
        if (!DC9_Is_Hex_Digit(at[k])) return {State::Malformed};
    }
    if (held <= 7) return {State::Incomplete};
    if (at[7] == '"' && at[3] == '0') {
        return {State::Complete, true, uint16_t(at[1] << 8 | at[2]), Hex_Number(at, 4, 3), 7};
    }
    if (!DC9_Is_Hex_Digit(at[1]) || !DC9_Is_Hex_Digit(at[2]) || !DC9_Is_Hex_Digit(at[7]))
        return {State::Malformed};
    if (held <= 8) return {State::Incomplete};
    if (!DC9_Is_Hex_Digit(at[8])) return {State::Malformed};
    return {State::Complete, false, uint16_t(Hex_Number(at, 1, 4)), Hex_Number(at, 5, 4), 9};
}

DC9_Cr_Place Place_DC9_Frame_Cr(const uint8_t* bytes, size_t quote, size_t length, size_t end,
                                uint16_t crc) {
    const size_t at_length = quote + length;
    // The quote itself is never the CR: a length of 0 has no room for it in either form.
    if (length > 0 && at_length - 1 < end && bytes[at_length - 1] == '\r' &&
        !(at_length < end && bytes[at_length] == '\r') && DC9_Crc16(bytes + quote, length) == crc)
        return {at_length - 1, true};
    return {at_length, false};
}
