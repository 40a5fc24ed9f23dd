// The serial receive thread over a pseudo-terminal: answer bytes reach the dispatcher's
// mailbox, driver errors reach the log on the window thread, and the thread ends on request.
#include <cerrno>
#include <chrono>
#include <memory>

#include "automation/serial_receive_thread.h"
#include "tests/automation/serial_window_fixture.h"

using namespace std::chrono_literals;

namespace {

struct Receive_Thread : Serial_Window_Fixture {
    Pty_Pair pty;
    std::unique_ptr<AT_Rec_Thread> thread;

    void SetUp() override {
        Serial_Window_Fixture::SetUp();
        Open_On(port, pty);
        thread = std::make_unique<AT_Rec_Thread>(state, port);
        thread->start();
    }

    // The thread may be waiting for the window thread, so events keep running meanwhile.
    bool Stop_Thread() {
        thread->requestInterruption();
        return Process_Events_Until([&] { return thread->isFinished(); }, 5000);
    }

    void TearDown() override {
        if (!Stop_Thread()) std::abort(); // a running QThread must not be destroyed
        thread.reset();
        Serial_Window_Fixture::TearDown();
    }
};

struct Answer_Case {
    const char* name;
    std::vector<uint8_t> received;
    uint8_t answer;
};

struct Answers : Receive_Thread, testing::WithParamInterface<Answer_Case> {};

} // namespace

TEST_P(Answers, ReachTheDispatcher) {
    state.Out_Link_State.store(3);
    pty.Send(GetParam().received);
    ASSERT_TRUE(state.Out_Answer_Event.Wait(5000ms));
    // Everything received is taken; the last answer byte is the one in the mailbox.
    ASSERT_TRUE(Process_Events_Until([&] { return port.Bytes_Waiting() == 0; }, 5000));
    EXPECT_EQ(state.Out_Answer.load(), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Answers,
    testing::Values(Answer_Case{"Acknowledge", {0x06}, 0x06},
                    Answer_Case{"NegativeAcknowledge", {0x15}, 0x15},
                    Answer_Case{"NoiseThenAcknowledge", {0x41, 0x06}, 0x06},
                    Answer_Case{"NoiseAroundAnswers", {0x00, 0x06, 0x14, 0x15, 0x41}, 0x15}),
    [](const testing::TestParamInfo<Answer_Case>& instance) { return instance.param.name; });

TEST_F(Receive_Thread, WaitsForTheLinkBeforeTakingBytes) {
    state.Out_Link_State.store(0);
    pty.Send({0x06});
    ASSERT_EQ(Wait_Bytes_Waiting(port, 1), 1u);
    state.Out_Link_State.store(1); // the port is open; the link is not confirmed yet
    EXPECT_TRUE(state.Out_Answer_Event.Wait(5000ms));
    EXPECT_EQ(state.Out_Answer.load(), 0x06);
}

TEST_F(Receive_Thread, DriverErrorIsLoggedInRedWithABeep) {
    state.Out_Link_State.store(3);
    pty.Close_Master(); // the line hangs up: the queue can no longer be read
    const Logged error{"Serial Port Error: " + std::to_string(EIO), true};
    ASSERT_TRUE(Process_Events_Until([&] { return Logged_Line(error); }));
    EXPECT_GE(beeps, 1);
    EXPECT_TRUE(port.Is_Open()); // the thread leaves the port to the link timer
    EXPECT_FALSE(state.Out_Answer_Event.Is_Set());
}

TEST_F(Receive_Thread, EndsOnRequestWhateverTheLink) {
    for (uint32_t link_state : {0u, 3u}) {
        state.Out_Link_State.store(link_state);
        ASSERT_TRUE(Stop_Thread()) << link_state;
        thread = std::make_unique<AT_Rec_Thread>(state, port);
        thread->start();
    }
}
