#pragma once
// What the simulated automation software answers, line after line: a cycle of steps.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How long a "late" answer comes after its line: past the receiver's 2000 ms answer wait.
inline constexpr std::chrono::milliseconds Late_Answer_Delay{2500};

struct Answer_Step {
    bool silent = false; // no answer at all
    uint8_t byte = 0x06;
    bool late = false; // 0x06 only after Late_Answer_Delay
};

// "ack", "nak", "none", "late" or a byte "0xNN"
std::string Answer_Name(const Answer_Step& step);

class Answer_Plan {
  public:
    // "ack", "nak", "none", "late", "0x41", or a cycle "mix:ack,nak,none" (the "mix:" may be
    // left out).
    static std::optional<Answer_Plan> Parse(std::string_view text);

    // The answer to the next line; the cycle starts again after its last step.
    Answer_Step Next();

  private:
    std::vector<Answer_Step> steps_;
    std::size_t next_ = 0;
};
