// What a refresh of the list windows costs with the window shown: the model's signal for a
// full ring (4096 events) or a full table (10000 objects), then the painting of the rows in
// view; and one tick of the supervision timer over 10000 objects with its refresh.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <benchmark/benchmark.h>

#include "store/core/object_table.h"
#include "store/event_list_window.h"
#include "store/object_list_window.h"
#include "tests/support/temp_folder.h"

namespace {

// Fills every slot with varied rows. Status is 3 on every third slot and 7 otherwise, and the
// qualifier is "NULL" on every fifth. Signal quality cycles 0 to 100 (slot 205 gets 205 % 101 =
// 3), and the account is the slot in hex (slot 255 reads "00FF").
std::unique_ptr<Event_Ring> Full_Ring() {
    auto ring = std::make_unique<Event_Ring>();
    for (uint32_t slot = 0; slot < Ring_Slots; ++slot) {
        Event_Record& record = ring->Slot[slot];
        record.Status = slot % 3 == 0 ? 3 : 7;
        std::strcpy(record.Receiver_Number, "12");
        std::strcpy(record.Line_Number, "3");
        std::snprintf(record.Account_Number, sizeof record.Account_Number, "%04X", slot);
        std::strcpy(record.Qualifier_Event, slot % 5 == 0 ? "NULL" : "1130");
        std::strcpy(record.Group_Partition, "01");
        std::strcpy(record.Zone_User, "005");
        record.Time_Received = 1700000000 + slot;
        std::strcpy(record.IP_Address, "192.168.100.200");
        record.Signal_Quality = slot % 101;
    }
    return ring;
}

// Every object supervised far from its time-out, one in ten lost.
std::unique_ptr<Object_Table> Full_Table() {
    auto table = std::make_unique<Object_Table>();
    for (uint32_t index = 0; index < Object_Capacity; ++index) {
        Object_Record& record = table->Record[index];
        record.Last_Event_Time = 1700000000 + index;
        // The account is the index as 8 hex digits: index 10 reads "0000000A".
        std::snprintf(record.Account_Number, sizeof record.Account_Number, "%08X", index);
        std::strcpy(record.Receiver_Number, "12");
        std::strcpy(record.Line_Number, "3");
        std::strcpy(record.Qualifier_Event, "1130");
        std::strcpy(record.Group_Partition, "01");
        std::strcpy(record.Zone_User, "005");
        std::strcpy(record.IP_Address, "10.20.30.40");
        record.Signal_Quality = 80;
        // Indexes 0, 10, 20 and so on are marked Ping_Lost.
        record.Ping_State = index % 10 == 0 ? Ping_Lost : 0;
        record.Ping_Timeout = 70;
        record.Ping_Countdown = 4'000'000'000u;
    }
    return table;
}

// Waits until the window is really exposed, so that the repaints timed below reach a shown
// viewport. The whole process aborts if the platform never exposes it.
void Show(QWidget& window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::abort();
}

void BM_Event_List_Refresh_Full_Ring(benchmark::State& state) {
    // range(0) is the "paint" argument: 0 times the model's refresh alone, while 1 adds a
    // synchronous repaint of the grid's viewport.
    const bool paint = state.range(0) != 0;
    auto ring = Full_Ring();
    Temp_Folder folder;
    platform::Event gate(platform::Event::Reset::Manual, true);
    std::mutex ring_mutex;
    std::atomic<uint64_t> ring_changes{0};
    std::mutex intake_frames;
    const Settings_Record settings{};
    TForm_Events window(*ring, {ring_mutex, ring_changes}, folder.File("tavrel.dat"), settings,
                        gate, intake_frames);
    Show(window);
    auto* grid = window.findChild<QTableView*>("StringGrid_Events");
    for (auto _ : state) {
        // The mask wraps the head, so with 4096 slots a head of 4095 becomes 0; each Refresh
        // therefore sees a changed ring.
        ring->Head = (ring->Head + 1) & (Ring_Slots - 1); // a new newest event each time
        window.Refresh();
        if (paint) grid->viewport()->repaint();
    }
}
// Registered once with paint=0 and once with paint=1, both reported in microseconds.
BENCHMARK(BM_Event_List_Refresh_Full_Ring)
    ->ArgName("paint")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void BM_Object_List_Refresh_Full_Table(benchmark::State& state) {
    const bool paint = state.range(0) != 0;
    auto table = Full_Table();
    Temp_Folder folder;
    std::mutex store_mutex;
    platform::Event change(platform::Event::Reset::Automatic, false);
    platform::Event gate(platform::Event::Reset::Manual, true);
    TForm_Latest_Events window(*table, folder.File("latevn.dat"), store_mutex, change, gate);
    // The window's own supervision is stopped before it is shown, so the loop below is what drives
    // each refresh.
    window.Stop_Supervision();
    Show(window);
    auto* grid = window.findChild<QTableView*>("StringGrid_Latest_Events");
    for (auto _ : state) {
        window.Refresh();
        if (paint) grid->viewport()->repaint();
    }
}
BENCHMARK(BM_Object_List_Refresh_Full_Table)
    ->ArgName("paint")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// One tick as Timer_Ping_Update runs it, with an event arrived so that the grid refreshes.
void BM_Ping_Update_Timer_10000_Objects(benchmark::State& state) {
    auto table = Full_Table();
    Temp_Folder folder;
    const std::string path = folder.File("latevn.dat");
    std::mutex store_mutex;
    platform::Event change(platform::Event::Reset::Automatic, false);
    platform::Event gate(platform::Event::Reset::Manual, true);
    TForm_Latest_Events window(*table, path, store_mutex, change, gate);
    window.Stop_Supervision();
    Show(window);
    auto* grid = window.findChild<QTableView*>("StringGrid_Latest_Events");
    for (auto _ : state) {
        // change is an automatic-reset event, so a wait that sees it set clears it; setting it
        // before every tick gives each tick a newly arrived event.
        change.Set();
        window.Timer_Ping_UpdateTimer();
        grid->viewport()->repaint();
    }
}
BENCHMARK(BM_Ping_Update_Timer_10000_Objects)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Qt runs offscreen unless QT_QPA_PLATFORM is already given, so the benchmarks run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The QApplication must exist before any benchmark creates a widget.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
