#include "receiver/core/answer_choice.h"

#include <gtest/gtest.h>

namespace {

struct Choice_Case {
    DC9_Answer Decoded;
    uint8_t Time_Synch;
    uint8_t AES_Mode;
    DC9_Answer Sent;
};

class Answer_Choice : public testing::TestWithParam<Choice_Case> {};

TEST_P(Answer_Choice, FollowsEncryptionAndTimeSynchronisation) {
    const Choice_Case& c = GetParam();
    EXPECT_EQ(Choose_DC9_Answer(c.Decoded, c.Time_Synch, c.AES_Mode), c.Sent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Answer_Choice,
    testing::Values(
        // Clear frames: acknowledged only while encryption is off; time sync does not matter.
        Choice_Case{Answer_ACK, 0, 0, Answer_ACK}, Choice_Case{Answer_ACK, 1, 0, Answer_ACK},
        Choice_Case{Answer_ACK, 0, 1, Answer_DUH}, Choice_Case{Answer_ACK, 1, 3, Answer_DUH},
        // Encrypted frames: "NAK" with the receiver's clock while time sync is on.
        Choice_Case{Answer_Star_ACK, 0, 1, Answer_Star_ACK},
        Choice_Case{Answer_Star_ACK, 0, 3, Answer_Star_ACK},
        Choice_Case{Answer_Star_ACK, 1, 2, Answer_NAK},
        Choice_Case{Answer_Star_ACK, 7, 1, Answer_NAK},
        // An encrypted frame whose time is missing or outside the window: "NAK" with the
        // receiver's clock, whatever the settings.
        Choice_Case{Answer_NAK, 0, 3, Answer_NAK}, Choice_Case{Answer_NAK, 1, 1, Answer_NAK},
        Choice_Case{Answer_NAK, 0, 0, Answer_NAK},
        // Refused content stays refused; nothing recognised stays unanswered.
        Choice_Case{Answer_DUH, 0, 0, Answer_DUH}, Choice_Case{Answer_DUH, 1, 3, Answer_DUH},
        Choice_Case{Answer_None, 0, 0, Answer_None}, Choice_Case{Answer_None, 1, 3, Answer_None}));

TEST(Connection_Ticks_After, TimeOutAfterAcknowledgementElseFive) {
    EXPECT_EQ(Connection_Ticks_After(Answer_ACK, 30), 30);
    EXPECT_EQ(Connection_Ticks_After(Answer_Star_ACK, 0), 0);
    EXPECT_EQ(Connection_Ticks_After(Answer_NAK, 30), 5);
    EXPECT_EQ(Connection_Ticks_After(Answer_DUH, 30), 5);
    EXPECT_EQ(Connection_Ticks_After(Answer_None, 30), 5);
}

} // namespace
