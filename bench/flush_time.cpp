// The device's flush time as the receiver meets it: a ring-sized file in the given folder, one
// record and Head written at their offsets, then fdatasync, repeated; prints the median and the
// 90th percentile. The answer delay at one panel sending back to back is measured against it.
//
// Usage: flush_time FOLDER [COUNT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "records/event_record.h"
#include "store/core/data_file.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: flush_time FOLDER [COUNT]\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/flush-time.dat";
    const int count = argc > 2 ? std::max(10, std::atoi(argv[2])) : 200;
    auto ring = std::make_unique<Event_Ring>();
    Load_Data_File(path, std::as_writable_bytes(std::span(ring.get(), 1)));
    Data_File file;
    if (file.Open_Write(path).Failed()) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::vector<double> times;
    const Event_Record record{};
    for (int n = 0; n < count; ++n) {
        const uint32_t slot = uint32_t(n) % Ring_Slots;
        const uint32_t head = (slot + 1) % Ring_Slots;
        const auto start = std::chrono::steady_clock::now();
        file.Write_At(4 + uint64_t{sizeof record} * slot, std::as_bytes(std::span(&record, 1)));
        file.Write_At(0, std::as_bytes(std::span(&head, 1)));
        if (file.Flush().Failed()) return 1;
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    std::printf("flush: p50 %.3f ms  p90 %.3f ms  (%d writes + fdatasync in %s)\n",
                times[times.size() / 2], times[times.size() * 9 / 10], count, argv[1]);
    std::remove(path.c_str());
    return 0;
}
