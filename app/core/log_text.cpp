#include "app/core/log_text.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

bool Write_All(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

Local_Time Local_Time_Of(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto since_second = when - std::chrono::time_point_cast<std::chrono::seconds>(when);
    auto millisecond = std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count();
    if (millisecond < 0) millisecond += 1000; // before 1970 to_time_t rounds towards zero
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(millisecond)};
}

std::string Monthly_Log_File_Name(const std::string& data_folder, const Local_Time& when) {
    char name[32];
    std::snprintf(name, sizeof name, "tavrel_%d_%02d.log", when.Year, when.Month);
    return data_folder + name;
}

std::string Format_Log_Line(const Local_Time& when, std::string_view text) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d  ", when.Year, when.Month,
                  when.Day, when.Hour, when.Minute, when.Second);
    return stamp + std::string(text);
}

std::string Data_Log_Time(const Local_Time& when) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d:%d", when.Hour, when.Minute, when.Second,
                  when.Millisecond);
    return stamp;
}

bool Append_Log_Line(const std::string& path, std::string_view line) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = Write_All(fd, std::string(line) + "\r\n");
    return close(fd) == 0 && written;
}

bool Clear_Log_File(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return fd >= 0 && close(fd) == 0;
}

std::optional<std::vector<std::string>> Read_Log_Lines(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

int Write_Text_File(const std::string& path, const std::vector<std::string>& lines) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    const int error = Write_All(fd, text) ? 0 : errno;
    return close(fd) != 0 && error == 0 ? errno : error;
}
