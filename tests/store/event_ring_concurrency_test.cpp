// The ring between its two threads: the window thread appends (and stores some events before
// acknowledging them) while a dispatcher-like thread stores, reports and marks. With the
// automation output configured every alarm must be reported exactly once, intact, and the file
// must end as the image of the ring; without it the oldest events give way, yet no report is
// torn and no event is marked that was not the one reported.
#include "store/core/event_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t Event_Count = 12000;         // close to three times round the ring
constexpr int64_t Time_Base = int64_t{1} << 32; // beyond 32 bits

bool Is_Link_Test(uint32_t sequence) {
    return sequence % 3 == 2;
}

Event_Record Make_Event(uint32_t sequence) {
    Event_Record event{};
    std::snprintf(event.Account_Number, sizeof event.Account_Number, "%08X", sequence);
    std::snprintf(event.Zone_User, sizeof event.Zone_User, "%03u", sequence % 1000);
    std::strcpy(event.Qualifier_Event, Is_Link_Test(sequence) ? "NULL" : "1130");
    event.Time_Received = Time_Base + sequence;
    event.Signal_Quality = 255;
    return event;
}

// The sequence number the record was made from, or Event_Count when its fields disagree.
uint32_t Sequence_Of(const Event_Record& record) {
    const uint32_t sequence =
        static_cast<uint32_t>(std::strtoul(record.Account_Number, nullptr, 16));
    char zone[sizeof record.Zone_User];
    std::snprintf(zone, sizeof zone, "%03u", sequence % 1000);
    const bool intact = sequence < Event_Count && record.Time_Received == Time_Base + sequence &&
                        std::strncmp(record.Zone_User, zone, sizeof zone) == 0 &&
                        std::strncmp(record.Qualifier_Event, "1130", 5) == 0;
    return intact ? sequence : Event_Count;
}

class Dispatcher {
  public:
    Dispatcher(Event_Ring& ring, Ring_Guard guard, std::string path, platform::Event& gate)
        : ring_(ring), guard_(guard), path_(std::move(path)), gate_(gate),
          thread_([this] { Run(); }) {}

    void Stop() {
        stop_ = true;
        thread_.join();
    }

    uint32_t Reported() const { return reported_.load(); }
    // Read after Stop only.
    const std::vector<uint32_t>& Report_Counts() const { return report_counts_; }
    uint32_t Torn() const { return torn_; }
    uint32_t File_Errors() const { return file_errors_; }

  private:
    void Run() {
        while (!stop_) {
            if (Store_New_Events(ring_, guard_, path_, gate_).Failed()) ++file_errors_;
            Report_Pass();
            std::this_thread::sleep_for(100us);
        }
    }

    void Report_Pass() {
        Data_File file;
        for (uint32_t slot = 0; slot < Ring_Slots; ++slot) {
            if (!gate_.Is_Set()) break;
            const auto copy = Copy_For_Report(ring_, guard_, gate_, slot);
            if (!copy) continue;
            const uint32_t sequence = Sequence_Of(copy->Record); // "sending" reads the fields
            if (sequence == Event_Count) {
                ++torn_;
            } else {
                ++report_counts_[sequence];
            }
            if (!file.Is_Open() && file.Open_Write(path_).Failed()) ++file_errors_;
            const Mark_Result marked = Mark_Reported(ring_, guard_, *copy, file);
            if (marked.Error.Failed()) ++file_errors_;
            if (marked.Marked) ++reported_;
        }
    }

    Event_Ring& ring_;
    const Ring_Guard guard_;
    const std::string path_;
    platform::Event& gate_;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> reported_{0};
    std::vector<uint32_t> report_counts_ = std::vector<uint32_t>(Event_Count);
    uint32_t torn_ = 0;
    uint32_t file_errors_ = 0;
    std::thread thread_;
};

// The ring, its file and what its threads share.
struct Shared_Ring {
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.dat");
    std::unique_ptr<Event_Ring> ring = std::make_unique<Event_Ring>();
    platform::Event gate{platform::Event::Reset::Manual, true};
    std::mutex mutex;
    std::atomic<uint64_t> changes{0};
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + 120s;
    uint32_t refusals = 0;     // appends refused, each tried again
    uint32_t store_errors = 0; // failed stores before an acknowledgement

    Shared_Ring() { EXPECT_EQ(Load_Event_Ring(path, *ring), ""); }

    Ring_Guard Guard() { return {mutex, changes}; }
    bool In_Time() const { return std::chrono::steady_clock::now() < deadline; }

    // The intake: every event appended (retried while refused), every fourth stored before
    // its acknowledgement. The number of alarms among them.
    uint32_t Take_In_All(bool keep_unreported) {
        uint32_t alarms = 0;
        for (uint32_t sequence = 0; sequence < Event_Count && In_Time(); ++sequence) {
            const Event_Record event = Make_Event(sequence);
            std::optional<uint32_t> slot;
            // A slot the dispatcher has yet to take refuses the append until it catches up.
            while (!(slot = Append_Event(*ring, Guard(), event, keep_unreported)) && In_Time()) {
                ++refusals;
                std::this_thread::sleep_for(100us);
            }
            if (!slot) break;
            if (!Is_Link_Test(sequence)) ++alarms;
            if (sequence % 4 == 0 && Store_Event(*ring, Guard(), *slot, path).Failed())
                ++store_errors;
        }
        return alarms;
    }

    // After a last store pass (the link tests of the end) the file must be the ring's image,
    // each status as the file carries it: 1 for stored, 7 for reported.
    void Expect_File_Is_The_Image() {
        EXPECT_FALSE(Store_New_Events(*ring, Guard(), path, gate).Failed());
        auto stored = std::make_unique<Event_Ring>();
        ASSERT_EQ(Load_Event_Ring(path, *stored), "");
        EXPECT_EQ(stored->Head, ring->Head);
        for (uint32_t slot = 0; slot < Ring_Slots; ++slot) {
            Event_Record expected = ring->Slot[slot];
            ASSERT_TRUE(expected.Status == 3 || expected.Status == 7) << "slot " << slot;
            if (expected.Status == 3) expected.Status = 1;
            ASSERT_EQ(std::memcmp(&stored->Slot[slot], &expected, sizeof expected), 0)
                << "slot " << slot;
        }
    }
};

// No report torn, no file error; each alarm reported exactly once or, when events may give way
// before their report, at most once. Link tests never.
void Expect_Intact_Reports(const Dispatcher& dispatcher, uint32_t store_errors, bool exactly_once) {
    EXPECT_EQ(dispatcher.Torn(), 0u);
    EXPECT_EQ(dispatcher.File_Errors(), 0u);
    EXPECT_EQ(store_errors, 0u);
    for (uint32_t sequence = 0; sequence < Event_Count; ++sequence) {
        const uint32_t reports = dispatcher.Report_Counts()[sequence];
        const uint32_t due = Is_Link_Test(sequence) ? 0u : 1u;
        ASSERT_TRUE(exactly_once ? reports == due : reports <= due)
            << "event " << sequence << " reported " << reports << " times";
    }
}

TEST(Event_Ring_Threads, NoEventIsLostOrTornBetweenIntakeAndDispatcher) {
    Shared_Ring shared;
    Dispatcher dispatcher(*shared.ring, shared.Guard(), shared.path, shared.gate);
    const uint32_t alarms = shared.Take_In_All(true);
    while (dispatcher.Reported() < alarms && shared.In_Time())
        std::this_thread::sleep_for(1ms);
    dispatcher.Stop();
    ASSERT_TRUE(shared.In_Time()) << "dispatcher reported " << dispatcher.Reported() << " of "
                                  << alarms;
    ASSERT_EQ(alarms, Event_Count - Event_Count / 3);
    RecordProperty("refused_appends", static_cast<int>(shared.refusals));
    Expect_Intact_Reports(dispatcher, shared.store_errors, true);
    shared.Expect_File_Is_The_Image();
}

TEST(Event_Ring_Threads, WithoutOutputOverwritesNeverTearAReportNorMarkAnotherEvent) {
    Shared_Ring shared;
    Dispatcher dispatcher(*shared.ring, shared.Guard(), shared.path, shared.gate);
    shared.Take_In_All(false);
    dispatcher.Stop();
    ASSERT_TRUE(shared.In_Time());
    RecordProperty("refused_appends", static_cast<int>(shared.refusals));
    Expect_Intact_Reports(dispatcher, shared.store_errors, false);
    // Every event marked reported is one whose report went out.
    for (uint32_t slot = 0; slot < Ring_Slots; ++slot) {
        const Event_Record& record = shared.ring->Slot[slot];
        if (record.Status != 7) continue;
        const uint32_t sequence = Sequence_Of(record);
        ASSERT_LT(sequence, Event_Count) << "slot " << slot;
        ASSERT_EQ(dispatcher.Report_Counts()[sequence], 1u) << "slot " << slot;
    }
    shared.Expect_File_Is_The_Image();
}

} // namespace
