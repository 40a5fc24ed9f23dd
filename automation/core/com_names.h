#pragma once
// COM port names: the link's port is chosen and stored as "COMn"; this maps a name to the
// device it stands for and lists the names that can be used right now.
//
// The device of a name is the symbolic link <data folder>/dosdevices/<name in lower case>
// when that link exists, otherwise COM1-COM32 are /dev/ttyS0-31, COM33-COM48 /dev/ttyUSB0-15
// and COM49-COM64 /dev/ttyACM0-15. A name whose device does not exist is not defined.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/settings_record.h"

// The port list offers COM1 to this number.
inline constexpr unsigned Com_Ports_Listed = 64;

// <data folder>/dosdevices/<name in lower case>: where a name may be linked to any device.
std::filesystem::path Dos_Device_Link(const std::filesystem::path& data_folder,
                                      std::string_view name);

// The path to open for a name: its dosdevices link when there is one, else its /dev device
// under dev_root. A name with neither gives its (missing) dosdevices link, which opens as
// "no such file".
std::filesystem::path Com_Device_Path(const std::filesystem::path& data_folder,
                                      const std::filesystem::path& dev_root, std::string_view name);

// Whether the name's device exists.
bool Com_Name_Defined(const std::filesystem::path& data_folder,
                      const std::filesystem::path& dev_root, std::string_view name);

// "COM1" to "COM64", in order, whose device exists and can be opened exclusively now. A port
// held by any program, this one included, is left out. The test opens each device briefly
// and leaves its line settings alone.
std::vector<std::string> Com_Ports_Available(const std::filesystem::path& data_folder,
                                             const std::filesystem::path& dev_root);

// The entry of the port list to select for the settings' COM_Nr. An empty COM_Nr is first
// filled with the first listed name (in memory only). Returns the index of COM_Nr in listed,
// or -1 (nothing selected) when it is not listed.
int Select_Com_Port(const std::vector<std::string>& listed,
                    char (&com_nr)[sizeof(Settings_Record::COM_Nr)]);
