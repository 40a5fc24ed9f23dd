#include "app/core/shared_state.h"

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
Event_Ring* Ring = nullptr;
Object_Table* Objects = nullptr;

std::mutex Store_Mutex;
std::mutex Intake_Mutex;
std::mutex Ring_Mutex;
std::atomic<uint64_t> Ring_Changes{0};
platform::Event Out_Answer_Event(platform::Event::Reset::Manual, false);
platform::Event Object_Change_Event(platform::Event::Reset::Automatic, false);
platform::Event Dispatch_Gate(platform::Event::Reset::Manual, true);
platform::Event Dispatch_Wake(platform::Event::Reset::Automatic, false);

std::atomic<uint32_t> Out_Link_State{0};
std::atomic<uint8_t> Out_Answer{0};

std::string Data_Folder;
std::string Settings_Path;
std::string Ring_Path;
std::string Object_Path;

std::string Ring_File_Message;
std::string Object_File_Message;

bool Exit_Requested = false;
bool Headless = false;

void Set_Data_Paths(const std::string& folder) {
    Data_Folder = folder;
    Settings_Path = folder + "tavrel.cfg";
    Ring_Path = folder + "tavrel.dat";
    Object_Path = folder + "latevn.dat";
}
