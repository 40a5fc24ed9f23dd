#pragma once
// The per-user folder that holds every data file of the receiver.
#include <string>

namespace platform {

// The user's data home: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share;
// empty when neither can be found. Arguments are the environment values (null = unset).
std::string User_Data_Home(const char* xdg_data_home, const char* home);

// The same for this process (the password database stands in for a missing $HOME).
std::string User_Data_Home();

// The folder that holds the running executable, ending in "/"; empty if unknown.
std::string Executable_Folder();

// The data folder's name inside the data home.
inline constexpr const char* Data_Folder_Name = "Zelvan SIA-IP Receiver";

// Creates the folder and any missing parents with mode 0700 (an existing folder keeps its
// mode). Returns 0 or the errno of the failure.
int Create_Private_Folder(const std::string& path);

// The receiver's data folder, ending in "/": <data home>/Zelvan SIA-IP Receiver/ when the data
// home is known and exists or can be created, else the executable's folder. The data folder
// itself is not created here.
std::string Locate_Data_Folder();

} // namespace platform
