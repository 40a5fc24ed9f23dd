#pragma once
// The command line's settings commands, run instead of the receiver: --set writes fields into
// the settings file, --show-settings prints them. Both return the process's exit code.
#include <ostream>
#include <string>
#include <vector>

// Exit codes besides 0.
inline constexpr int Exit_Settings_Not_Written = 1; // receiver running, or a file error
inline constexpr int Exit_Settings_Refused = 2;     // unknown field or bad value

namespace platform {
class Instance_Lock;
}

// What every writing command does before it writes: takes the instance lock (refused while the
// receiver runs, telling to change `what` in its window or stop it) and creates the data folder.
// Returns 0, or the exit code after the message on err.
int Prepare_To_Write(platform::Instance_Lock& lock, const std::string& lock_path,
                     const std::string& data_folder, const std::string& what, std::ostream& err);

// Checks every assignment first (nothing is written when one is refused), then takes the
// instance lock (refused while the receiver runs), creates the data folder and, when missing,
// the settings file with its defaults, and writes the changed record.
int Run_Set_Command(const std::vector<std::string>& assignments, const std::string& lock_path,
                    const std::string& data_folder, std::ostream& out, std::ostream& err);

// Prints FIELD=VALUE for every field of the settings file; without a file, the defaults a new
// file would get (with a note on err). Writes nothing.
int Run_Show_Command(const std::string& data_folder, std::ostream& out, std::ostream& err);
