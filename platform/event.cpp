#include "platform/event.h"

namespace platform {

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void Event::Reset_Event() {
    std::lock_guard lock(mutex_);
    set_ = false;
    ++resets_;
}

bool Event::Is_Set() const {
    std::lock_guard lock(mutex_);
    return set_;
}

uint64_t Event::Resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
}

bool Event::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A zero time-out only looks: the condition variable would go through a futex wait that
    // has already timed out, on every call of a dispatcher that looks once per line.
    if (!set_ && timeout <= std::chrono::milliseconds::zero()) return false;
    if (!changed_.wait_for(lock, timeout, [this] { return set_; })) return false;
    if (reset_ == Reset::Automatic) set_ = false;
    return true;
}

void Event::Wait_Forever() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
    if (reset_ == Reset::Automatic) set_ = false;
}

} // namespace platform
