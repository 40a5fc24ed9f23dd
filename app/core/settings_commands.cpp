#include "app/core/settings_commands.h"

#include <cerrno>

#include "app/core/settings_fields.h"
#include "app/core/settings_file.h"
#include "platform/data_folder.h"
#include "platform/instance_lock.h"
#include "platform/os_error.h"

int Prepare_To_Write(platform::Instance_Lock& lock, const std::string& lock_path,
                     const std::string& data_folder, const std::string& what, std::ostream& err) {
    switch (lock.Acquire(lock_path)) {
    case platform::Instance_Lock::Result::Acquired:
        break;
    case platform::Instance_Lock::Result::Held_Elsewhere:
        err << "morvel: the receiver is running; change its " << what
            << " in its window or stop it first. Nothing written.\n";
        return Exit_Settings_Not_Written;
    case platform::Instance_Lock::Result::Failed:
        err << "morvel: cannot use the lock file " << lock_path << ": " << lock.Error() << "\n";
        return Exit_Settings_Not_Written;
    }
    if (const int error = platform::Create_Private_Folder(data_folder); error != 0) {
        err << "morvel: cannot create " << data_folder << ": " << platform::Os_Error_Text(error)
            << "\n";
        return Exit_Settings_Not_Written;
    }
    return 0;
}

int Run_Set_Command(const std::vector<std::string>& assignments, const std::string& lock_path,
                    const std::string& data_folder, std::ostream& out, std::ostream& err) {
    Settings_Record trial = Default_Settings();
    if (const std::string refusal = Apply_Settings_Assignments(trial, assignments);
        !refusal.empty()) {
        err << "morvel: " << refusal << "; nothing written.\n";
        return Exit_Settings_Refused;
    }
    platform::Instance_Lock lock;
    if (const int refused = Prepare_To_Write(lock, lock_path, data_folder, "settings", err))
        return refused;
    const std::string path = data_folder + "tavrel.cfg";
    Settings_Record record;
    Load_Settings(path, record);
    Apply_Settings_Assignments(record, assignments);
    if (const int error = Save_Settings(path, record); error != 0) {
        err << "morvel: cannot write " << path << ": " << platform::Os_Error_Text(error) << "\n";
        return Exit_Settings_Not_Written;
    }
    out << "Settings written to " << path << "\n";
    return 0;
}

int Run_Show_Command(const std::string& data_folder, std::ostream& out, std::ostream& err) {
    const std::string path = data_folder + "tavrel.cfg";
    Settings_Record record;
    if (!Read_Settings_File(path, record)) {
        if (errno != ENOENT) {
            err << "morvel: cannot read " << path << ": " << platform::Os_Error_Text(errno) << "\n";
            return Exit_Settings_Not_Written;
        }
        err << "morvel: no settings file yet (" << path << "); these are the defaults.\n";
        record = Default_Settings();
    }
    for (const Settings_Field& field : Settings_Fields())
        out << field.Name << "=" << Show_Field(record, field) << "\n";
    return 0;
}
