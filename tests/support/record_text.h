#pragma once
// Text into the fixed-width text fields of the records: zero-padded, and a longer text cut so
// that the field keeps its terminating zero.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

template <size_t N> void Put_Text(char (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}
