#include "tests/support/link_test_panel.h"

#include <string>

#include "tests/support/tcp_peer.h"

namespace {

const std::string Link_Test = "\nE25E0015\"NULL\"0001R1L1#1234[]\r";

} // namespace

Link_Test_Panel::Link_Test_Panel(uint16_t port, std::chrono::milliseconds pause,
                                 std::chrono::milliseconds timeout)
    : thread_([this, port, pause, timeout] { Run(port, pause, timeout); }) {}

Link_Test_Panel::Figures Link_Test_Panel::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    const std::lock_guard lock(mutex_);
    return figures_;
}

void Link_Test_Panel::Run(uint16_t port, std::chrono::milliseconds pause,
                          std::chrono::milliseconds timeout) {
    Tcp_Connection connection;
    while (!stop_.load()) {
        if (!connection.Is_Open()) connection = Tcp_Connection::To(port);
        const auto sent = Clock::now();
        const bool answered =
            connection.Send(Link_Test) &&
            connection.Read_Until('\r', timeout).value_or("").find("\"ACK\"") != std::string::npos;
        const double latency =
            std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        {
            const std::lock_guard lock(mutex_);
            ++figures_.Sent;
            if (answered) {
                ++figures_.Answered;
                figures_.Latency_Ms.push_back(latency);
            } else {
                ++figures_.Unanswered;
            }
        }
        if (!answered) connection.Close();
        std::this_thread::sleep_for(pause);
    }
}
