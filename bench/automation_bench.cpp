// MLR2 line formatting, and dispatcher passes over a full ring with a link that answers at once.
#include <benchmark/benchmark.h>

#include "automation/core/mlr2_format.h"
#include "tests/support/dispatcher_rig.h"
#include "tests/support/record_text.h"

namespace {

constexpr uint32_t Events_Per_Pass = 4000;

void BM_Format_MLR2_Report(benchmark::State& state) {
    Event_Record r{};
    Put_Text(r.Receiver_Number, "12");
    Put_Text(r.Line_Number, "3");
    Put_Text(r.Account_Number, "1234ABCD");
    Put_Text(r.Qualifier_Event, "1130");
    Put_Text(r.Group_Partition, "01");
    Put_Text(r.Zone_User, "015");
    MLR2_Line line;
    auto format = static_cast<uint8_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Format_MLR2_Report(line, r, format));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Format_MLR2_Report)->Arg(Report_Format_MLR2_DG)->Arg(Report_Format_MLR2000);

void BM_Format_MLR2_Heartbeat(benchmark::State& state) {
    MLR2_Line line;
    for (auto _ : state)
        benchmark::DoNotOptimize(Format_MLR2_Heartbeat(line, 1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Format_MLR2_Heartbeat);

// One pass over 4000 events: with Arg 1 each pass first stores them in the ring file (80-byte
// writes and Head), with Arg 0 they are already stored; then every event is formatted, sent,
// acknowledged at once and marked reported in memory and in the file.
void BM_Dispatcher_Pass(benchmark::State& state) {
    bool store_first = state.range(0) != 0;
    rig::Dispatcher_Rig r;
    r.record_lines = false;
    r.settings.Test_Heartbeat_Period = 0;
    r.Out_Link_State = Link_Open;
    for (uint32_t i = 0; i < Events_Per_Pass; ++i)
        r.Append("1234", "1130");
    r.Pass(); // the link is confirmed, everything stored and reported once
    for (auto _ : state) {
        state.PauseTiming();
        uint8_t status = store_first ? Status_New : Status_New | Status_Stored;
        for (uint32_t i = 0; i < Events_Per_Pass; ++i)
            r.ring->Slot[i].Status = status;
        r.pauses.clear();
        state.ResumeTiming();
        r.Pass();
    }
    if (r.ring->Slot[Events_Per_Pass - 1].Status != 7)
        state.SkipWithError("events left unreported");
    state.SetItemsProcessed(state.iterations() * Events_Per_Pass);
    state.counters["events_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * Events_Per_Pass), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Dispatcher_Pass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
