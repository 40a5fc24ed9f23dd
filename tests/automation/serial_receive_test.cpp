#include "automation/core/serial_receive.h"

#include <gtest/gtest.h>

#include "tests/automation/pty_pair.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;

namespace {

// The receive side of the dispatcher's mailbox and the error texts, around an open port.
struct Receive_Fixture {
    Receive_Fixture() { Open_On(port, pty); }

    std::chrono::milliseconds Poll(uint32_t link_state) {
        return Serial_Receive_Poll(port, link_state, out_answer, out_answer_event,
                                   [this](const std::string& text) { errors.push_back(text); });
    }

    Pty_Pair pty;
    Serial_Port port;
    std::atomic<uint8_t> out_answer{0};
    platform::Event out_answer_event{platform::Event::Reset::Manual, false};
    std::vector<std::string> errors;
};

struct Bytes_Case {
    const char* name;
    std::vector<uint8_t> received;
    bool answered;
    uint8_t answer;
};

class Received_Bytes : public testing::TestWithParam<Bytes_Case> {};

} // namespace

TEST_P(Received_Bytes, AnswerBytesReachTheDispatcher) {
    Receive_Fixture f;
    f.pty.Send(GetParam().received);
    ASSERT_EQ(Wait_Bytes_Waiting(f.port, uint32_t(GetParam().received.size())),
              GetParam().received.size());
    EXPECT_EQ(f.Poll(3), 0ms);
    EXPECT_EQ(f.out_answer_event.Is_Set(), GetParam().answered);
    EXPECT_EQ(f.out_answer, GetParam().answer);
    EXPECT_EQ(f.port.Bytes_Waiting(), 0u);
    EXPECT_TRUE(f.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Received_Bytes,
    testing::Values(Bytes_Case{"Acknowledge", {0x06}, true, 0x06},
                    Bytes_Case{"NegativeAcknowledge", {0x15}, true, 0x15},
                    Bytes_Case{"AcknowledgeAfterNoise", {0x41, 0x06}, true, 0x06},
                    Bytes_Case{"NoiseOnly", {0x41, 0x00, 0x14, 0x07, 0xFF}, false, 0x00},
                    Bytes_Case{"TheLastAnswerStays", {0x06, 0x41, 0x15}, true, 0x15}),
    [](const testing::TestParamInfo<Bytes_Case>& instance) { return instance.param.name; });

TEST(Serial_Receive_Poll, WithoutALinkBytesStayQueued) {
    Receive_Fixture f;
    f.pty.Send({0x06, 0x06});
    ASSERT_EQ(Wait_Bytes_Waiting(f.port, 2), 2u);
    EXPECT_EQ(f.Poll(0), 0ms);
    EXPECT_EQ(f.port.Bytes_Waiting(), 2u);
    EXPECT_FALSE(f.out_answer_event.Is_Set());
    // Once the link is up they are taken.
    f.Poll(1);
    EXPECT_TRUE(f.out_answer_event.Is_Set());
}

TEST(Serial_Receive_Poll, ClosedPortIsLeftAlone) {
    Receive_Fixture f;
    f.port.Close();
    EXPECT_EQ(f.Poll(3), 0ms);
    EXPECT_TRUE(f.errors.empty());
    EXPECT_FALSE(f.out_answer_event.Is_Set());
}

TEST(Serial_Receive_Poll, DriverErrorIsReportedWithItsCodeAndAPause) {
    Receive_Fixture f;
    f.pty.Close_Master(); // the queue can no longer be read
    EXPECT_EQ(f.Poll(3), Serial_Error_Pause);
    EXPECT_EQ(f.errors, (std::vector<std::string>{"Serial Port Error: " + std::to_string(EIO)}));
    EXPECT_FALSE(f.out_answer_event.Is_Set());
    EXPECT_TRUE(f.port.Is_Open()); // the thread does not close the port
}

// A late answer already in the input queue when the next line goes out is dropped by the
// discard before it: the first byte the poll hands on is the new line's own answer.
TEST(Serial_Receive_Poll, LateByteDiscardedBeforeTheNextLineNeverAnswersIt) {
    Receive_Fixture f;
    f.pty.Send({0x06});
    ASSERT_TRUE(Wait_Until([&] { return f.port.Bytes_Waiting() == 1; }));
    f.port.Discard_Input();
    EXPECT_EQ(f.port.Bytes_Waiting(), 0u);
    f.pty.Send({0x15});
    ASSERT_TRUE(Wait_Until([&] { return f.port.Bytes_Waiting() == 1; }));
    f.Poll(1);
    EXPECT_TRUE(f.out_answer_event.Is_Set());
    EXPECT_EQ(f.out_answer.load(), 0x15);
}
