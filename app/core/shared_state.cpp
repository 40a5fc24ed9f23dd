#include "app/core/shared_state.h"

#include "platform/snapshot.h"

Settings_Record Settings{};

namespace {
platform::Snapshot<Settings_Record> Settings_Copy;
} // namespace

std::shared_ptr<const Settings_Record> Published_Settings() {
    return Settings_Copy.Current();
}

void Publish_Settings() {
    Settings_Copy.Publish(Settings);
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
