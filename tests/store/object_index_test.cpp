// The intake's index of the object table answers every look-up as a read of the whole table
// does, through new accounts, deletes, a table with free records between used ones and
// accounts held twice, a full table whose oldest records are taken over one after another, and
// a record touched with another account than it was found for.
#include "store/core/object_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "tests/support/temp_folder.h"

namespace {

Event_Record Event_Of(const std::string& account, int64_t time) {
    Event_Record event{};
    std::strncpy(event.Account_Number, account.c_str(), sizeof event.Account_Number - 1);
    std::memcpy(event.Qualifier_Event, "NULL", 4);
    event.Time_Received = time;
    return event;
}

class Object_Index_Test : public testing::Test {
  protected:
    // The table as a file holds it, loaded as at start-up.
    void Load(const Object_Table& stored) {
        const std::string path = folder_.File("latevn.dat");
        {
            Data_File file;
            std::filesystem::remove(path);
            Load_Object_Table(path, *table_); // a new zeroed file of the size
            ASSERT_FALSE(file.Open_Write(path).Failed());
            ASSERT_FALSE(file.Write_At(0, std::as_bytes(std::span(&stored, 1))).Failed());
        }
        Load_Object_Table(path, *table_);
    }

    // One accepted frame as the intake takes it, the index's answer checked against the table's;
    // the record is touched with written_account (the found one unless told otherwise).
    Object_Slot Receive(const std::string& account, int64_t now, std::string written_account = "") {
        const std::lock_guard lock(mutex_);
        // The decoded frame's account field, as the intake looks it up.
        const Event_Record frame = Event_Of(account, now);
        const Object_Slot expected = Find_Object(*table_, frame.Account_Number, now);
        const Object_Slot found = index_.Find(*table_, frame.Account_Number, now);
        EXPECT_EQ(found.Index, expected.Index) << account << " at " << now;
        EXPECT_EQ(found.Is_New, expected.Is_New) << account << " at " << now;
        if (written_account.empty()) written_account = account;
        Touch_Object(*table_, found.Index, found.Is_New, Event_Of(written_account, now), false,
                     unopened_);
        index_.Took(*table_, found, frame.Account_Number);
        return found;
    }

    Temp_Folder folder_;
    std::unique_ptr<Object_Table> table_ = std::make_unique<Object_Table>();
    Object_Index index_;
    Data_File unopened_; // the change stays in memory
    std::mutex mutex_;
};

TEST_F(Object_Index_Test, AnswersAsTheTableThroughTouchesAndDeletes) {
    // Free records between used ones, an account held twice, a 16-character account.
    auto stored = std::make_unique<Object_Table>();
    const auto put = [&](uint32_t index, const char* account, int64_t time) {
        std::memcpy(stored->Record[index].Account_Number, account, std::strlen(account));
        stored->Record[index].Last_Event_Time = time;
    };
    put(0, "A1", 5);
    put(1, "A2", 6);
    put(3, "A3", 7);
    put(4, "A1", 8);
    put(7, "ABCDEF0123456789", 9);
    put(9, "A4", 10);
    Load(*stored);

    // A free record before an account's record: the account gets the free one, which is its
    // first from then on.
    EXPECT_EQ(Receive("A3", 900).Index, 2u);
    EXPECT_EQ(Receive("A3", 901).Index, 2u);
    EXPECT_EQ(Receive("A1", 902).Index, 0u);
    EXPECT_EQ(Receive("A5", 903).Index, 5u);

    std::mt19937 random(12345);
    int64_t now = 1000;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        const uint32_t roll = random() % 100;
        if (roll < 90) {
            std::string account = "A" + std::to_string(random() % 400);
            if (roll < 3) account = "ABCDEF0123456789";
            // Now and then the record is touched with the account its data block named.
            const std::string written = roll == 89 ? "B" + std::to_string(random() % 20) : "";
            Receive(account, ++now, written);
        } else {
            // The object list's delete of a row: records behind it move to the front.
            Delete_Object(*table_, random() % 500, 500, folder_.File("none/latevn.dat"), mutex_);
        }
        if (HasFailure()) return;
    }
}

TEST_F(Object_Index_Test, FullTableGivesTheOldestRecordAway) {
    auto stored = std::make_unique<Object_Table>();
    for (uint32_t i = 0; i < Object_Capacity; ++i) {
        std::snprintf(stored->Record[i].Account_Number, 17, "%u", i);
        // Oldest in the middle of the table; the record with the account 10 after it.
        stored->Record[i].Last_Event_Time = 100000 + int64_t((i + 5000) % Object_Capacity);
    }
    Load(*stored);
    EXPECT_EQ(Receive("42", 200000).Index, 42u);
    const Object_Slot taken = Receive("new", 200001);
    EXPECT_EQ(taken.Index, 5000u);
    EXPECT_TRUE(taken.Is_New);
    // The account taken over is new again, in the next oldest record; the new one is found.
    EXPECT_EQ(Receive("5000", 200002).Index, 5001u);
    EXPECT_FALSE(Receive("new", 200003).Is_New);
    // Emptied by "Delete all objects": everything is new from the first record on.
    platform::Event gate{platform::Event::Reset::Manual, true};
    ASSERT_TRUE(Delete_All_Objects(*table_, folder_.File("latevn.dat"), mutex_, gate, [] {}));
    EXPECT_EQ(Receive("new", 200004).Index, 0u);
    EXPECT_EQ(Receive("5000", 200005).Index, 1u);
    EXPECT_EQ(Receive("new", 200006).Index, 0u);
}

TEST_F(Object_Index_Test, FullTableTakesNewAccountsOneAfterAnother) {
    // Every account held twice, the first record of each the older: a record given away is
    // often its account's first, whose next record then becomes the first.
    auto stored = std::make_unique<Object_Table>();
    for (uint32_t i = 0; i < Object_Capacity; ++i) {
        std::snprintf(stored->Record[i].Account_Number, 17, "%u", i % (Object_Capacity / 2));
        stored->Record[i].Last_Event_Time = 100000 + int64_t(i);
    }
    Load(*stored);
    std::mt19937 random(777);
    int64_t now = 200000;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        // New accounts, accounts taken in lately, and accounts of the stored table.
        const uint32_t roll = random() % 3;
        const std::string account = roll == 0   ? "N" + std::to_string(step)
                                    : roll == 1 ? "N" + std::to_string(random() % (step + 1))
                                                : std::to_string(random() % (Object_Capacity / 2));
        Receive(account, ++now);
        if (HasFailure()) return;
    }
}

} // namespace
