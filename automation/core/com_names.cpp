#include "automation/core/com_names.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>

#include "automation/core/tty_lock.h"

namespace fs = std::filesystem;

namespace {

// n of "COMn" (any letter case, n from 1 without leading zeros), as DOS device names go.
std::optional<unsigned> Com_Number(std::string_view name) {
    if (name.size() < 4 || name.size() > 8) return std::nullopt;
    for (size_t i = 0; i < 3; ++i)
        if ((name[i] | 0x20) != "com"[i]) return std::nullopt;
    if (name[3] == '0') return std::nullopt;
    unsigned n = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + unsigned(c - '0');
    }
    return n;
}

struct Device_Range {
    unsigned first_com;
    unsigned count;
    const char* device;
};

constexpr Device_Range Default_Devices[] = {
    {1, 32, "ttyS"},
    {33, 16, "ttyUSB"},
    {49, 16, "ttyACM"},
};

std::optional<fs::path> Default_Device(const fs::path& dev_root, std::string_view name) {
    const std::optional<unsigned> n = Com_Number(name);
    if (!n) return std::nullopt;
    for (const Device_Range& r : Default_Devices)
        if (*n >= r.first_com && *n < r.first_com + r.count)
            return dev_root / (r.device + std::to_string(*n - r.first_com));
    return std::nullopt;
}

} // namespace

fs::path Dos_Device_Link(const fs::path& data_folder, std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; });
    return data_folder / "dosdevices" / lower;
}

fs::path Com_Device_Path(const fs::path& data_folder, const fs::path& dev_root,
                         std::string_view name) {
    fs::path link = Dos_Device_Link(data_folder, name);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(link, ec))) return link; // even when it dangles
    return Default_Device(dev_root, name).value_or(link);
}

bool Com_Name_Defined(const fs::path& data_folder, const fs::path& dev_root,
                      std::string_view name) {
    std::error_code ec;
    return fs::exists(Com_Device_Path(data_folder, dev_root, name), ec);
}

std::vector<std::string> Com_Ports_Available(const fs::path& data_folder,
                                             const fs::path& dev_root) {
    std::vector<std::string> listed;
    for (unsigned n = 1; n <= Com_Ports_Listed; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (!Com_Name_Defined(data_folder, dev_root, name)) continue;
        const int fd = Open_Tty_Exclusive(Com_Device_Path(data_folder, dev_root, name));
        if (fd < 0) continue;
        Release_Tty(fd);
        listed.push_back(name);
    }
    return listed;
}

int Select_Com_Port(const std::vector<std::string>& listed,
                    char (&com_nr)[sizeof(Settings_Record::COM_Nr)]) {
    if (com_nr[0] == '\0' && !listed.empty()) {
        std::memset(com_nr, 0, sizeof com_nr);
        // The field keeps its terminating zero.
        listed.front().copy(com_nr, sizeof com_nr - 1);
    }
    const std::string_view current(com_nr, strnlen(com_nr, sizeof com_nr));
    const auto it = std::find(listed.begin(), listed.end(), current);
    return it == listed.end() ? -1 : int(it - listed.begin());
}
