#pragma once
// The automation software's side of the receiver's output link, for end-to-end tests and
// benchmarks: MLR2 lines (each ending in DC4) read from a TCP connection and answered, and
// automation-sim as a child process with its standard output read line by line.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/tcp_peer.h"

constexpr char DC4 = 0x14;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
inline const std::string Heartbeat = std::string("101000           @    ") + DC4;

// The MLR2-DG line of a Contact ID event from receiver 1, line 1.
std::string Report(const std::string& account, const std::string& qualifier_event,
                   const std::string& group = "01", const std::string& zone = "015");

// Connects to the automation server port, retrying until the program listens.
Tcp_Connection Connect_Automation(uint16_t port, const char* from = "127.0.0.1");

// The next line, or "" after the limit; heartbeats answered 0x06 and skipped when asked.
std::string Next_Line(Tcp_Connection& automation, bool skip_heartbeats = false,
                      std::chrono::milliseconds limit = Test_Deadline);

// automation-sim from the build's bin folder.
class Automation_Sim : public Child_Process {
  public:
    explicit Automation_Sim(const std::vector<std::string>& arguments)
        : Child_Process(Bin("automation-sim"), arguments) {}

    // The port from its "ready ... port=N" line; 0 without one.
    uint16_t Ready_Port();
};
