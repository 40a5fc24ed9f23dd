#include "receiver/core/sia_data.h"

#include <optional>

#include "records/event_record.h"

namespace {

bool Is_Upper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool Is_Lower(char c) {
    return c >= 'a' && c <= 'z';
}

bool Is_Digit(char c) {
    return c >= '0' && c <= '9';
}

// The function letter of the block and the modifiers that apply in it.
struct Block {
    char Function = 0;
    std::string_view Area;
    std::string_view User;
};

// The run of digits at i when it has from least to most of them; i moves past it.
std::optional<std::string_view> Take_Digits(std::string_view packet, size_t& i, size_t least,
                                            size_t most) {
    size_t n = 0;
    while (i + n < packet.size() && Is_Digit(packet[i + n]))
        ++n;
    if (n < least || n > most) return std::nullopt;
    const std::string_view digits = packet.substr(i, n);
    i += n;
    return digits;
}

// Two digits at i that make a number up to limit; i moves past them.
bool Take_Two_Digits(std::string_view packet, size_t& i, int limit) {
    const std::optional<std::string_view> digits = Take_Digits(packet, i, 2, 2);
    return digits && ((*digits)[0] - '0') * 10 + ((*digits)[1] - '0') <= limit;
}

// hh:mm or hh:mm:ss.
bool Take_Time(std::string_view packet, size_t& i) {
    if (!Take_Two_Digits(packet, i, 23) || i >= packet.size() || packet[i] != ':') return false;
    ++i;
    if (!Take_Two_Digits(packet, i, 59)) return false;
    if (i >= packet.size() || packet[i] != ':') return true;
    ++i;
    return Take_Two_Digits(packet, i, 59);
}

// The modifier whose name is at i - 2; i moves past its value.
bool Take_Modifier(std::string_view name, std::string_view packet, size_t& i, Block& block) {
    if (name == "ti") return Take_Time(packet, i);
    std::optional<std::string_view> digits;
    if (name == "ri") {
        digits = Take_Digits(packet, i, 1, SIA_Area_Digits);
        if (digits) block.Area = *digits;
    } else if (name == "id") {
        digits = Take_Digits(packet, i, 1, SIA_Number_Digits);
        if (digits) block.User = *digits;
    } else if (name == "pi") {
        digits = Take_Digits(packet, i, 1, SIA_Number_Digits);
    }
    return digits.has_value();
}

// The text "^...^" at i: printable characters other than "^", read and not kept; i moves
// past its closing "^".
bool Take_Text(std::string_view packet, size_t& i) {
    for (size_t k = i + 1; k < packet.size(); ++k) {
        if (packet[k] == SIA_Text_Mark) {
            i = k + 1;
            return true;
        }
        if (packet[k] < ' ' || packet[k] > '~') return false;
    }
    return false;
}

// The first "/" at or after from that is not inside a text, or npos.
size_t Packet_End(std::string_view data, size_t from) {
    bool in_text = false;
    for (size_t k = from; k < data.size(); ++k) {
        if (data[k] == SIA_Text_Mark) in_text = !in_text;
        if (data[k] == '/' && !in_text) return k;
    }
    return std::string_view::npos;
}

bool Parse_Packet(std::string_view packet, Block& block, SIA_Events& events) {
    size_t run = 0;
    while (run < packet.size() && Is_Upper(packet[run]))
        ++run;
    size_t i = 0;
    if (run % 2 == 1) {
        if (!Is_SIA_Function(packet[0])) return false;
        block = Block{packet[0], {}, {}};
        i = 1;
    }
    if (block.Function == 0 || packet.empty()) return false;
    while (i < packet.size()) {
        if (packet[i] == SIA_Text_Mark) {
            if (!Take_Text(packet, i)) return false;
            continue;
        }
        if (i + 1 >= packet.size()) return false;
        const std::string_view pair = packet.substr(i, 2);
        i += 2;
        if (Is_Upper(pair[0]) && Is_Upper(pair[1])) {
            const std::optional<std::string_view> number =
                Take_Digits(packet, i, 0, SIA_Number_Digits);
            if (!number || events.Count == SIA_Max_Events) return false;
            events.Event[events.Count++] =
                SIA_Event{block.Function, pair, block.Area, number->empty() ? block.User : *number};
        } else if (!Is_Lower(pair[0]) || !Is_Lower(pair[1]) ||
                   !Take_Modifier(pair, packet, i, block)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool Parse_SIA_Data(std::string_view data, SIA_Events& events) {
    events.Count = 0;
    Block block;
    for (size_t start = 0;;) {
        const size_t slash = Packet_End(data, start);
        if (!Parse_Packet(data.substr(start, slash - start), block, events)) return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return events.Count > 0;
}
