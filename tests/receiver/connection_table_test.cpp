#include "receiver/core/connection_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

namespace {

std::string Address_Of(const DC9_Connection_Slot& slot) {
    return slot.Remote_Address;
}

TEST(Touch_Connection, FirstConnectionTakesSlotZero) {
    DC9_Connection_Table table{};
    EXPECT_EQ(Touch_Connection(table, "127.0.0.1", 40000, 5), 0);
    EXPECT_EQ(Address_Of(table.Slot[0]), "127.0.0.1");
    EXPECT_EQ(table.Slot[0].Remote_Port, 40000);
    EXPECT_EQ(table.Slot[0].Countdown, 5);
}

TEST(Touch_Connection, SameConnectionKeepsItsSlotAndGetsTheNewCount) {
    DC9_Connection_Table table{};
    Touch_Connection(table, "127.0.0.1", 40000, 5);
    Touch_Connection(table, "127.0.0.1", 40001, 5);
    EXPECT_EQ(Touch_Connection(table, "127.0.0.1", 40000, 30), 0);
    EXPECT_EQ(table.Slot[0].Countdown, 30);
    EXPECT_EQ(table.Slot[1].Countdown, 5);
}

TEST(Touch_Connection, OwnCountingSlotWinsOverAnEarlierFreeSlot) {
    // Taking the free slot would leave slot 1 counting down to close a connection in use.
    DC9_Connection_Table table{};
    Touch_Connection(table, "10.0.0.1", 1000, 5);
    Touch_Connection(table, "10.0.0.2", 2000, 5);
    table.Slot[0].Countdown = 0;
    EXPECT_EQ(Touch_Connection(table, "10.0.0.2", 2000, 30), 1);
    EXPECT_EQ(table.Slot[1].Countdown, 30);
    EXPECT_EQ(table.Slot[0].Countdown, 0);
}

TEST(Touch_Connection, NewConnectionTakesTheFirstFreeSlot) {
    DC9_Connection_Table table{};
    for (int port = 1; port <= 3; ++port)
        Touch_Connection(table, "10.0.0.1", port, 5);
    table.Slot[1].Countdown = 0;
    EXPECT_EQ(Touch_Connection(table, "10.0.0.9", 9, 5), 1);
    EXPECT_EQ(Address_Of(table.Slot[1]), "10.0.0.9");
    EXPECT_EQ(table.Slot[1].Remote_Port, 9);
}

TEST(Touch_Connection, ZeroTicksFreesTheSlot) {
    DC9_Connection_Table table{};
    Touch_Connection(table, "10.0.0.1", 1, 5);
    EXPECT_EQ(Touch_Connection(table, "10.0.0.1", 1, 0), 0);
    EXPECT_EQ(table.Slot[0].Countdown, 0);
    EXPECT_EQ(Touch_Connection(table, "10.0.0.2", 2, 5), 0) << "the freed slot is taken again";
}

struct Match_Case {
    const char* Slot_Address;
    int32_t Slot_Port;
    const char* Address;
    int32_t Port;
    bool Matches;
};

class Slot_Matching : public testing::TestWithParam<Match_Case> {};

TEST_P(Slot_Matching, PortEqualAndAddressContained) {
    const Match_Case& c = GetParam();
    DC9_Connection_Slot slot{};
    std::snprintf(slot.Remote_Address, sizeof slot.Remote_Address, "%s", c.Slot_Address);
    slot.Remote_Port = c.Slot_Port;
    EXPECT_EQ(Slot_Matches(slot, c.Address, c.Port), c.Matches);
}

INSTANTIATE_TEST_SUITE_P(Cases, Slot_Matching,
                         testing::Values(Match_Case{"127.0.0.1", 5, "127.0.0.1", 5, true},
                                         Match_Case{"127.0.0.1", 5, "127.0.0.1", 6, false},
                                         Match_Case{"127.0.0.1", 5, "127.0.0.2", 5, false},
                                         // A shorter address inside a longer one matches.
                                         Match_Case{"10.0.0.1", 5, "110.0.0.1", 5, true},
                                         // An empty address matches every address.
                                         Match_Case{"", 5, "192.168.1.1", 5, true},
                                         Match_Case{"", 0, "192.168.1.1", 5, false}));

TEST(Touch_Connection, AddressLongerThan15CharactersIsNotRecorded) {
    DC9_Connection_Table table{};
    EXPECT_EQ(Touch_Connection(table, "1234:5678:9abc::1", 7, 5), 0);
    EXPECT_EQ(Address_Of(table.Slot[0]), "");
    EXPECT_EQ(table.Slot[0].Remote_Port, 7);
}

TEST(Touch_Connection, FullTableRecordsNothing) {
    DC9_Connection_Table table{};
    for (int i = 0; i < DC9_Connection_Slot_Count; ++i)
        ASSERT_EQ(Touch_Connection(table, "10.0.0.1", 10000 + i, 5), i);
    const DC9_Connection_Table before = table;
    EXPECT_EQ(Touch_Connection(table, "10.0.0.2", 1, 5), -1);
    EXPECT_EQ(std::memcmp(&before, &table, sizeof table), 0);
    // One of them ends: the next connection takes its slot.
    table.Slot[1500].Countdown = 0;
    EXPECT_EQ(Touch_Connection(table, "10.0.0.2", 1, 5), 1500);
}

TEST(Release_Connection, FreesOnlyTheConnectionsCountingSlot) {
    DC9_Connection_Table table{};
    Touch_Connection(table, "10.0.0.1", 1, 5);
    Touch_Connection(table, "10.0.0.1", 2, 5);
    Release_Connection(table, "10.0.0.1", 2);
    EXPECT_EQ(table.Slot[0].Countdown, 5);
    EXPECT_EQ(table.Slot[1].Countdown, 0);
    Release_Connection(table, "10.0.0.9", 9); // none: nothing changes
    EXPECT_EQ(table.Slot[0].Countdown, 5);
    EXPECT_EQ(Touch_Connection(table, "10.0.0.3", 3, 5), 1) << "the next connection takes it";
}

TEST(Count_Down_Connections, ClosesAtTheTickThatFindsOne) {
    DC9_Connection_Table table{};
    Touch_Connection(table, "10.0.0.1", 1, 5);
    std::vector<int> closed_at;
    for (int tick = 1; tick <= 6; ++tick)
        Count_Down_Connections(table, [&](const DC9_Connection_Slot& slot) {
            EXPECT_EQ(slot.Countdown, 1);
            closed_at.push_back(tick);
            return true;
        });
    EXPECT_EQ(closed_at, std::vector<int>{5});
    EXPECT_EQ(table.Slot[0].Countdown, 0);
    EXPECT_EQ(Address_Of(table.Slot[0]), "") << "nothing matches the slot any more";
    EXPECT_EQ(table.Slot[0].Remote_Port, 0);
}

TEST(Count_Down_Connections, SlotWithoutConnectionKeepsAddressAndPort) {
    DC9_Connection_Table table{};
    Touch_Connection(table, "10.0.0.1", 1, 1);
    Count_Down_Connections(table, [](const DC9_Connection_Slot&) { return false; });
    EXPECT_EQ(table.Slot[0].Countdown, 0);
    EXPECT_EQ(Address_Of(table.Slot[0]), "10.0.0.1");
    EXPECT_EQ(table.Slot[0].Remote_Port, 1);
}

TEST(Count_Down_Connections, EachCountingSlotOncePerTick) {
    DC9_Connection_Table table{};
    Touch_Connection(table, "10.0.0.1", 1, 3);
    Touch_Connection(table, "10.0.0.1", 2, 1);
    Touch_Connection(table, "10.0.0.1", 3, 0);
    int closes = 0;
    Count_Down_Connections(table, [&](const DC9_Connection_Slot& slot) {
        EXPECT_EQ(slot.Remote_Port, 2);
        ++closes;
        return true;
    });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(table.Slot[0].Countdown, 2);
    EXPECT_EQ(table.Slot[1].Countdown, 0);
    EXPECT_EQ(table.Slot[2].Countdown, 0);
    // A later connection finds the freed slots again.
    EXPECT_EQ(Touch_Connection(table, "10.0.0.5", 5, 5), 1);
}

} // namespace
