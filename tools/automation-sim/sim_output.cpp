/*
 * Turns each parsed line and the answer it got into a printed description, either readable or in
 * the machine form of space-separated key=value fields. It also keeps the running counts that go
 * into the summary. Raw bytes from the link pass through Escape_Text before printing, so control
 * and non-ASCII bytes never reach the output as they are.
 */
#include "tools/automation-sim/sim_output.h"

void Sim_Tally::Count(const MLR2_Message& message, const Answer_Step& answer) {
    ++lines;
    switch (message.kind) {
    case MLR2_Message::Kind::Heartbeat:
        ++heartbeats;
        break;
    case MLR2_Message::Kind::Report:
    // SIA reports count as reports, which is why the summary has no separate SIA figure.
    case MLR2_Message::Kind::SIA:
        ++reports;
        break;
    case MLR2_Message::Kind::Unknown:
        ++unknown;
        break;
    }
    // Answers are sorted by their printed name; any name but ack, nak and none counts as other.
    std::string name = Answer_Name(answer);
    if (name == "ack")
        ++ack;
    else if (name == "nak")
        ++nak;
    else if (name == "none")
        ++none;
    else
        ++other;
}

std::string Escape_Text(std::string_view raw, bool machine) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size() * 2);
    for (char c : raw) {
        auto byte = static_cast<unsigned char>(c);
        // In the machine form a space would end the value and a backslash would clash with the
        // escapes, so "a b" becomes a\x20b. A byte such as 0x14 becomes \x14 in either form.
        if (byte < 0x20 || byte > 0x7E || (machine && (c == ' ' || c == '\\'))) {
            // High nibble, then low nibble: byte 0xE9 gives the digits E and 9.
            const char hex[] = {'\\', 'x', Hex[byte >> 4], Hex[byte & 0xF]};
            out.append(hex, sizeof hex);
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

std::string Machine_Fields(const MLR2_Message& m) {
    switch (m.kind) {
    case MLR2_Message::Kind::Heartbeat:
        return "kind=heartbeat receiver=" + m.receiver;
    case MLR2_Message::Kind::Report: {
        std::string s =
            "kind=report layout=" + m.layout + " receiver=" + m.receiver + " line=" + m.line;
        // A body whose widths did not fit is shown whole rather than as guessed fields.
        if (!m.fields_known) return s + " body=" + Escape_Text(m.body, true);
        // The qualifier is escaped as well, since it holds the character as sent, which may be any
        // byte.
        return s + " account=" + Escape_Text(m.account, true) +
               " qualifier=" + Escape_Text(std::string(1, m.qualifier), true) +
               " event=" + Escape_Text(m.event, true) + " group=" + Escape_Text(m.group, true) +
               " zone=" + Escape_Text(m.zone, true);
    }
    case MLR2_Message::Kind::SIA: {
        std::string s = "kind=sia layout=" + m.layout + " receiver=" + m.receiver +
                        " line=" + m.line + " account=" + Escape_Text(m.account, true);
        if (!m.fields_known) return s + " data=" + Escape_Text(m.sia_data, true);
        return s + " function=" + std::string(1, m.function) + " area=" + m.area +
               " code=" + m.code + " zone=" + m.zone;
    }
    // Unknown leaves the switch and falls through to the final return.
    case MLR2_Message::Kind::Unknown:
        break;
    }
    return "kind=unknown";
}

std::string Text_Fields(const MLR2_Message& m) {
    switch (m.kind) {
    case MLR2_Message::Kind::Heartbeat:
        return "heartbeat  receiver " + m.receiver;
    case MLR2_Message::Kind::Report: {
        std::string s = "report " + m.layout + "  receiver " + m.receiver + "  line " + m.line;
        if (!m.fields_known) return s + "  (fields of unusual width) " + Escape_Text(m.body, false);
        return s + "  account " + m.account + "  qualifier " + m.qualifier + "  event " + m.event +
               "  group " + m.group + "  zone " + m.zone;
    }
    case MLR2_Message::Kind::SIA: {
        std::string s = "sia " + m.layout + "  receiver " + m.receiver + "  line " + m.line +
                        "  account " + Escape_Text(m.account, false);
        if (!m.fields_known) return s + "  (not one event) " + Escape_Text(m.sia_data, false);
        // An empty area or zone prints as a dash, so the column is never blank.
        return s + "  function " + m.function + "  area " + (m.area.empty() ? "-" : m.area) +
               "  code " + m.code + "  zone " + (m.zone.empty() ? "-" : m.zone);
    }
    case MLR2_Message::Kind::Unknown:
        break;
    }
    return "unknown line";
}

} // namespace

// number is the line's position in the run; raw is the line as received, escaped for the chosen
// form.
std::string Describe_Line(uint64_t number, const MLR2_Message& message, std::string_view raw,
                          const Answer_Step& answer, bool machine) {
    std::string n = std::to_string(number);
    if (machine)
        return "line n=" + n + " " + Machine_Fields(message) + " answer=" + Answer_Name(answer) +
               " raw=" + Escape_Text(raw, true);
    return "#" + n + " " + Text_Fields(message) + "  -> " + Answer_Name(answer) + "   \"" +
           Escape_Text(raw, false) + "\"";
}

std::string Describe_Summary(const Sim_Tally& t, bool machine) {
    auto s = [](uint64_t v) { return std::to_string(v); };
    if (machine)
        return "summary lines=" + s(t.lines) + " heartbeats=" + s(t.heartbeats) +
               " reports=" + s(t.reports) + " unknown=" + s(t.unknown) + " ack=" + s(t.ack) +
               " nak=" + s(t.nak) + " none=" + s(t.none) + " other=" + s(t.other);
    return "Summary: " + s(t.lines) + " lines (" + s(t.heartbeats) + " heartbeats, " +
           s(t.reports) + " reports, " + s(t.unknown) + " unknown); answered ack " + s(t.ack) +
           ", nak " + s(t.nak) + ", none " + s(t.none) + ", other " + s(t.other);
}
