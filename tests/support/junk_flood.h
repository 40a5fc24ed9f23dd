#pragma once
// Connections to a port on 127.0.0.1 that send random bytes as fast as the other end takes
// them, each on a thread of its own: a misbehaving device or a port scanner with a fast link.
// A connection the other end closes is opened again, so the flood goes on until Stop.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class Junk_Flood {
  public:
    Junk_Flood(uint16_t port, int connections);
    ~Junk_Flood() { Stop(); }
    Junk_Flood(const Junk_Flood&) = delete;
    Junk_Flood& operator=(const Junk_Flood&) = delete;

    // Ends every sender (each notices within 100 ms) and closes the connections.
    void Stop();

    uint64_t Bytes_Sent() const { return bytes_.load(); }
    // Connections opened, the first ones included.
    uint64_t Connections_Opened() const { return opened_.load(); }

  private:
    void Send_Junk(uint16_t port, size_t first_offset);

    std::string junk_; // random bytes, sent in slices from varying places
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> bytes_{0};
    std::atomic<uint64_t> opened_{0};
    std::vector<std::thread> senders_;
};
