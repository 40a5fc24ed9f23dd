#include "tools/automation-sim/mlr2_parse.h"

#include <algorithm>
#include <utility>

#include "automation/core/mlr2_format.h"
#include "receiver/core/sia_data.h"

namespace {

bool All_Digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::string_view Heartbeat_Tail = "000           @    ";

bool Parse_Heartbeat(std::string_view text, MLR2_Message& m) {
    if (text.size() <= 1 + Heartbeat_Tail.size() || text[0] != '1' ||
        !text.ends_with(Heartbeat_Tail))
        return false;
    std::string_view number = text.substr(1, text.size() - 1 - Heartbeat_Tail.size());
    std::string_view digits = number.starts_with('-') ? number.substr(1) : number;
    if (digits.size() < 2 || !All_Digits(digits)) return false;
    m.kind = MLR2_Message::Kind::Heartbeat;
    m.receiver = number;
    return true;
}

// Account, qualifier letter, event digits, group and zone, counted from the end with the usual
// widths; what is left in front is the account. A body whose event digits do not fall into
// place is left whole.
void Split_Body(MLR2_Message& m) {
    std::string_view body = m.body;
    constexpr std::size_t fixed = 1 + 3 + 2 + 3;
    if (body.size() < fixed || body.size() > fixed + 4) return;
    std::size_t a = body.size() - fixed;
    if (!All_Digits(body.substr(a + 1, 3))) return;
    m.account = body.substr(0, a);
    m.qualifier = body[a];
    m.event = body.substr(a + 1, 3);
    m.group = body.substr(a + 4, 2);
    m.zone = body.substr(a + 6, 3);
    m.fields_known = true;
}

// The receiver and line digits between the first character and marker; false when they are
// not at least three digits.
bool Split_Receiver_Line(std::string_view text, std::size_t marker, Layout_Hint hint,
                         MLR2_Message& m) {
    if (marker == std::string_view::npos) return false;
    std::string_view digits = text.substr(1, marker - 1);
    if (digits.size() < 3 || !All_Digits(digits)) return false;
    bool mlr2000 =
        hint == Layout_Hint::MLR2000 || (hint == Layout_Hint::Auto && digits.size() == 5);
    m.layout = mlr2000 ? "MLR2000" : "MLR2-DG";
    m.receiver = digits.substr(0, 2);
    m.line = digits.substr(2);
    return true;
}

bool Parse_Report(std::string_view text, Layout_Hint hint, MLR2_Message& m) {
    std::size_t marker = text.find(" 18");
    if (text.empty() || text[0] != '5' || !Split_Receiver_Line(text, marker, hint, m)) return false;
    m.kind = MLR2_Message::Kind::Report;
    m.body = text.substr(marker + 3);
    Split_Body(m);
    return true;
}

// A Contact ID event in the SIA line (an account longer than the Contact ID line carries):
// qualifier digit and event code, group, zone, separated by spaces. Read as a report.
bool Read_Contact_ID_Data(MLR2_Message& m) {
    const std::string_view data = m.sia_data;
    const std::size_t zone_space = data.find(' ', 5);
    if (data.size() < 6 || !All_Digits(data.substr(0, 4)) || data[4] != ' ' ||
        zone_space == std::string_view::npos || data.find(' ', zone_space + 1) != data.npos)
        return false;
    m.kind = MLR2_Message::Kind::Report;
    m.body = data;
    m.qualifier = MLR2_Qualifier_Letter(data[0]);
    m.event = data.substr(1, 3);
    m.group = data.substr(5, zone_space - 5);
    m.zone = data.substr(zone_space + 1);
    m.fields_known = true;
    return true;
}

// "S" receiver line "[#" account "|" data "]".
bool Parse_SIA_Report(std::string_view text, Layout_Hint hint, MLR2_Message& m) {
    std::size_t marker = text.find("[#");
    std::size_t bar = text.find('|');
    if (text.empty() || text[0] != 'S' || !text.ends_with(']') || bar == std::string_view::npos ||
        bar < marker || !Split_Receiver_Line(text, marker, hint, m))
        return false;
    m.kind = MLR2_Message::Kind::SIA;
    m.account = text.substr(marker + 2, bar - marker - 2);
    m.sia_data = text.substr(bar + 1, text.size() - bar - 2);
    if (Read_Contact_ID_Data(m)) return true;
    SIA_Events events;
    if (!Parse_SIA_Data(m.sia_data, events) || events.Count != 1) return true;
    const SIA_Event& event = events.Event[0];
    m.function = event.Function;
    m.area = event.Area;
    m.code = event.Code;
    m.zone = event.Number;
    m.fields_known = true;
    return true;
}

} // namespace

MLR2_Message Parse_MLR2_Line(std::string_view text, Layout_Hint hint) {
    MLR2_Message m;
    if (!Parse_Heartbeat(text, m) && !Parse_Report(text, hint, m)) Parse_SIA_Report(text, hint, m);
    return m;
}

std::vector<std::string> MLR2_Line_Splitter::Feed(std::string_view bytes) {
    std::vector<std::string> lines;
    for (char c : bytes) {
        if (c == MLR2_Terminator)
            lines.push_back(std::exchange(pending_, {}));
        else
            pending_ += c;
    }
    return lines;
}
