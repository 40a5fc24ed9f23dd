#pragma once
// A well-behaved panel on a thread of its own: link tests on one connection, stop-and-wait, a
// pause after each answer, each answer awaited at most a time-out (after which the connection is
// opened anew, so that a late answer is not taken for the next one). Every answer's latency is
// kept.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class Link_Test_Panel {
  public:
    struct Figures {
        uint64_t Sent = 0;
        uint64_t Answered = 0; // with "ACK"
        uint64_t Unanswered = 0;
        std::vector<double> Latency_Ms; // of the answered ones, in order
    };

    Link_Test_Panel(uint16_t port, std::chrono::milliseconds pause,
                    std::chrono::milliseconds timeout);
    ~Link_Test_Panel() { Stop(); }
    Link_Test_Panel(const Link_Test_Panel&) = delete;
    Link_Test_Panel& operator=(const Link_Test_Panel&) = delete;

    // Ends the panel after the link test under way; its figures.
    Figures Stop();

  private:
    void Run(uint16_t port, std::chrono::milliseconds pause, std::chrono::milliseconds timeout);

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Figures figures_;
    std::thread thread_;
};
