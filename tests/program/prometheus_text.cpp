/*
 * Checks text against the exposition format line by line and stops at the first error. The whole
 * text must end with a newline, and each line is then a HELP, a TYPE or a sample. HELP and TYPE
 * names go into sets so that duplicates are caught. A sample splits into a metric name, an
 * optional label block read by Read_Labels, and a value checked by Is_Value. A sample's metric
 * must already have a TYPE, and its series text becomes the map key.
 */
#include "tests/program/prometheus_text.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

// colon_allowed is true for metric names and false for label names. A digit may appear anywhere
// except first.
bool Is_Name(const std::string& name, bool colon_allowed) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' &&
            !(colon_allowed && c == ':'))
            return false;
    return true;
}

// The three special spellings are matched first. Any other value must be consumed whole by strtod,
// so "1x" fails, and so does the empty string.
bool Is_Value(const std::string& text) {
    if (text == "NaN" || text == "+Inf" || text == "-Inf") return true;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
}

// "{a=\"x\",b=\"y\"}" from position at the brace; "" past the closing brace, or an error.
std::string Read_Labels(const std::string& line, size_t& at) {
    // Names already seen in this label block, used to refuse a name given twice.
    std::set<std::string> names;
    // Steps over the opening brace.
    ++at;
    while (at < line.size() && line[at] != '}') {
        const size_t equals = line.find('=', at);
        if (equals == std::string::npos) return "a label without '='";
        const std::string name = line.substr(at, equals - at);
        if (!Is_Name(name, false) || name.starts_with("__")) return "bad label name " + name;
        if (!names.insert(name).second) return "label " + name + " twice";
        at = equals + 1;
        if (at >= line.size() || line[at] != '"') return "label value not quoted";
        // A backslash must be followed by \, " or n. An escaped quote does not end the value, so
        // c\" is read as one value.
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] != '\\') continue;
            ++at;
            if (at >= line.size() || (line[at] != '\\' && line[at] != '"' && line[at] != 'n'))
                return "bad escape in a label value";
        }
        if (at >= line.size()) return "label value not closed";
        ++at;
        // The comma between labels is consumed when present.
        if (at < line.size() && line[at] == ',') ++at;
    }
    if (at >= line.size()) return "labels not closed";
    // Leaves at just past the closing brace, where the caller expects the space before the value.
    ++at;
    return {};
}

} // namespace

Prometheus_Samples Read_Prometheus_Text(const std::string& text) {
    Prometheus_Samples out;
    // Empty text is refused here, since it has no final newline.
    if (text.empty() || text.back() != '\n') {
        out.Error = "the text does not end with a newline";
        return out;
    }
    // Names that already have a HELP line, used to refuse a second one.
    std::set<std::string> helped;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Records the line number and the line's text, then returns out so that each caller can return
    // it at once.
    auto fail = [&](const std::string& why) {
        out.Error = "line " + std::to_string(number) + ": " + why + ": " + line;
        return out;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
            // "# HELP " and "# TYPE " are both 7 characters long, so rest starts at the metric
            // name.
            const std::string rest = line.substr(7);
            const size_t space = rest.find(' ');
            if (space == std::string::npos) return fail("no text after the name");
            const std::string name = rest.substr(0, space);
            const std::string what = rest.substr(space + 1);
            if (!Is_Name(name, true)) return fail("bad metric name");
            // The third character tells HELP from TYPE. HELP text is not checked beyond the name.
            if (line[2] == 'H') {
                if (!helped.insert(name).second) return fail("HELP twice");
                continue;
            }
            if (what != "counter" && what != "gauge" && what != "untyped")
                return fail("unknown type");
            if (out.Types.count(name) != 0) return fail("TYPE twice");
            if (what == "counter" && !name.ends_with("_total")) return fail("counter not _total");
            out.Types[name] = what;
            continue;
        }
        // Empty lines, and comment lines other than HELP and TYPE, are refused.
        if (line.empty() || line[0] == '#') return fail("not a HELP, TYPE or sample line");
        size_t at = 0;
        while (at < line.size() && line[at] != '{' && line[at] != ' ')
            ++at;
        const std::string name = line.substr(0, at);
        if (!Is_Name(name, true)) return fail("bad metric name");
        // The TYPE must name this exact metric: a sample a_total needs "# TYPE a_total ...".
        if (out.Types.count(name) == 0) return fail("sample before its TYPE");
        if (at < line.size() && line[at] == '{') {
            const std::string error = Read_Labels(line, at);
            if (!error.empty()) return fail(error);
        }
        // The key keeps the label block as written, for example a{b="c"}.
        const std::string series = line.substr(0, at);
        if (at >= line.size() || line[at] != ' ') return fail("no value");
        const std::string value = line.substr(at + 1);
        if (!Is_Value(value)) return fail("bad value");
        // emplace fails when the key is already present, which is how a repeated series is caught.
        if (!out.Series.emplace(series, std::strtod(value.c_str(), nullptr)).second)
            return fail("series twice");
    }
    return out;
}
