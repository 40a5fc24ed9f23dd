/*
 * Turns a text such as "mix:ack,nak,none" into a list of answer steps and hands them out in a
 * repeating cycle; Answer_Name turns a step back into its word.
 */
#include "tools/automation-sim/answer_plan.h"

#include <charconv>
#include <cstdio>

#include "automation/core/mlr2_format.h"

namespace {

std::optional<Answer_Step> Parse_Step(std::string_view word) {
    if (word == "ack") return Answer_Step{false, MLR2_Ack};
    if (word == "nak") return Answer_Step{false, MLR2_Nak};
    if (word == "none") return Answer_Step{true, 0};
    if (word == "late") return Answer_Step{false, MLR2_Ack, true};
    // Only exactly two hex digits are taken: "0x41" gives 0x41, while "0x4" and "0x412" are
    // rejected.
    if (word.size() == 4 && (word.starts_with("0x") || word.starts_with("0X"))) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(word.data() + 2, word.data() + 4, value, 16);
        if (error == std::errc() && end == word.data() + 4)
            return Answer_Step{false, static_cast<uint8_t>(value)};
    }
    return std::nullopt;
}

} // namespace

std::string Answer_Name(const Answer_Step& step) {
    if (step.silent) return "none";
    // Checked before the byte, so a late step is named "late" even though its byte is the ack.
    if (step.late) return "late";
    if (step.byte == MLR2_Ack) return "ack";
    if (step.byte == MLR2_Nak) return "nak";
    char text[8];
    // Prints two upper-case hex digits, so byte 0x41 becomes "0x41".
    std::snprintf(text, sizeof text, "0x%02X", step.byte);
    return text;
}

std::optional<Answer_Plan> Answer_Plan::Parse(std::string_view text) {
    if (text.starts_with("mix:")) text.remove_prefix(4);
    Answer_Plan plan;
    while (true) {
        std::size_t comma = text.find(',');
        // Without a comma, substr takes the rest of the text. An empty piece, as in "ack,,nak",
        // matches no word and fails the whole parse, so a parsed plan holds at least one step.
        std::optional<Answer_Step> step = Parse_Step(text.substr(0, comma));
        if (!step) return std::nullopt;
        plan.steps_.push_back(*step);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return plan;
}

Answer_Step Answer_Plan::Next() {
    Answer_Step step = steps_[next_];
    // With three steps and next_ at 2, step 2 is returned and next_ wraps to 0.
    next_ = (next_ + 1) % steps_.size();
    return step;
}
