#pragma once
// An HTTP client that never finishes its request: on a thread of its own it sends a request
// head one byte every 100 ms, and when the server closes the connection it connects again, so
// that the server always has it to deal with. It stops when destroyed or after its limit.
#include <atomic>
#include <cstdint>
#include <thread>

#include "tests/support/wait.h"

class Dribbling_Client {
  public:
    explicit Dribbling_Client(uint16_t port, std::chrono::milliseconds limit = 2 * Test_Deadline);
    ~Dribbling_Client();
    Dribbling_Client(const Dribbling_Client&) = delete;
    Dribbling_Client& operator=(const Dribbling_Client&) = delete;

    // Bytes sent so far, and how many of its connections the server closed.
    int Bytes_Sent() const { return bytes_sent_.load(); }
    int Closed_By_Server() const { return closed_by_server_.load(); }

  private:
    void Run(uint16_t port, std::chrono::milliseconds limit);

    std::atomic<bool> stop_{false};
    std::atomic<int> bytes_sent_{0};
    std::atomic<int> closed_by_server_{0};
    std::thread thread_;
};
