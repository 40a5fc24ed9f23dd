#pragma once
// The resident memory of a process, as the kernel counts it, read from outside the process.
#include <sys/types.h>

#include <atomic>
#include <thread>

// VmRSS of /proc/<pid>/status in KiB; -1 when the process or the line is not there.
long Resident_Kib(pid_t pid);

// The largest resident memory of a process while the object lives, sampled every 20 ms on a
// thread of its own.
class Peak_Resident {
  public:
    explicit Peak_Resident(pid_t pid);
    ~Peak_Resident();
    Peak_Resident(const Peak_Resident&) = delete;
    Peak_Resident& operator=(const Peak_Resident&) = delete;

    long Kib() const { return peak_.load(); }

  private:
    std::atomic<long> peak_{-1};
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};
