#include "platform/service_notify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/liveness.h"
#include "tests/support/temp_folder.h"

namespace {

// A datagram socket bound to the name as NOTIFY_SOCKET gives it ("@" for an abstract one).
class Notify_Socket {
  public:
    explicit Notify_Socket(const std::string& name) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@') address.sun_path[0] = 0;
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
        const timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~Notify_Socket() { ::close(fd_); }
    bool Bound() const { return bound_; }
    std::string Receive() const {
        char buffer[256];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        return got < 0 ? std::string() : std::string(buffer, size_t(got));
    }

  private:
    int fd_;
    bool bound_;
};

TEST(Service_Notifier, Sends_One_Datagram_To_A_Path_Socket) {
    Temp_Folder folder;
    const std::string name = folder.File("notify");
    Notify_Socket socket(name);
    ASSERT_TRUE(socket.Bound());
    const platform::Service_Notifier notifier(name);
    ASSERT_TRUE(notifier.Enabled());
    EXPECT_TRUE(notifier.Send("READY=1\nSTATUS=up"));
    EXPECT_EQ(socket.Receive(), "READY=1\nSTATUS=up");
}

TEST(Service_Notifier, Sends_To_An_Abstract_Socket) {
    const std::string name = "@morvel-notify-test-" + std::to_string(::getpid());
    Notify_Socket socket(name);
    ASSERT_TRUE(socket.Bound());
    EXPECT_TRUE(platform::Service_Notifier(name).Send("WATCHDOG=1"));
    EXPECT_EQ(socket.Receive(), "WATCHDOG=1");
}

TEST(Service_Notifier, Without_A_Socket_Sends_Nothing) {
    const platform::Service_Notifier none("");
    EXPECT_FALSE(none.Enabled());
    EXPECT_FALSE(none.Send("READY=1"));
    EXPECT_FALSE(platform::Service_Notifier("relative/name").Send("READY=1"));
}

TEST(Watchdog_Interval, From_The_Environment_For_This_Process_Only) {
    struct Case {
        const char* usec;
        std::string pid;
        std::optional<std::chrono::microseconds> expected;
    };
    const std::string own = std::to_string(::getpid());
    const Case cases[] = {
        {"30000000", "", std::chrono::microseconds(30000000)},
        {"30000000", own, std::chrono::microseconds(30000000)},
        {"30000000", "1", std::nullopt},
        {"0", "", std::nullopt},
        {"abc", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        ::setenv("WATCHDOG_USEC", c.usec, 1);
        if (c.pid.empty())
            ::unsetenv("WATCHDOG_PID");
        else
            ::setenv("WATCHDOG_PID", c.pid.c_str(), 1);
        EXPECT_EQ(platform::Watchdog_Interval_From_Environment(), c.expected)
            << c.usec << " pid " << c.pid;
    }
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
}

TEST(Liveness_Sources, Every_Source_Must_Mark_Between_Checks) {
    platform::Liveness_Sources sources;
    platform::Liveness_Sources::Source& window = sources.Add("window thread");
    platform::Liveness_Sources::Source& dispatcher = sources.Add("dispatcher");
    std::string stalled;
    EXPECT_FALSE(sources.All_Marked_Since_Last_Check(&stalled)); // nothing marked yet
    window.Mark();
    dispatcher.Mark();
    EXPECT_TRUE(sources.All_Marked_Since_Last_Check(&stalled));
    window.Mark();
    window.Mark(); // the dispatcher hangs
    EXPECT_FALSE(sources.All_Marked_Since_Last_Check(&stalled));
    EXPECT_EQ(stalled, "dispatcher");
    window.Mark();
    dispatcher.Mark();
    EXPECT_TRUE(sources.All_Marked_Since_Last_Check());
}

} // namespace
