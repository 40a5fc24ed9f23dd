#include "automation/core/virtual_ports.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "automation/core/com_names.h"

namespace fs = std::filesystem;

namespace {

const fs::path Pseudo_Terminals = "/dev/pts";

// Characters that socat's address syntax gives a meaning; a backslash before one takes that
// meaning away, so a data folder may hold any of them.
constexpr std::string_view Socat_Special = "\\,:!\"'()[]{}";

std::string Socat_Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (Socat_Special.find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A socat address split at its unescaped commas, each part unescaped: the address type, then
// its options.
std::vector<std::string> Address_Parts(std::string_view address) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < address.size(); ++i) {
        if (address[i] == '\\' && i + 1 < address.size())
            parts.back() += address[++i];
        else if (address[i] == ',')
            parts.emplace_back();
        else
            parts.back() += address[i];
    }
    return parts;
}

// The link option of a pty address.
std::optional<fs::path> Pty_Link(std::string_view address) {
    std::vector<std::string> parts = Address_Parts(address);
    std::string& type = parts.front();
    std::transform(type.begin(), type.end(), type.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; });
    if (type != "pty") return std::nullopt;
    for (const std::string& option : parts)
        if (option.starts_with("link=")) return fs::path(option.substr(5));
    return std::nullopt;
}

// The COM name whose dosdevices link is at link; "" for any other path.
std::string Com_Name_Linked_At(const fs::path& data_folder, const fs::path& link) {
    const fs::path wanted = link.lexically_normal();
    for (unsigned n = 1; n <= Com_Ports_Listed; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (Dos_Device_Link(data_folder, name).lexically_normal() == wanted) return name;
    }
    return {};
}

// The process's arguments; none when they cannot be read, as when the process ends between the
// listing of the table and the read (the read then fails, and the stream throws).
std::vector<std::string> Command_Line_Of(const fs::path& process) {
    std::string all;
    try {
        std::ifstream file(process / "cmdline", std::ios::binary);
        all.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return {};
    }
    std::vector<std::string> arguments;
    for (size_t start = 0; start < all.size();) {
        const size_t end = std::min(all.find('\0', start), all.size());
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

bool Is_Socat(const std::vector<std::string>& arguments) {
    return !arguments.empty() && fs::path(arguments.front()).filename() == "socat";
}

std::optional<Virtual_Pair> Pair_Of(const fs::path& data_folder, pid_t pid,
                                    const std::vector<std::string>& arguments) {
    if (!Is_Socat(arguments)) return std::nullopt;
    std::vector<Virtual_Port> ports;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::optional<fs::path> link = Pty_Link(arguments[i]);
        if (!link) continue;
        std::string name = Com_Name_Linked_At(data_folder, *link);
        const std::optional<fs::path> device = Linked_Terminal(*link);
        if (!name.empty() && device) ports.push_back({std::move(name), *device});
    }
    if (ports.size() != 2) return std::nullopt;
    return Virtual_Pair{pid, ports[0], ports[1]};
}

// A link into the pseudo-terminals whose terminal is gone.
bool Left_By_Ended_Pair(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return !ec && target.parent_path() == Pseudo_Terminals && !fs::exists(target, ec);
}

} // namespace

std::optional<fs::path> Linked_Terminal(const fs::path& link) {
    std::error_code ec;
    if (!fs::is_symlink(link, ec)) return std::nullopt;
    const fs::path target = fs::canonical(link, ec);
    if (ec || !fs::is_character_file(target, ec) || target.parent_path() != Pseudo_Terminals)
        return std::nullopt;
    return target;
}

std::optional<Virtual_Pair> Find_Virtual_Pair(const fs::path& data_folder,
                                              const fs::path& proc_root) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(proc_root, ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() ||
            !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (auto pair =
                Pair_Of(data_folder, pid_t(std::atol(pid.c_str())), Command_Line_Of(entry.path())))
            return pair;
    }
    return std::nullopt;
}

bool Runs_Socat(pid_t pid, const fs::path& proc_root) {
    return Is_Socat(Command_Line_Of(proc_root / std::to_string(pid)));
}

std::vector<std::string> Free_Com_Names(const fs::path& data_folder, const fs::path& dev_root,
                                        size_t count) {
    std::vector<std::string> names;
    for (unsigned n = 1; n <= Com_Ports_Listed && names.size() < count; ++n) {
        std::string name = "COM" + std::to_string(n);
        if (Com_Name_Defined(data_folder, dev_root, name)) continue;
        const fs::path link = Dos_Device_Link(data_folder, name);
        std::error_code ec;
        // A link the operator made to a device that is away now keeps its name.
        if (fs::exists(fs::symlink_status(link, ec)) && !Left_By_Ended_Pair(link)) continue;
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> Socat_Arguments(const fs::path& first_link, const fs::path& second_link) {
    std::vector<std::string> arguments;
    for (const fs::path& link : {first_link, second_link})
        arguments.push_back("pty,link=" + Socat_Escaped(link.string()) + ",raw,echo=0");
    return arguments;
}
