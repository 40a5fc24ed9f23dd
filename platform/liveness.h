#pragma once
// The threads whose loops must keep running for the service to count as alive. Each source marks
// itself from its own loop (an atomic count); the watchdog's sender asks whether every source
// has marked since it last asked, and pings only then, so one hung loop stops the pings.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace platform {

class Liveness_Sources {
  public:
    class Source {
      public:
        explicit Source(std::string name) : name_(std::move(name)) {}
        // Any thread, lock-free: the source's loop went round.
        void Mark() { marks_.fetch_add(1, std::memory_order_relaxed); }
        const std::string& Name() const { return name_; }

      private:
        friend class Liveness_Sources;
        std::string name_;
        std::atomic<uint64_t> marks_{0};
        uint64_t marks_seen_ = 0; // the sender's, at its last check
    };

    // A new source; it stays valid as long as the list. A source added counts from its first
    // mark.
    Source& Add(std::string name);

    // The sender: whether every source has marked since the previous call (true with no
    // source). The first source that has not is named in stalled.
    bool All_Marked_Since_Last_Check(std::string* stalled = nullptr);

  private:
    std::mutex mutex_;
    std::deque<Source> sources_; // a deque keeps each source where it is
};

} // namespace platform
