#include "platform/service_notify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/liveness.h"
#include "tests/support/notify_socket.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(Service_Notifier, SendsOneDatagramToAPathSocket) {
    Temp_Folder folder;
    const std::string name = folder.File("notify");
    Notify_Socket socket(name);
    ASSERT_TRUE(socket.Bound());
    const platform::Service_Notifier notifier(name);
    ASSERT_TRUE(notifier.Enabled());
    EXPECT_TRUE(notifier.Send("READY=1\nSTATUS=up"));
    EXPECT_EQ(socket.Receive(std::chrono::seconds(5)), "READY=1\nSTATUS=up");
}

TEST(Service_Notifier, SendsToAnAbstractSocket) {
    const std::string name = "@morvel-notify-test-" + std::to_string(::getpid());
    Notify_Socket socket(name);
    ASSERT_TRUE(socket.Bound());
    EXPECT_TRUE(platform::Service_Notifier(name).Send("WATCHDOG=1"));
    EXPECT_EQ(socket.Receive(std::chrono::seconds(5)), "WATCHDOG=1");
}

TEST(Service_Notifier, WithoutASocketSendsNothing) {
    const platform::Service_Notifier none("");
    EXPECT_FALSE(none.Enabled());
    EXPECT_FALSE(none.Send("READY=1"));
    EXPECT_FALSE(platform::Service_Notifier("relative/name").Send("READY=1"));
}

TEST(Watchdog_Interval, FromTheEnvironmentForThisProcessOnly) {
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

TEST(Liveness_Sources, EverySourceMustMarkBetweenChecks) {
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
