// Intake of encrypted link tests from 10000 accounts, each frame decoded, answered, appended to
// the ring, its object touched and both written to their files (kept open, as the receiver
// does): all accounts on the global key, or each with its own key from a table of 10000.
#include "receiver/core/frame_intake.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/core/event_ring.h"
#include "store/core/object_table.h"
#include "tests/support/temp_folder.h"
#include "tools/common/dc09_frame.h"

namespace {

constexpr int Accounts = 10000;
constexpr int64_t Now = 1704196800;

std::array<uint8_t, 32> Key_Of(int seed) {
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(seed * 31 + i * 7 + 1);
    return key;
}

std::string Account_Of(int index) {
    char account[16];
    std::snprintf(account, sizeof account, "1%07d", index);
    return account;
}

// state.range(0): 0 every account on the global key, 1 each on its own key.
void BM_Intake_Encrypted_Link_Tests(benchmark::State& state) {
    const bool own_keys = state.range(0) != 0;
    const std::array<uint8_t, 32> global_key = Key_Of(-1);
    Account_Keys keys;
    std::vector<std::string> frames;
    std::minstd_rand pad(7);
    for (int i = 0; i < Accounts; ++i) {
        DC9_Frame_Fields fields;
        fields.Account = Account_Of(i);
        fields.Key_Bits = 256;
        fields.Key = own_keys ? Key_Of(i) : global_key;
        fields.Sequence = 1 + i % 9999;
        fields.Timestamp = Now; // an encrypted frame without its time is answered "NAK"
        frames.push_back(Build_DC9_Frame(fields, pad));
        if (own_keys) keys.Set(fields.Account, 3, fields.Key.data());
    }

    Temp_Folder folder;
    const std::string ring_path = folder.File("tavrel.dat");
    const std::string object_path = folder.File("latevn.dat");
    auto ring = std::make_unique<Event_Ring>();
    auto objects = std::make_unique<Object_Table>();
    Load_Event_Ring(ring_path, *ring);
    Load_Object_Table(object_path, *objects);
    std::mutex ring_mutex, store_mutex;
    std::atomic<uint64_t> ring_changes{0};
    Data_File ring_file, object_file;
    Repeat_Table repeats(Random_Repeat_Secret());
    Intake_Store store{*ring,       {ring_mutex, ring_changes},
                       *objects,    ring_path,
                       object_path, store_mutex,
                       ring_file,   object_file,
                       &repeats};
    const Intake_Settings settings{3, global_key.data(),         0, 30, false,
                                   0, own_keys ? &keys : nullptr};

    AES_Contexts ciphers;
    std::vector<uint8_t> text;
    Intake_Result result;
    const auto take = [&](const std::string& frame) {
        text.assign(frame.begin(), frame.end());
        Take_In_Frame(text, "127.0.0.1", settings, ciphers, store, Now, result);
        return result.Outcome == Intake_Outcome::Stored;
    };
    // Every account has its object before the measurement, as on a running site.
    for (const std::string& frame : frames)
        if (!take(frame)) state.SkipWithError("a frame was not stored");
    size_t next = 0;
    for (auto _ : state) {
        if (!take(frames[next])) state.SkipWithError("a frame was not stored");
        next = (next + 1) % frames.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_Intake_Encrypted_Link_Tests)->ArgName("own_keys")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
