#pragma once
// Text into the fixed-width text fields of the records: zero-padded, and a longer text cut so
// that the field keeps its terminating zero.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "records/event_record.h"

template <size_t N> void Put_Text(char (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A Contact ID event of receiver 1, line 1, group 01, as the intake takes one in.
inline Event_Record Contact_ID_Event(std::string_view account, std::string_view qualifier_event,
                                     std::string_view zone = "015") {
    Event_Record record{};
    Put_Text(record.Receiver_Number, "1");
    Put_Text(record.Line_Number, "1");
    Put_Text(record.Account_Number, account);
    Put_Text(record.Qualifier_Event, qualifier_event);
    Put_Text(record.Group_Partition, "01");
    Put_Text(record.Zone_User, zone);
    return record;
}
