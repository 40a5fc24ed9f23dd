// The object table: finding and taking over accounts, updates from events, the supervision
// timeline, time-out edits and deletions, checked in memory and in the file.
#include "store/core/object_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

Event_Record Make_Event(const char* account, const char* qualifier, int64_t time,
                        uint32_t quality = 255) {
    Event_Record event{};
    std::strncpy(event.Receiver_Number, "AB", sizeof event.Receiver_Number);
    std::strncpy(event.Line_Number, "C1", sizeof event.Line_Number);
    std::strncpy(event.Account_Number, account, sizeof event.Account_Number - 1);
    std::strncpy(event.Qualifier_Event, qualifier, sizeof event.Qualifier_Event - 1);
    std::strncpy(event.Group_Partition, "02", sizeof event.Group_Partition);
    std::strncpy(event.Zone_User, "015", sizeof event.Zone_User);
    event.Time_Received = time;
    std::strncpy(event.IP_Address, "10.0.0.99", sizeof event.IP_Address);
    event.Signal_Quality = quality;
    return event;
}

class Object_Table_Test : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(Load_Object_Table(path_, *table_), ""); }

    Object_Record& Record(uint32_t index) { return table_->Record[index]; }

    // What intake does for one accepted frame.
    uint32_t Receive(const char* account, int64_t time, bool has_quality = false) {
        const Event_Record event = Make_Event(account, "NULL", time, has_quality ? 60 : 255);
        const Object_Slot slot = Find_Object(*table_, event.Account_Number, time);
        Touch_Object(*table_, slot.Index, slot.Is_New, event, has_quality, path_, mutex_);
        return slot.Index;
    }

    void Fill_Table(int64_t first_time) {
        for (uint32_t i = 0; i < Object_Capacity; ++i) {
            Record(i).Last_Event_Time = first_time + i;
            std::snprintf(Record(i).Account_Number, sizeof Record(i).Account_Number, "%u", i);
        }
    }

    std::vector<std::byte> File_Record(uint32_t index) {
        return Region(Read_Bytes<std::byte>(path_), sizeof(Object_Record) * index,
                      sizeof(Object_Record));
    }

    std::vector<std::byte> Memory_Record(uint32_t index) {
        const auto bytes = Bytes_Of(Record(index));
        return {bytes.begin(), bytes.end()};
    }

    bool File_Equals_Table() {
        const auto bytes = Bytes_Of(*table_);
        return Read_Bytes<std::byte>(path_) == std::vector<std::byte>(bytes.begin(), bytes.end());
    }

    Temp_Folder folder_;
    const std::string path_ = folder_.File("latevn.dat");
    std::unique_ptr<Object_Table> table_ = std::make_unique<Object_Table>();
    std::mutex mutex_;
};

TEST_F(Object_Table_Test, FindObjectReturnsTheAccountOrTheFirstFreeRecord) {
    EXPECT_EQ(Receive("1000", 100), 0u);
    EXPECT_EQ(Receive("10001", 101), 1u);
    EXPECT_EQ(Receive("2000", 102), 2u);
    EXPECT_EQ(Receive("0123456789ABCDEF", 103), 3u);
    // A field filled to its end without a NUL (read from a file) compares over its 17 bytes.
    std::memcpy(Record(4).Account_Number, "0123456789ABCDEFG", 17);
    Record(4).Last_Event_Time = 104;
    struct Case {
        const char* Account;
        uint32_t Index;
        bool Is_New;
    };
    const Case cases[] = {
        {"1000", 0, false},
        {"10001", 1, false},
        {"2000", 2, false},
        {"0123456789ABCDEF", 3, false},
        {"0123456789ABCDEFG", 4, false},
        {"100", 5, true},
        {"100010", 5, true},
        {"", 5, true},
        {"0123456789ABCDEE", 5, true},
        {"0123456789ABCDE", 5, true},
        {"0123456789ABCDEFH", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Account);
        const Object_Slot slot = Find_Object(*table_, c.Account, 200);
        EXPECT_EQ(slot.Index, c.Index);
        EXPECT_EQ(slot.Is_New, c.Is_New);
    }
}

TEST_F(Object_Table_Test, FullTableHandsTheOldestAccountsRecordOver) {
    struct Case {
        const char* Name;
        std::vector<std::pair<uint32_t, int64_t>> Times; // changed from 1000 + index
        int64_t Now;
        uint32_t Index;
    };
    const Case cases[] = {
        {"OldestWins", {{4321, 5}}, 50000, 4321},
        {"LowestIndexAmongEquals", {{8000, 7}, {300, 7}}, 50000, 300},
        {"NoneOlderThanNow", {}, 1000, 0},
        {"LastRecord", {{9999, 1}}, 50000, 9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fill_Table(1000);
        for (const auto& [index, time] : c.Times)
            Record(index).Last_Event_Time = time;
        const Object_Slot slot = Find_Object(*table_, "ABCDEF", c.Now);
        EXPECT_EQ(slot.Index, c.Index);
        EXPECT_TRUE(slot.Is_New);
    }
    // A known account is still found in a full table, also in its last record.
    Fill_Table(1000);
    const Object_Slot last = Find_Object(*table_, "9999", 50000);
    EXPECT_EQ(last.Index, 9999u);
    EXPECT_FALSE(last.Is_New);
}

TEST_F(Object_Table_Test, TheTenThousandAndFirstAccountTakesOverWithDefaults) {
    Fill_Table(1000);
    Record(1234).Last_Event_Time = 3;
    Record(1234).Ping_Timeout = 15;
    Record(1234).Ping_State = Ping_Lost | Ping_Report_Due;
    EXPECT_EQ(Receive("NEWACCOUNT", 60000), 1234u);
    EXPECT_STREQ(Record(1234).Account_Number, "NEWACCOUNT");
    EXPECT_EQ(Record(1234).Ping_Timeout, 70u);
    EXPECT_EQ(Record(1234).Ping_Countdown, 4200u);
    EXPECT_EQ(Ping_State_Of(Record(1234)), 0);
    EXPECT_EQ(Record(1234).Last_Event_Time, 60000);
}

TEST_F(Object_Table_Test, NewObjectGetsSixMinutesWithASignalQualityElseSeventy) {
    struct Case {
        bool Has_Quality;
        uint32_t Quality;
        uint32_t Timeout;
        uint8_t Stored_Quality;
    };
    const Case cases[] = {{true, 87, 6, 87}, {false, 255, 70, 255}, {true, 0x1234, 6, 0x34}};
    uint32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Timeout);
        const int64_t time = (int64_t{1} << 33) + index; // beyond 32 bits
        const Event_Record event =
            Make_Event(std::to_string(index).c_str(), "1130", time, c.Quality);
        const Object_Slot slot = Find_Object(*table_, event.Account_Number, time);
        ASSERT_TRUE(slot.Is_New);
        ASSERT_EQ(slot.Index, index);
        Touch_Object(*table_, slot.Index, true, event, c.Has_Quality, path_, mutex_);

        const Object_Record& r = Record(index);
        EXPECT_EQ(r.Ping_Timeout, c.Timeout);
        EXPECT_EQ(r.Ping_Countdown, c.Timeout * 60);
        EXPECT_EQ(r.Signal_Quality, c.Stored_Quality);
        EXPECT_EQ(r.Last_Event_Time, time);
        EXPECT_STREQ(r.Receiver_Number, "AB");
        EXPECT_STREQ(r.Line_Number, "C1");
        EXPECT_STREQ(r.Qualifier_Event, "1130");
        EXPECT_STREQ(r.Group_Partition, "02");
        EXPECT_STREQ(r.Zone_User, "015");
        EXPECT_STREQ(r.IP_Address, "10.0.0.99");
        EXPECT_EQ(File_Record(index), Memory_Record(index));
        ++index;
    }
}

TEST_F(Object_Table_Test, KnownObjectIsReArmedAndKeepsItsTimeout) {
    const uint32_t index = Receive("555", 100, true);
    Set_Ping_Timeout(*table_, index, 15, path_, mutex_);
    for (int i = 0; i < 30; ++i)
        Ping_Tick(*table_, path_, mutex_);
    EXPECT_EQ(Record(index).Ping_Countdown, 900u - 30u);

    Receive("555", 200, false);
    EXPECT_EQ(Record(index).Ping_Timeout, 15u);
    EXPECT_EQ(Record(index).Ping_Countdown, 900u);
    EXPECT_EQ(Record(index).Last_Event_Time, 200);
    EXPECT_EQ(File_Record(index), Memory_Record(index));
}

TEST_F(Object_Table_Test, OneMinuteTimeoutIsLostOnTheSixtiethTickAndRestoredByTheNextFrame) {
    const uint32_t index = Receive("4711", 100);
    Set_Ping_Timeout(*table_, index, 1, path_, mutex_);
    ASSERT_EQ(Record(index).Ping_Countdown, 60u);

    for (int tick = 1; tick < 60; ++tick) {
        ASSERT_FALSE(Ping_Tick(*table_, path_, mutex_)) << "tick " << tick;
        ASSERT_EQ(Ping_State_Of(Record(index)), 0) << "tick " << tick;
    }
    EXPECT_TRUE(Ping_Tick(*table_, path_, mutex_));
    EXPECT_EQ(Ping_State_Of(Record(index)), Ping_Lost | Ping_Report_Due);
    EXPECT_EQ(Record(index).Ping_Countdown, 0u);
    // Saved with its report flag: a restart before the report still reports it.
    EXPECT_EQ(File_Record(index)[offsetof(Object_Record, Ping_State)],
              std::byte{Ping_Lost | Ping_Report_Due});

    // Lost objects are not flagged again.
    for (int tick = 0; tick < 120; ++tick)
        EXPECT_FALSE(Ping_Tick(*table_, path_, mutex_));

    // The dispatcher's acknowledged trouble report.
    EXPECT_TRUE(Clear_Ping_Report_Due(Record(index), true));
    EXPECT_EQ(Ping_State_Of(Record(index)), Ping_Lost);

    Receive("4711", 300);
    EXPECT_EQ(Ping_State_Of(Record(index)), Ping_Report_Due);
    EXPECT_EQ(Record(index).Ping_Countdown, 60u);
    EXPECT_EQ(File_Record(index)[offsetof(Object_Record, Ping_State)],
              std::byte{Ping_Report_Due});
}

TEST_F(Object_Table_Test, ReportDueIsInTheFileWithTheLossAndWithTheRestore) {
    const uint32_t index = Receive("4711", 100);
    Set_Ping_Timeout(*table_, index, 1, path_, mutex_);
    const auto reloaded_state = [&] {
        auto restarted = std::make_unique<Object_Table>();
        EXPECT_EQ(Load_Object_Table(path_, *restarted), "");
        return Ping_State_Of(restarted->Record[index]);
    };
    for (int tick = 0; tick < 60; ++tick)
        Ping_Tick(*table_, path_, mutex_);
    EXPECT_EQ(reloaded_state(), Ping_Lost | Ping_Report_Due) << "the loss";
    ASSERT_TRUE(Clear_Ping_Report_Due(Record(index), true));
    Receive("4711", 200);
    EXPECT_EQ(reloaded_state(), Ping_Report_Due) << "the restore";
    // A restore that comes before its loss was reported leaves one report due: the restore.
    for (int tick = 0; tick < 60; ++tick)
        Ping_Tick(*table_, path_, mutex_);
    Receive("4711", 300);
    EXPECT_EQ(reloaded_state(), Ping_Report_Due) << "the restore before the loss's report";
}

TEST(Object_Table, ReportDueIsClearedOnlyForTheStateReported) {
    struct Case {
        uint8_t state;
        bool reported_lost;
        bool cleared;
        uint8_t after;
    };
    const Case cases[] = {
        {Ping_Lost | Ping_Report_Due, true, true, Ping_Lost},
        {Ping_Report_Due, false, true, 0},
        // Restored while the trouble report was on its way: the restore is still due.
        {Ping_Report_Due, true, false, Ping_Report_Due},
        // Lost again while the restore was on its way: the new loss is still due.
        {Ping_Lost | Ping_Report_Due, false, false, Ping_Lost | Ping_Report_Due},
        {Ping_Lost, true, false, Ping_Lost},
        {0, false, false, 0},
    };
    for (const Case& c : cases) {
        Object_Record record{};
        record.Ping_State = c.state;
        EXPECT_EQ(Clear_Ping_Report_Due(record, c.reported_lost), c.cleared) << int(c.state);
        EXPECT_EQ(record.Ping_State, c.after) << int(c.state);
    }
}

TEST_F(Object_Table_Test, TimeoutZeroNeverExpires) {
    const uint32_t index = Receive("1", 100);
    Set_Ping_Timeout(*table_, index, 0, path_, mutex_);
    EXPECT_EQ(Record(index).Ping_Countdown, 0u);
    for (int tick = 0; tick < 5000; ++tick)
        ASSERT_FALSE(Ping_Tick(*table_, path_, mutex_));
    Receive("1", 200); // a frame does not start counting either
    EXPECT_EQ(Record(index).Ping_Countdown, 0u);
    EXPECT_EQ(Ping_State_Of(Record(index)), 0);
}

TEST_F(Object_Table_Test, SetPingTimeoutReArmsOnlyOnAChangeButAlwaysSaves) {
    const uint32_t index = Receive("1", 100);
    Record(index).Ping_Countdown = 123;
    Set_Ping_Timeout(*table_, index, 70, path_, mutex_);
    EXPECT_EQ(Record(index).Ping_Countdown, 123u);
    EXPECT_EQ(File_Record(index), Memory_Record(index));
    Set_Ping_Timeout(*table_, index, 15, path_, mutex_);
    EXPECT_EQ(Record(index).Ping_Timeout, 15u);
    EXPECT_EQ(Record(index).Ping_Countdown, 900u);
    EXPECT_EQ(File_Record(index), Memory_Record(index));
}

TEST_F(Object_Table_Test, SaveWithoutAFileKeepsTheChangeInMemory) {
    std::filesystem::remove(path_);
    EXPECT_EQ(Receive("1", 100), 0u);
    EXPECT_EQ(Record(0).Ping_Timeout, 70u);
    EXPECT_FALSE(std::filesystem::exists(path_)); // never created by a save
    EXPECT_EQ(Save_Object(*table_, 0, path_).Error, ENOENT);
}

TEST_F(Object_Table_Test, DeleteObjectClosesTheGap) {
    struct Case {
        const char* Name;
        uint32_t In_Use;
        uint32_t Index;
        uint32_t Row_Count;
        std::vector<std::string> First_Accounts; // records 0.. after the deletion
        uint32_t Shift_End;                      // records [Index, Shift_End) took record + 1
        bool Last_Cleared;                       // record 9999 zeroed
    };
    const Case cases[] = {
        {"RowThreeOfFive", 5, 2, 6, {"0", "1", "3", "4", ""}, 6, false},
        {"RowTwoOfThree", 3, 1, 4, {"0", "2", ""}, 4, false},
        {"FirstOfOne", 1, 0, 2, {""}, 2, false},
        {"FullTableFirst", Object_Capacity, 0, Object_Capacity + 1, {"1", "2"}, 9999, true},
        {"FullTableLast", Object_Capacity, 9999, Object_Capacity + 1, {"0", "1"}, 9999, true},
        {"RowBeyondTheList", 5, 6, 6, {"0", "1", "2", "3", "4"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::memset(static_cast<void*>(table_.get()), 0, sizeof(Object_Table));
        for (uint32_t i = 0; i < c.In_Use; ++i) {
            Record(i).Last_Event_Time = 1000 + i;
            Record(i).Ping_Timeout = i;
            std::snprintf(Record(i).Account_Number, sizeof Record(i).Account_Number, "%u", i);
        }
        const auto before = std::make_unique<Object_Table>(*table_);

        Delete_Object(*table_, c.Index, c.Row_Count, path_, mutex_);

        for (size_t i = 0; i < c.First_Accounts.size(); ++i)
            EXPECT_EQ(Record(i).Account_Number, c.First_Accounts[i]) << "record " << i;
        for (uint32_t i = 0; i < Object_Capacity; ++i) {
            const bool shifted = i >= c.Index && i < c.Shift_End;
            const Object_Record& expected = (i == Object_Capacity - 1 && c.Last_Cleared)
                                                ? Object_Record{}
                                                : before->Record[shifted ? i + 1 : i];
            ASSERT_EQ(std::memcmp(&table_->Record[i], &expected, sizeof(Object_Record)), 0)
                << "record " << i;
        }
        EXPECT_TRUE(File_Equals_Table());
    }
}

TEST_F(Object_Table_Test, DeleteAllObjectsPausesTheDispatcherAndZeroesTableAndFile) {
    platform::Event gate(platform::Event::Reset::Manual, true);
    Receive("1", 100);
    Receive("2", 101);
    bool refreshed = false;
    EXPECT_TRUE(Delete_All_Objects(*table_, path_, mutex_, gate, [&] {
        refreshed = true;
        EXPECT_FALSE(gate.Is_Set());
        EXPECT_FALSE(Is_Object_In_Use(Record(0)));
    }));
    EXPECT_TRUE(refreshed);
    EXPECT_TRUE(gate.Is_Set());
    EXPECT_EQ(Find_Object(*table_, "1", 200).Index, 0u);
    EXPECT_EQ(Read_Bytes<std::byte>(path_).size(), sizeof(Object_Table));
    EXPECT_TRUE(File_Equals_Table());
    EXPECT_EQ(Record(0).Ping_Timeout, 0u);
}

TEST_F(Object_Table_Test, DeleteAllObjectsWithoutAFileChangesNothing) {
    platform::Event gate(platform::Event::Reset::Manual, true);
    Receive("1", 100);
    std::filesystem::remove(path_);
    bool refreshed = false;
    EXPECT_FALSE(Delete_All_Objects(*table_, path_, mutex_, gate, [&] { refreshed = true; }));
    EXPECT_FALSE(refreshed);
    EXPECT_TRUE(gate.Is_Set());
    EXPECT_TRUE(Is_Object_In_Use(Record(0)));
    EXPECT_FALSE(std::filesystem::exists(path_));
}

} // namespace
