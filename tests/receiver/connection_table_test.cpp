#include "receiver/core/connection_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

namespace {

std::string Address_Of(const DC9_Connection_Slot& slot) {
    return slot.Remote_Address;
}

// Connection descriptors as the tests use them: any distinct numbers.
constexpr int32_t A = 10, B = 11, C = 12;

TEST(Touch_Connection, FirstConnectionTakesSlotZero) {
    DC9_Connection_Table table{};
    EXPECT_EQ(Touch_Connection(table, A, "127.0.0.1", 40000, 5, 0), 0);
    EXPECT_EQ(Address_Of(table.Slot[0]), "127.0.0.1");
    EXPECT_EQ(table.Slot[0].Remote_Port, 40000);
    EXPECT_EQ(table.Slot[0].Countdown, 5);
    EXPECT_EQ(table.Slot[0].Connection, A);
}

TEST(Touch_Connection, SameConnectionKeepsItsSlotAndGetsTheNewCount) {
    DC9_Connection_Table table{};
    Touch_Connection(table, A, "127.0.0.1", 40000, 5, 0);
    Touch_Connection(table, B, "127.0.0.1", 40001, 5, 0);
    EXPECT_EQ(Touch_Connection(table, A, "127.0.0.1", 40000, 30, 0), 0);
    EXPECT_EQ(table.Slot[0].Countdown, 30);
    EXPECT_EQ(table.Slot[1].Countdown, 5);
}

TEST(Touch_Connection, OwnCountingSlotWinsOverAnEarlierFreeSlot) {
    // Taking the free slot would leave slot 1 counting down to close a connection in use.
    DC9_Connection_Table table{};
    Touch_Connection(table, A, "10.0.0.1", 1000, 5, 0);
    Touch_Connection(table, B, "10.0.0.2", 2000, 5, 0);
    table.Slot[0].Countdown = 0;
    EXPECT_EQ(Touch_Connection(table, B, "10.0.0.2", 2000, 30, 0), 1);
    EXPECT_EQ(table.Slot[1].Countdown, 30);
    EXPECT_EQ(table.Slot[0].Countdown, 0);
}

TEST(Touch_Connection, NewConnectionTakesTheFirstFreeSlot) {
    DC9_Connection_Table table{};
    for (int32_t c = 1; c <= 3; ++c)
        Touch_Connection(table, c, "10.0.0.1", c, 5, 0);
    table.Slot[1].Countdown = 0;
    EXPECT_EQ(Touch_Connection(table, 9, "10.0.0.9", 9, 5, 0), 1);
    EXPECT_EQ(Address_Of(table.Slot[1]), "10.0.0.9");
    EXPECT_EQ(table.Slot[1].Remote_Port, 9);
    EXPECT_EQ(table.Slot[1].Connection, 9);
}

TEST(Touch_Connection, ZeroTicksFreesTheSlot) {
    DC9_Connection_Table table{};
    Touch_Connection(table, A, "10.0.0.1", 1, 5, 0);
    EXPECT_EQ(Touch_Connection(table, A, "10.0.0.1", 1, 0, 0), 0);
    EXPECT_EQ(table.Slot[0].Countdown, 0);
    EXPECT_EQ(Touch_Connection(table, B, "10.0.0.2", 2, 5, 0), 0)
        << "the freed slot is taken again";
}

TEST(Touch_Connection, HintOfAnotherConnectionsSlotIsNotTrusted) {
    DC9_Connection_Table table{};
    Touch_Connection(table, A, "10.0.0.1", 1, 5, 0);
    Touch_Connection(table, B, "10.0.0.1", 2, 5, 0);
    // B's hint points at A's slot (a stale slot number): B's own slot is found and re-armed.
    EXPECT_EQ(Touch_Connection(table, B, "10.0.0.1", 2, 30, 0, false, 0), 1);
    EXPECT_EQ(table.Slot[0].Countdown, 5);
    EXPECT_EQ(table.Slot[1].Countdown, 30);
}

// Two connections that share port and address text, or whose address texts begin one another,
// are two connections: each touch re-arms its own slot and no other.
struct Apart_Case {
    const char* First_Address;
    int32_t First_Port;
    const char* Second_Address;
    int32_t Second_Port;
};

class Connections_Told_Apart : public testing::TestWithParam<Apart_Case> {};

TEST_P(Connections_Told_Apart, BySocketNeverByAddressText) {
    const Apart_Case& c = GetParam();
    DC9_Connection_Table table{};
    ASSERT_EQ(Touch_Connection(table, A, c.First_Address, c.First_Port, 5, 0), 0);
    EXPECT_EQ(Touch_Connection(table, B, c.Second_Address, c.Second_Port, 30, 0, true), 1)
        << "the second connection took the first one's slot";
    EXPECT_EQ(table.Slot[0].Countdown, 5);
    EXPECT_FALSE(table.Slot[0].Frame_Accepted);
    EXPECT_EQ(table.Slot[1].Countdown, 30);
    EXPECT_TRUE(table.Slot[1].Frame_Accepted);
    Release_Connection(table, B);
    EXPECT_EQ(table.Slot[0].Countdown, 5) << "the release freed the other connection's slot";
    EXPECT_EQ(table.Slot[1].Countdown, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Connections_Told_Apart,
                         testing::Values(Apart_Case{"127.0.0.1", 5, "127.0.0.10", 5},
                                         Apart_Case{"127.0.0.10", 5, "127.0.0.1", 5},
                                         Apart_Case{"10.0.0.1", 5, "110.0.0.1", 5},
                                         Apart_Case{"192.168.1.1", 5, "192.168.1.1", 5},
                                         // An address too long for the slot is not recorded.
                                         Apart_Case{"1234:5678:9abc::1", 5, "1234:5678:9abc::1",
                                                    5}));

TEST(Touch_Connection, AddressLongerThan15CharactersIsNotRecorded) {
    DC9_Connection_Table table{};
    EXPECT_EQ(Touch_Connection(table, A, "1234:5678:9abc::1", 7, 5, 0), 0);
    EXPECT_EQ(Address_Of(table.Slot[0]), "");
    EXPECT_EQ(table.Slot[0].Remote_Port, 7);
}

TEST(Touch_Connection, FullTableRecordsNothing) {
    DC9_Connection_Table table{};
    for (int i = 0; i < DC9_Connection_Slot_Count; ++i)
        ASSERT_EQ(Touch_Connection(table, 1000 + i, "10.0.0.1", 10000 + i, 5, 0), i);
    const DC9_Connection_Table before = table;
    EXPECT_EQ(Touch_Connection(table, 1, "10.0.0.2", 1, 5, 0), -1);
    EXPECT_EQ(std::memcmp(&before, &table, sizeof table), 0);
    // One of them ends: the next connection takes its slot.
    table.Slot[1500].Countdown = 0;
    EXPECT_EQ(Touch_Connection(table, 1, "10.0.0.2", 1, 5, 0), 1500);
}

TEST(Release_Connection, FreesOnlyTheConnectionsCountingSlot) {
    DC9_Connection_Table table{};
    Touch_Connection(table, A, "10.0.0.1", 1, 5, 0);
    Touch_Connection(table, B, "10.0.0.1", 2, 5, 0);
    Release_Connection(table, B);
    EXPECT_EQ(table.Slot[0].Countdown, 5);
    EXPECT_EQ(table.Slot[1].Countdown, 0);
    Release_Connection(table, C); // none: nothing changes
    EXPECT_EQ(table.Slot[0].Countdown, 5);
    EXPECT_EQ(Touch_Connection(table, C, "10.0.0.3", 3, 5, 0), 1) << "the next connection takes it";
}

TEST(Release_Connection, DescriptorUsedAgainIsANewConnection) {
    // A closed connection's descriptor comes back for the next one: its freed slot is not the
    // new connection's, and the new one starts without an accepted frame.
    DC9_Connection_Table table{};
    Touch_Connection(table, A, "10.0.0.1", 1, 30, 0, true);
    Release_Connection(table, A);
    const Slot_For_New slot = Find_Slot_For_New(table, 100, 1000);
    ASSERT_EQ(slot.Slot, 0);
    Occupy_Slot(table, slot.Slot, A, "10.0.0.2", 2, 5, 100);
    EXPECT_FALSE(table.Slot[0].Frame_Accepted);
    EXPECT_EQ(Address_Of(table.Slot[0]), "10.0.0.2");
    EXPECT_EQ(table.Slot[0].Last_Active_Ms, 100);
}

// A table whose every slot counts: slot i holds connection 1000 + i, active at active_ms[i]
// (the rest at 0 ms); the listed slots have had a frame accepted.
DC9_Connection_Table Full_Table(const std::vector<std::pair<int, int64_t>>& active_ms,
                                const std::vector<int>& accepted) {
    DC9_Connection_Table table{};
    for (int i = 0; i < DC9_Connection_Slot_Count; ++i)
        Occupy_Slot(table, i, 1000 + i, "10.0.0.1", 10000 + i, 5, 0);
    for (const auto& [slot, ms] : active_ms)
        Note_Activity(table, 1000 + slot, ms);
    for (int slot : accepted)
        Touch_Connection(table, 1000 + slot, "10.0.0.1", 10000 + slot, 30, 0, true);
    return table;
}

struct Eviction_Case {
    const char* Name;
    std::vector<std::pair<int, int64_t>> Active_Ms; // slots with later activity
    std::vector<int> Accepted;                      // slots with an accepted frame
    int64_t Now_Ms;
    int Expected_Slot; // -1: none, the new connection has no place
};

class Slot_For_New_Connection : public testing::TestWithParam<Eviction_Case> {};

TEST_P(Slot_For_New_Connection, IdlestWithoutAcceptedFrameOnly) {
    const Eviction_Case& c = GetParam();
    const DC9_Connection_Table table = Full_Table(c.Active_Ms, c.Accepted);
    const Slot_For_New found = Find_Slot_For_New(table, c.Now_Ms, 1000);
    EXPECT_EQ(found.Slot, c.Expected_Slot);
    EXPECT_EQ(found.Evicts, c.Expected_Slot >= 0);
}

// Every slot but the kept ones active at ms, then the extra times.
std::vector<std::pair<int, int64_t>>
Active_Except(const std::vector<int>& kept, int64_t ms,
              std::vector<std::pair<int, int64_t>> extra = {}) {
    std::vector<std::pair<int, int64_t>> active;
    for (int i = 0; i < DC9_Connection_Slot_Count; ++i)
        if (std::find(kept.begin(), kept.end(), i) == kept.end()) active.emplace_back(i, ms);
    active.insert(active.end(), extra.begin(), extra.end());
    return active;
}

std::vector<int> All_But(int kept) {
    std::vector<int> slots;
    for (int i = 0; i < DC9_Connection_Slot_Count; ++i)
        if (i != kept) slots.push_back(i);
    return slots;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Slot_For_New_Connection,
    testing::Values(
        // Everyone idle since 0 ms: the first of the idlest.
        Eviction_Case{"AllIdle", {}, {}, 5000, 0},
        // Slot 0 sent bytes later than the others: the next idlest goes.
        Eviction_Case{"ActiveOneIsSpared", {{0, 3000}}, {}, 5000, 1},
        // The idlest ones had frames accepted: they are kept, the idlest of the rest goes.
        Eviction_Case{"AcceptedAreKept",
                      Active_Except({}, 3000, {{7, 100}, {8, 200}}),
                      {0, 1, 2, 3, 4, 5, 6},
                      5000,
                      7},
        // Idle longest is judged by the last activity, not by the slot's place.
        Eviction_Case{"LastSlotIdlest", Active_Except({2047}, 3000), {}, 5000, 2047},
        Eviction_Case{"OnlyUnacceptedOneIsTaken", Active_Except({}, 3000), All_But(1234), 5000,
                      1234},
        // Every connection had a frame accepted: none is evicted.
        Eviction_Case{"AllAccepted", {}, All_But(-1), 5000, -1},
        // Idle less than the minimum: its first frame may be on its way; none is evicted.
        Eviction_Case{"AllFresh", {}, {}, 999, -1},
        Eviction_Case{"OnlyOneOldEnough", Active_Except({0}, 4500), {}, 5000, 0}),
    [](const testing::TestParamInfo<Eviction_Case>& c) { return c.param.Name; });

TEST(Find_Slot_For_New, FreeSlotBeforeAnyEviction) {
    DC9_Connection_Table table = Full_Table({}, {});
    Release_Connection(table, 1000 + 700);
    const Slot_For_New found = Find_Slot_For_New(table, 5000, 1000);
    EXPECT_EQ(found.Slot, 700);
    EXPECT_FALSE(found.Evicts);
}

TEST(Connections_From, CountsExactAddressesOfCountingSlots) {
    DC9_Connection_Table table{};
    Touch_Connection(table, 1, "127.0.0.1", 1, 5, 0);
    Touch_Connection(table, 2, "127.0.0.1", 2, 5, 0);
    Touch_Connection(table, 3, "127.0.0.10", 1, 5, 0);
    Touch_Connection(table, 4, "27.0.0.1", 1, 5, 0);
    Touch_Connection(table, 5, "127.0.0.1", 3, 5, 0);
    Release_Connection(table, 5);
    EXPECT_EQ(Connections_From(table, "127.0.0.1"), 2);
    EXPECT_EQ(Connections_From(table, "127.0.0.10"), 1);
    EXPECT_EQ(Connections_From(table, "27.0.0.1"), 1);
    EXPECT_EQ(Connections_From(table, "127.0.0"), 0);
}

TEST(Note_Activity, MovesOnlyTheConnectionsOwnTime) {
    DC9_Connection_Table table{};
    Touch_Connection(table, A, "10.0.0.1", 1, 5, 100);
    Touch_Connection(table, B, "10.0.0.1", 2, 5, 100);
    Note_Activity(table, B, 900);
    Note_Activity(table, C, 950); // no slot: nothing changes
    EXPECT_EQ(table.Slot[0].Last_Active_Ms, 100);
    EXPECT_EQ(table.Slot[1].Last_Active_Ms, 900);
}

TEST(Count_Down_Connections, ClosesAtTheTickThatFindsOne) {
    DC9_Connection_Table table{};
    Touch_Connection(table, A, "10.0.0.1", 1, 5, 0);
    std::vector<int> closed_at;
    for (int tick = 1; tick <= 6; ++tick)
        Count_Down_Connections(table, [&](const DC9_Connection_Slot& slot) {
            EXPECT_EQ(slot.Countdown, 1);
            EXPECT_EQ(slot.Connection, A);
            closed_at.push_back(tick);
            return true;
        });
    EXPECT_EQ(closed_at, std::vector<int>{5});
    EXPECT_EQ(table.Slot[0].Countdown, 0);
    EXPECT_EQ(Address_Of(table.Slot[0]), "") << "the slot forgets the closed connection";
    EXPECT_EQ(table.Slot[0].Remote_Port, 0);
}

TEST(Count_Down_Connections, SlotWithoutConnectionKeepsAddressAndPort) {
    DC9_Connection_Table table{};
    Touch_Connection(table, A, "10.0.0.1", 1, 1, 0);
    Count_Down_Connections(table, [](const DC9_Connection_Slot&) { return false; });
    EXPECT_EQ(table.Slot[0].Countdown, 0);
    EXPECT_EQ(Address_Of(table.Slot[0]), "10.0.0.1");
    EXPECT_EQ(table.Slot[0].Remote_Port, 1);
}

TEST(Count_Down_Connections, EachCountingSlotOncePerTick) {
    DC9_Connection_Table table{};
    Touch_Connection(table, 1, "10.0.0.1", 1, 3, 0);
    Touch_Connection(table, 2, "10.0.0.1", 2, 1, 0);
    Touch_Connection(table, 3, "10.0.0.1", 3, 0, 0);
    int closes = 0;
    Count_Down_Connections(table, [&](const DC9_Connection_Slot& slot) {
        EXPECT_EQ(slot.Connection, 2);
        ++closes;
        return true;
    });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(table.Slot[0].Countdown, 2);
    EXPECT_EQ(table.Slot[1].Countdown, 0);
    EXPECT_EQ(table.Slot[2].Countdown, 0);
    // A later connection finds the freed slots again.
    EXPECT_EQ(Touch_Connection(table, 5, "10.0.0.5", 5, 5, 0), 1);
}

} // namespace
