#include "receiver/core/extended_data.h"

#include <cstring>
#include <string_view>

namespace {

// The digits and dots (at most `most`) right after the first occurrence of tag.
std::string_view Digits_After(std::span<const char> extended_data, std::string_view tag,
                              size_t most) {
    const std::string_view text(extended_data.data(),
                                strnlen(extended_data.data(), extended_data.size()));
    const size_t at = text.find(tag);
    if (at == std::string_view::npos) return {};
    const std::string_view rest = text.substr(at + tag.size());
    size_t n = 0;
    while (n < rest.size() && n < most && ((rest[n] >= '0' && rest[n] <= '9') || rest[n] == '.'))
        ++n;
    return rest.substr(0, n);
}

} // namespace

Signal_Quality Signal_Quality_Of(std::span<const char> extended_data) {
    const std::string_view digits = Digits_After(extended_data, "[Q", 16);
    const std::string_view whole = digits.substr(0, digits.find('.'));
    if (whole.empty()) return {};
    uint32_t value = 0;
    for (const char digit : whole)
        value = (value * 10 + uint32_t(digit - '0')) % 256;
    return {true, value};
}

std::string Extended_Address_Of(std::span<const char> extended_data) {
    return std::string(Digits_After(extended_data, "[B", 15));
}
