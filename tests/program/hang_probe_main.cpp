// The program with one seam for the watchdog tests: once the file that MORVEL_HANG_FILE names
// exists, the liveness source that MORVEL_HANG_SOURCE names ("dispatcher", "window thread",
// "receiver thread")
// stops on its next mark, as a hung loop would.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "program/program_main.h"
#include "program/service_part.h"

int main(int argc, char** argv) {
    const char* file = std::getenv("MORVEL_HANG_FILE");
    const char* source = std::getenv("MORVEL_HANG_SOURCE");
    if (file != nullptr && source != nullptr)
        Liveness_Test_Seam = [file = std::string(file),
                              hung = std::string(source)](const std::string& marked) {
            if (marked != hung || !std::filesystem::exists(file)) return;
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        };
    return Program_Main(argc, argv);
}
