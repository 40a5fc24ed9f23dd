/*
 * Keeps named sources in a mutex-guarded deque; each check compares every source's atomic mark
 * count with the count it saw last time, then records the new count.
 */
#include "platform/liveness.h"

namespace platform {

Liveness_Sources::Source& Liveness_Sources::Add(std::string name) {
    const std::lock_guard lock(mutex_);
    return sources_.emplace_back(std::move(name));
}

bool Liveness_Sources::All_Marked_Since_Last_Check(std::string* stalled) {
    const std::lock_guard lock(mutex_);
    bool all = true;
    for (Source& source : sources_) {
        const uint64_t marks = source.marks_.load(std::memory_order_relaxed);
        if (marks == source.marks_seen_) {
            if (all && stalled != nullptr) *stalled = source.name_;
            all = false;
        }
        // Recorded for stalled sources too, so one that marks again passes the next check.
        source.marks_seen_ = marks;
    }
    return all;
}

} // namespace platform
