#pragma once
// A value that one thread replaces as a whole and others read: a reader takes the current
// version and keeps it, unchanged, for as long as it holds it. The pointer is swapped under a
// lock held only for the copy of the pointer itself (this library's std::atomic<shared_ptr>
// releases its internal lock without ordering a reader's load before the next store).
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

template <typename T> class Snapshot {
  public:
    explicit Snapshot(T initial = T{}) : current_(std::make_shared<const T>(std::move(initial))) {}
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    std::shared_ptr<const T> Current() const {
        const std::lock_guard lock(mutex_);
        return current_;
    }

    void Publish(T value) {
        auto next = std::make_shared<const T>(std::move(value));
        const std::lock_guard lock(mutex_);
        current_.swap(next); // the old version is released outside the lock
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const T> current_;
};

} // namespace platform
