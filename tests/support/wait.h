#pragma once
// Waiting with a deadline: every wait in the tests has a bound, and nothing sleeps a fixed time
// to let things happen.
#include <chrono>
#include <thread>

using Clock = std::chrono::steady_clock;

// The bound of a wait for something that should come at once or within a timer's period.
constexpr std::chrono::milliseconds Test_Deadline = std::chrono::seconds(20);

// The milliseconds left until the moment, at least 0 (for poll).
inline int Remaining_Ms(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Polls the condition every 10 ms until it holds or the limit passes; the condition's last value.
template <typename Condition>
bool Wait_Until(Condition condition, std::chrono::milliseconds limit = Test_Deadline) {
    const auto until = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
