#pragma once
// The command line's settings commands, run instead of the receiver: --set writes fields into
// the settings file, --show-settings prints them. Both return the process's exit code.
#include <ostream>
#include <string>
#include <vector>

// Exit codes besides 0.
inline constexpr int Exit_Settings_Not_Written = 1; // receiver running, or a file error
inline constexpr int Exit_Settings_Refused = 2;     // unknown field or bad value

// Checks every assignment first (nothing is written when one is refused), then takes the
// instance lock (refused while the receiver runs), creates the data folder and, when missing,
// the settings file with its defaults, and writes the changed record.
int Run_Set_Command(const std::vector<std::string>& assignments, const std::string& lock_path,
                    const std::string& data_folder, std::ostream& out, std::ostream& err);

// Prints FIELD=VALUE for every field of the settings file; without a file, the defaults a new
// file would get (with a note on err). Writes nothing.
int Run_Show_Command(const std::string& data_folder, std::ostream& out, std::ostream& err);
