// The real program as systemd runs it, against a notification socket of the test's own: ready
// once the receiver port is open, watchdog pings while every loop goes round and none once one
// hangs, stopping at shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/support/morvel_process.h"
#include "tests/support/notify_socket.h"
#include "tests/support/tcp_peer.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

// A watchdog of 400 ms: a ping every 200 ms.
constexpr auto Ping_Period = 200ms;

struct Service_End_To_End : ::testing::Test {
    Temp_Folder folder;
    Notify_Socket notify{folder.File("notify")};
    Morvel_Process morvel;
    std::string hang_file = folder.File("hang");

    void Start_Service(const std::string& hang_source = "dispatcher") {
        ASSERT_TRUE(notify.Bound());
        morvel.Program = "morvel-hang-probe";
        morvel.Environment = {"NOTIFY_SOCKET=" + folder.File("notify"), "WATCHDOG_USEC=400000",
                              "MORVEL_HANG_FILE=" + hang_file, "MORVEL_HANG_SOURCE=" + hang_source};
        ASSERT_TRUE(morvel.Start());
    }

    // The next message other than a ping (the watchdog is pinged from start-up on).
    std::optional<std::string> Next_State(std::chrono::milliseconds limit = 30000ms) {
        std::optional<std::string> message;
        do
            message = notify.Receive(limit);
        while (message == "WATCHDOG=1");
        return message;
    }

    // Messages until the limit, counting the pings among them.
    int Pings_Within(std::chrono::milliseconds limit) {
        int pings = 0;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (auto now = std::chrono::steady_clock::now(); now < end;
             now = std::chrono::steady_clock::now()) {
            const auto message = notify.Receive(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + 1ms);
            if (message) pings += *message == "WATCHDOG=1";
        }
        return pings;
    }
};

} // namespace

TEST_F(Service_End_To_End, ReadyOnceThePortIsOpenThenPingsUntilALoopHangs) {
    for (const std::string source : {"dispatcher", "window thread", "receiver thread"}) {
        SCOPED_TRACE(source);
        std::filesystem::remove(hang_file);
        ASSERT_EQ(morvel.Set_Receiver({}), 0);
        Start_Service(source);
        ASSERT_EQ(Next_State(), "READY=1");
        // Ready means panels can connect now.
        EXPECT_TRUE(morvel.Wait_For_Line(" is open.", 0ms).has_value());
        EXPECT_TRUE(Tcp_Connection::To(morvel.Receiver_Port()).Is_Open());

        EXPECT_GE(Pings_Within(10 * Ping_Period), 5) << "pings keep coming";

        std::ofstream(hang_file).put('x');
        // A ping checked before the hang may still come; then none.
        Pings_Within(3 * Ping_Period);
        EXPECT_EQ(Pings_Within(10 * Ping_Period), 0) << "no ping while a loop hangs";
        morvel.Stop(SIGKILL); // a hung loop keeps shutdown from ending in order
    }
}

TEST_F(Service_End_To_End, ReadyAfterTheAnnouncementWhenThePortIsClosedAndStoppingAtShutdown) {
    ASSERT_EQ(morvel.Set({"DC9_Port_Enable=0"}), 0);
    Start_Service();
    ASSERT_EQ(Next_State(), "READY=1");
    EXPECT_TRUE(morvel.Wait_For_Line("Program started.", 0ms).has_value());
    morvel.Environment.clear();
    ASSERT_EQ(morvel.Stop(), 0);
    EXPECT_EQ(Next_State(1000ms), "STOPPING=1");
}

TEST_F(Service_End_To_End, WithoutANotifySocketNothingIsSent) {
    ASSERT_EQ(morvel.Set_Receiver({}), 0);
    morvel.Environment = {"WATCHDOG_USEC=400000"};
    ASSERT_TRUE(morvel.Start_Receiver());
    EXPECT_EQ(notify.Receive(5 * Ping_Period), std::nullopt);
    EXPECT_EQ(morvel.Stop(), 0);
}
