#include "app/core/status_texts.h"

#include <cstdio>

namespace {

bool Starts(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The digits after the last ": " (or after "(" for a count in brackets), "" when none.
std::string Number_After(std::string_view text, std::string_view marker) {
    const size_t at = text.rfind(marker);
    if (at == std::string_view::npos) return {};
    std::string digits;
    for (size_t k = at + marker.size(); k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k)
        digits += text[k];
    return digits;
}

std::string Count_Of(uint64_t count) {
    return std::to_string(count);
}

// A count of the last minute: red while anything was counted, green otherwise.
Status_Text Minute_Text(const std::string& what, const std::string& short_what, uint64_t count) {
    return {what + " in the last minute: " + Count_Of(count),
            short_what + "/min: " + Count_Of(count), count != 0 ? Port_Mark::Down : Port_Mark::Up};
}

std::string Two(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

} // namespace

std::string Short_Status_Text(std::string_view text) {
    if (text == "Receiver port closed.") return "Port closed";
    if (Starts(text, "Receiver port is open")) {
        std::string kinds;
        const std::string_view rest = text.substr(21);
        if (Starts(rest, " (")) {
            const size_t end = rest.find(')');
            std::string_view inside = rest.substr(2, end == std::string_view::npos ? 0 : end - 2);
            for (size_t k = 0; k < inside.size(); ++k) {
                if (inside.substr(k, 5) == " and ") {
                    kinds += '+';
                    k += 4;
                } else {
                    kinds += inside[k];
                }
            }
            kinds = " (" + kinds + ")";
        }
        const std::string count = Number_After(text, ": ");
        return "Port open" + kinds +
               (count.empty() ? "" : " \u00b7 " + count + (count == "1" ? " panel" : " panels"));
    }
    if (Starts(text, "Automation software: connected (")) {
        const std::string count = Number_After(text, "(");
        return "Automation: " + count + " connected";
    }
    if (text == "Automation software server: connected.") return "Automation: connected";
    if (text == "Automation software server: not connected.") return "Automation: not connected";
    if (Starts(text, "Automation software port is open. Listen")) return "Automation: listening";
    if (text == "Automation software port closed.") return "Automation: closed";
    if (Starts(text, "Automation software port ") && text.size() > 34 &&
        text.substr(text.size() - 9) == " is open.")
        return "Automation: " + std::string(text.substr(25, text.size() - 34)) + " open";
    if (Starts(text, "Event store full")) return "Store full";
    if (Starts(text, "Event store cannot write")) return "Store cannot write";
    return std::string(text);
}

Store_State Store_State_Of(std::string_view panel_text) {
    if (panel_text.empty()) return Store_State::Durable;
    return Starts(panel_text, "Event store full") ? Store_State::Full : Store_State::Failing;
}

Status_Text Panels_Text(const Operator_Values& values) {
    if (!values.Port_Enabled)
        return {"Panels connected: port closed", "Panels: port closed", Port_Mark::Off};
    const std::string count = std::to_string(values.Panels);
    return {"Panels connected: " + count, "Panels: " + count, Port_Mark::Up};
}

Status_Text Answered_Text(const Operator_Values& values) {
    const std::string count = Count_Of(values.Answered_Minute);
    // Grey while no panel spoke: nothing wrong, nothing seen.
    return {"Frames answered in the last minute: " + count, "Answered/min: " + count,
            values.Answered_Minute != 0 ? Port_Mark::Up : Port_Mark::Off};
}

Status_Text Waiting_Text(const Operator_Values& values) {
    if (!values.Output_On)
        return {"Events waiting for the automation software: output off", "Waiting: off",
                Port_Mark::Off};
    const std::string count = Count_Of(values.Waiting);
    // Events wait for a moment on every report; they pile up only while the link is down.
    return {"Events waiting for the automation software: " + count, "Waiting: " + count,
            values.Waiting != 0 && !values.Link_Up ? Port_Mark::Down : Port_Mark::Up};
}

Status_Text Refused_Text(const Operator_Values& values) {
    return Minute_Text("Panel connections refused (all slots in use or too many from one address)",
                       "Refused", values.Refused_Minute);
}

Status_Text Bad_Frames_Text(const Operator_Values& values) {
    return Minute_Text("Frames refused (NAK: time outside the window, as a replayed frame; DUH: "
                       "content refused, as a forged or undecryptable one)",
                       "Bad frames", values.Bad_Frames_Minute);
}

Status_Text Link_Refused_Text(const Operator_Values& values) {
    if (!values.Output_On)
        return {"Automation connections refused: output off", "Link refused: off", Port_Mark::Off};
    return Minute_Text("Automation connections refused", "Link refused",
                       values.Link_Refused_Minute);
}

Status_Text Forwarded_Text(const Operator_Values& values) {
    if (!values.Last_Forwarded)
        return {"Last event forwarded: none yet", "Forwarded: none yet", Port_Mark::Off};
    const Local_Time& t = *values.Last_Forwarded;
    const std::string time = Two(t.Hour) + ":" + Two(t.Minute) + ":" + Two(t.Second);
    return {"Last event forwarded: " + std::to_string(t.Year) + "-" + Two(t.Month) + "-" +
                Two(t.Day) + " " + time,
            "Forwarded: " + time, Port_Mark::Up};
}

Status_Text Store_Text(Store_State store) {
    switch (store) {
    case Store_State::Failing:
        return {"Event store: writes failing, panels are not acknowledged", "Store: failing",
                Port_Mark::Down};
    case Store_State::Full:
        return {"Event store: full, panels are not acknowledged", "Store: full", Port_Mark::Down};
    case Store_State::Durable:
        break;
    }
    return {"Event store: writes durable", "Store: durable", Port_Mark::Up};
}

Status_Text Lost_Text(int lost) {
    const std::string count = std::to_string(lost);
    return {"Lost objects: " + count, "Lost: " + count,
            lost != 0 ? Port_Mark::Down : Port_Mark::Up};
}
