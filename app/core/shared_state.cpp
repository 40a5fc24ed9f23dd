#include "app/core/shared_state.h"

#include <atomic>

Settings_Record Settings{};

namespace {
std::atomic<std::shared_ptr<const Settings_Record>> Settings_Copy{
    std::make_shared<const Settings_Record>()};
} // namespace

std::shared_ptr<const Settings_Record> Published_Settings() {
    return Settings_Copy.load();
}

void Publish_Settings() {
    Settings_Copy.store(std::make_shared<const Settings_Record>(Settings));
}

std::string Data_Folder;
std::string Settings_Path;
std::string Ring_Path;
std::string Object_Path;

bool Exit_Requested = false;
bool Headless = false;

void Set_Data_Paths(const std::string& folder) {
    Data_Folder = folder;
    Settings_Path = folder + "tavrel.cfg";
    Ring_Path = folder + "tavrel.dat";
    Object_Path = folder + "latevn.dat";
}
