#pragma once
// A signal in the sense of the receiver's synchronisation objects: set, reset and waited on
// by several threads, with manual or automatic reset.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class Event {
  public:
    enum class Reset { Manual, Automatic };

    Event(Reset reset, bool initially_set) : reset_(reset), set_(initially_set) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset_Event();
    bool Is_Set() const;
    // How many times Reset_Event has been called: tells a thread that looks at the event now
    // and then whether it was reset, and perhaps set again, in between.
    uint64_t Resets() const;
    // Waits until the event is set or the time-out passes; a zero time-out only tests it.
    // An automatic-reset event is cleared by the wait that sees it set.
    bool Wait(std::chrono::milliseconds timeout);
    void Wait_Forever();

  private:
    const Reset reset_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
    uint64_t resets_ = 0;
};

} // namespace platform
