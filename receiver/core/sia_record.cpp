#include "receiver/core/sia_record.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// The whole text, zero-padded; a text that fills the field has no zero byte.
template <size_t N> void Put_Whole(char (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    // An empty view may have no data at all.
    if (!text.empty()) std::memcpy(field, text.data(), std::min(text.size(), N));
}

// The digits, zero-terminated, with as many leading zeros dropped as they need to fit.
template <size_t N> void Put_Fitting(char (&field)[N], std::string_view digits) {
    while (digits.size() > N - 1 && digits.front() == '0')
        digits.remove_prefix(1);
    Put_Whole(field, digits.size() < N ? digits : std::string_view{});
}

} // namespace

void Put_SIA_Event(Event_Record& record, const SIA_Event& event) {
    record.Event_Format = Event_Format_SIA;
    const char qualifier_event[] = {event.Function, event.Code[0], event.Code[1]};
    Put_Whole(record.Qualifier_Event, {qualifier_event, sizeof qualifier_event});
    Put_Whole(record.SIA_Area, event.Area);
    Put_Fitting(record.Group_Partition, event.Area);
    Put_Whole(record.SIA_Zone, event.Number);
    Put_Fitting(record.Zone_User, event.Number);
}
