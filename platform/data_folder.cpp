/*
 * Finds the per-user folder for the receiver's data files. The data home comes from XDG_DATA_HOME,
 * else HOME, with the password database used when HOME is unset or relative. Locate_Data_Folder
 * creates that home level by level with owner-only mode. It falls back to the executable's folder
 * when no home is known or the home cannot be made.
 */
#include "platform/data_folder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string User_Data_Home(const char* xdg_data_home, const char* home) {
    if (xdg_data_home != nullptr && xdg_data_home[0] == '/') return xdg_data_home;
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share";
    return {};
}

std::string User_Data_Home() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* entry = getpwuid(getuid());
        if (entry != nullptr) home = entry->pw_dir;
    }
    return User_Data_Home(std::getenv("XDG_DATA_HOME"), home);
}

std::string Executable_Folder() {
    char path[PATH_MAX];
    // One byte of the buffer is held back, and since readlink writes no terminating zero, the
    // returned length alone marks where the path ends.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string full(path, static_cast<size_t>(length));
    // Keeps the last slash: "/opt/r/bin/r" gives "/opt/r/bin/"; a path with no slash gives npos +
    // 1 = 0, an empty result.
    return full.substr(0, full.rfind('/') + 1);
}

int Create_Private_Folder(const std::string& path) {
    // Each level from the root down; levels that exist are left as they are.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string level = path.substr(0, end);
        if (!level.empty() && mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (end == std::string::npos) break;
    }
    struct stat info {};
    // mkdir reports EEXIST for a plain file too, so this stat is what turns a non-folder at path
    // into ENOTDIR.
    if (stat(path.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

std::string Locate_Data_Folder() {
    const std::string home = User_Data_Home();
    if (home.empty() || Create_Private_Folder(home) != 0) return Executable_Folder();
    return home + "/" + Data_Folder_Name + "/";
}

} // namespace platform
