// The object table between its threads, as the program runs them: the receiver thread takes in
// events (look-up and update under Store_Mutex) and ticks supervision, the window thread reads
// rows, counts, edits time-outs and deletes objects, and the dispatcher clears Ping_Report_Due
// without the lock. No record is ever seen half written and no account ends up twice.
#include "store/core/object_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "tests/support/temp_folder.h"

namespace {

constexpr uint32_t Accounts = 300;
constexpr uint32_t Events = 30000;

// The zone an account's events carry: a record whose zone disagrees with its account was torn.
void Zone_Of(const char* account, char (&zone)[4]) {
    std::snprintf(zone, sizeof zone, "%03lu", std::strtoul(account, nullptr, 16) % 1000);
}

Event_Record Make_Event(uint32_t sequence) {
    Event_Record event{};
    std::snprintf(event.Account_Number, sizeof event.Account_Number, "%X",
                  sequence % Accounts + 1);
    Zone_Of(event.Account_Number, event.Zone_User);
    std::strcpy(event.Qualifier_Event, "1130");
    event.Time_Received = 1700000000 + sequence;
    return event;
}

bool Intact(const Object_Record& record) {
    if (!Is_Object_In_Use(record)) return true;
    char zone[4];
    Zone_Of(record.Account_Number, zone);
    return std::strncmp(zone, record.Zone_User, sizeof zone) == 0;
}

} // namespace

TEST(Object_Table_Threads, IntakeWindowAndDispatcherNeverTearARecord) {
    Temp_Folder folder;
    const std::string path = folder.File("latevn.dat");
    auto table = std::make_unique<Object_Table>();
    ASSERT_EQ(Load_Object_Table(path, *table), "");
    std::mutex store_mutex;
    std::atomic<bool> done{false};

    std::thread intake([&] {
        Data_File file;
        EXPECT_FALSE(file.Open_Write(path).Failed());
        for (uint32_t sequence = 0; sequence < Events; ++sequence) {
            const Event_Record event = Make_Event(sequence);
            {
                const std::lock_guard lock(store_mutex);
                const Object_Slot slot =
                    Find_Object(*table, event.Account_Number, event.Time_Received);
                Touch_Object(*table, slot.Index, slot.Is_New, event, true, file);
            }
            if (sequence % 500 == 0) Ping_Tick(*table, path, store_mutex);
        }
        done = true;
    });
    std::thread dispatcher([&] {
        while (!done)
            for (uint32_t index = 0; index < Accounts + 10; ++index)
                Clear_Ping_Report_Due(table->Record[index], index % 2 == 0);
    });

    // The window thread: rows as the object list reads them, the counts, edits and deletions.
    uint32_t round = 0;
    while (!done) {
        ++round;
        const uint32_t index = round % (Accounts + 10);
        Object_Record row;
        {
            const std::lock_guard lock(store_mutex);
            row = Copy_Object(*table, index);
        }
        EXPECT_TRUE(Intact(row)) << "row " << index << ": " << row.Account_Number;
        EXPECT_LE(Count_Objects(*table, store_mutex).Known, Accounts);
        Set_Ping_Timeout(*table, index, round % 7, path, store_mutex);
        if (round % 50 == 0) Delete_Object(*table, index, Object_Capacity, path, store_mutex);
    }
    intake.join();
    dispatcher.join();

    std::set<std::string> seen;
    for (uint32_t index = 0; index < Object_Capacity; ++index) {
        const Object_Record& record = table->Record[index];
        if (!Is_Object_In_Use(record)) continue;
        EXPECT_TRUE(Intact(record)) << index;
        EXPECT_TRUE(seen.insert(record.Account_Number).second)
            << record.Account_Number << " twice";
    }
    EXPECT_GT(round, 1u);
}
