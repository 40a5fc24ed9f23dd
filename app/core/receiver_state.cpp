#include "app/core/receiver_state.h"

void Receiver_State::Set_Data_Paths(const std::string& folder) {
    Data_Folder = folder;
    Settings_Path = folder + "tavrel.cfg";
    Ring_Path = folder + "tavrel.dat";
    Object_Path = folder + "latevn.dat";
}
