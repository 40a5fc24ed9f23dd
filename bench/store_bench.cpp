// Per-frame and per-second costs of the store: the account lookup over a full table, the
// supervision tick over every record, and an append with its write before the acknowledgement.
#include "store/core/event_ring.h"
#include "store/core/object_table.h"
#include "tests/support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// Gives each of the Object_Capacity records a distinct account, i as 16 hex digits (record 255
// reads "00000000000000FF"), and a time that rises with the index.
std::unique_ptr<Object_Table> Full_Table() {
    auto table = std::make_unique<Object_Table>();
    for (uint32_t i = 0; i < Object_Capacity; ++i) {
        Object_Record& record = table->Record[i];
        record.Last_Event_Time = 1700000000 + i;
        std::snprintf(record.Account_Number, sizeof record.Account_Number, "%016X", i);
        record.Ping_Timeout = 70;
        record.Ping_Countdown = 0xFFFFFFF0u; // never runs out while measured
    }
    return table;
}

// The hit is the last record's account, set against BM_Find_Object_Miss below.
void BM_Find_Object_Hit_At_End(benchmark::State& state) {
    const auto table = Full_Table();
    const char* account = table->Record[Object_Capacity - 1].Account_Number;
    for (auto _ : state)
        benchmark::DoNotOptimize(Find_Object(*table, account, 1800000000));
}
BENCHMARK(BM_Find_Object_Hit_At_End)->Unit(benchmark::kMicrosecond);

// "FFFFFFFFFFFFFFFF" matches no record, since a uint32 index prints at most "00000000FFFFFFFF".
void BM_Find_Object_Miss(benchmark::State& state) {
    const auto table = Full_Table();
    for (auto _ : state)
        benchmark::DoNotOptimize(Find_Object(*table, "FFFFFFFFFFFFFFFF", 1800000000));
}
BENCHMARK(BM_Find_Object_Miss)->Unit(benchmark::kMicrosecond);

// Each iteration is one Ping_Tick over the full table, with a file path in a fresh temporary
// folder and the mutex it takes.
void BM_Ping_Tick(benchmark::State& state) {
    Temp_Folder folder;
    const auto table = Full_Table();
    std::mutex store_mutex;
    const std::string path = folder.File("latevn.dat");
    for (auto _ : state)
        benchmark::DoNotOptimize(Ping_Tick(*table, path, store_mutex));
}
BENCHMARK(BM_Ping_Tick)->Unit(benchmark::kMicrosecond);

// Each iteration appends one event to the ring loaded from a new file, then stores that slot to
// the file. A missing slot or a failed store ends the run with an error rather than timing
// failures.
void BM_Append_And_Store_Event(benchmark::State& state) {
    Temp_Folder folder;
    const std::string path = folder.File("tavrel.dat");
    auto ring = std::make_unique<Event_Ring>();
    Load_Event_Ring(path, *ring);
    Event_Record event{};
    std::strcpy(event.Account_Number, "1234");
    std::strcpy(event.Qualifier_Event, "NULL"); // stored link tests may be overwritten
    std::mutex ring_mutex;
    std::atomic<uint64_t> ring_changes{0};
    // Ring_Guard carries the mutex and the change counter together to both calls.
    const Ring_Guard guard{ring_mutex, ring_changes};
    for (auto _ : state) {
        const auto slot = Append_Event(*ring, guard, event, true);
        if (!slot || Store_Event(*ring, guard, *slot, path).Failed()) {
            state.SkipWithError("append or store failed");
            break;
        }
    }
}
BENCHMARK(BM_Append_And_Store_Event)->Unit(benchmark::kMicrosecond);

} // namespace
