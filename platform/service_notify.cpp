/*
 * Sends state datagrams to the socket named by NOTIFY_SOCKET, opening and closing one datagram
 * socket for each message. It also reads the watchdog interval from WATCHDOG_USEC, honouring it
 * only when WATCHDOG_PID is unset or names this process.
 */
#include "platform/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

std::string Environment_Value(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Only text that is wholly a number is accepted: "", "12a" or an out-of-range value give nullopt.
template <typename Number> std::optional<Number> Parse_Number(const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

Service_Notifier::Service_Notifier(std::string socket_name)
    : socket_name_(std::move(socket_name)) {}

Service_Notifier Service_Notifier::From_Environment() {
    return Service_Notifier(Environment_Value("NOTIFY_SOCKET"));
}

bool Service_Notifier::Send(std::string_view state) const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_name_.empty() || socket_name_.size() >= sizeof address.sun_path) return false;
    // A name that begins with neither '/' nor '@' is refused without sending.
    if (socket_name_[0] != '/' && socket_name_[0] != '@') return false;
    std::memcpy(address.sun_path, socket_name_.data(), socket_name_.size());
    // An abstract socket's name begins with a zero byte and is as long as given.
    if (address.sun_path[0] == '@') address.sun_path[0] = 0;
    // A path also counts its terminating zero from the zeroed struct: "/run/n" (6 bytes) gives
    // offset + 7. An abstract name counts exactly its given bytes: "@n" gives offset + 2.
    const auto length =
        socklen_t(offsetof(sockaddr_un, sun_path) + socket_name_.size() + (socket_name_[0] == '/'));

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
    const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    // A partial send counts as failure.
    return sent == ssize_t(state.size());
}

std::optional<std::chrono::microseconds> Watchdog_Interval_From_Environment() {
    const std::string pid_text = Environment_Value("WATCHDOG_PID");
    // A WATCHDOG_PID that does not parse yields nullopt, which never equals the pid, so the
    // watchdog is off.
    if (!pid_text.empty() && Parse_Number<pid_t>(pid_text) != ::getpid()) return std::nullopt;
    const auto usec = Parse_Number<uint64_t>(Environment_Value("WATCHDOG_USEC"));
    // Unset, malformed or zero WATCHDOG_USEC all mean no watchdog.
    if (!usec || *usec == 0) return std::nullopt;
    return std::chrono::microseconds(*usec);
}

} // namespace platform
