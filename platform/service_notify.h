#pragma once
// The service manager's notification protocol: state lines such as "READY=1" sent as one
// datagram to the socket NOTIFY_SOCKET names (a path, or "@" for the abstract namespace), and
// the watchdog interval WATCHDOG_USEC asks for. Without NOTIFY_SOCKET nothing is sent.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Service_Notifier {
  public:
    // socket_name: NOTIFY_SOCKET's value; "" sends nothing.
    explicit Service_Notifier(std::string socket_name);
    // From NOTIFY_SOCKET.
    static Service_Notifier From_Environment();

    bool Enabled() const { return !socket_name_.empty(); }
    // One datagram with the state lines; false when it could not be sent (or is not enabled).
    bool Send(std::string_view state) const;

  private:
    std::string socket_name_;
};

// The watchdog interval from WATCHDOG_USEC, when it is set, positive, and meant for this
// process (WATCHDOG_PID unset or our pid).
std::optional<std::chrono::microseconds> Watchdog_Interval_From_Environment();

} // namespace platform
