#pragma once
// A pseudo-terminal pair standing in for a serial line: the port under test opens the slave
// by its path, the test plays the far end on the master.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "automation/core/serial_port.h"

class Pty_Pair {
  public:
    Pty_Pair() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "openpty");
        path_ = ::ttyname(slave_);
    }
    ~Pty_Pair() {
        Close_Master();
        ::close(slave_);
    }
    Pty_Pair(const Pty_Pair&) = delete;
    Pty_Pair& operator=(const Pty_Pair&) = delete;

    const std::string& Path() const { return path_; }
    // The test's own descriptor of the slave, for reading its settings.
    int Slave() const { return slave_; }

    // Hangs the line up: the slave's open descriptors fail from now on.
    void Close_Master() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    void Send(const std::vector<uint8_t>& bytes) {
        if (::write(master_, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            throw std::system_error(errno, std::generic_category(), "write to master");
    }

    // Up to n bytes the far end receives, waiting at most 5 s for them.
    std::vector<uint8_t> Receive(size_t n) {
        std::vector<uint8_t> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            uint8_t buffer[64];
            const ssize_t r = ::read(master_, buffer, std::min(sizeof buffer, n - got.size()));
            if (r <= 0) break;
            got.insert(got.end(), buffer, buffer + r);
        }
        return got;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// Waits at most 5 s until n received bytes wait in the port's queue; the last count seen.
inline uint32_t Wait_Bytes_Waiting(Serial_Port& port, uint32_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint32_t waiting = port.Bytes_Waiting();
    while (waiting < n && std::chrono::steady_clock::now() < deadline) {
        ::usleep(1000);
        waiting = port.Bytes_Waiting();
    }
    return waiting;
}

// Opens a port on the pair's slave.
inline void Open_On(Serial_Port& port, const Pty_Pair& pty) {
    port.Set_Port_Name(pty.Path());
    port.Open();
}
