#pragma once
// Virtual null-modem ports, for an automation software that runs on this computer and wants a
// serial line: socat joins two pseudo-terminals and links them as two COM names in the data
// folder's dosdevices/, so the link opens one end and the automation software the other.
// socat runs on by itself, like any serial device, after the program ends. Qt-free: the menu
// command that starts socat is Virtual_Ports_Tool.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct Virtual_Port {
    std::string Name;             // "COMn"
    std::filesystem::path Device; // the pseudo-terminal its dosdevices link points to
};

struct Virtual_Pair {
    pid_t Socat_Pid;
    Virtual_Port First, Second;
};

// The pseudo-terminal a link points to, when the link exists and its terminal is still there.
std::optional<std::filesystem::path> Linked_Terminal(const std::filesystem::path& link);

// A running socat (found under proc_root) that joins two pseudo-terminals linked as COM names
// in data_folder's dosdevices/, both links still pointing at live terminals.
std::optional<Virtual_Pair> Find_Virtual_Pair(const std::filesystem::path& data_folder,
                                              const std::filesystem::path& proc_root = "/proc");

// Whether the process pid (under proc_root) is a socat.
bool Runs_Socat(pid_t pid, const std::filesystem::path& proc_root = "/proc");

// The lowest `count` names of COM1 to COM64 that stand for no device and have no dosdevices
// entry, in order (fewer when not enough are free). A dosdevices link to a pseudo-terminal
// that is gone is what an ended pair leaves behind; its name counts as free.
std::vector<std::string> Free_Com_Names(const std::filesystem::path& data_folder,
                                        const std::filesystem::path& dev_root, size_t count);

// socat's arguments joining two raw pseudo-terminals without echo, linked at the two paths.
std::vector<std::string> Socat_Arguments(const std::filesystem::path& first_link,
                                         const std::filesystem::path& second_link);
