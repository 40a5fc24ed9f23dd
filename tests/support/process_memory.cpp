#include "tests/support/process_memory.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

long Resident_Kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

Peak_Resident::Peak_Resident(pid_t pid)
    : peak_(Resident_Kib(pid)), sampler_([this, pid] {
          while (!stop_.load()) {
              const long now = Resident_Kib(pid);
              long peak = peak_.load();
              while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
      }) {}

Peak_Resident::~Peak_Resident() {
    stop_ = true;
    sampler_.join();
}
