#include "app/core/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads up to size bytes from offset 0; returns the count read.
size_t Read_Up_To(int fd, void* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n =
            pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Writes all bytes at offset 0; returns 0 or the errno.
int Write_All(int fd, const void* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, static_cast<const char*>(buffer) + done, size - done,
                                 static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

Settings_Record Default_Settings() {
    Settings_Record record{};
    record.Mon_Port = 9999;
    record.DC9_Port = 7777;
    record.DC9_Conn_Timeout = 30;
    record.COM_Baud = 9600;
    record.Test_Heartbeat_Period = 30;
    record.Cfg_Mark = Cfg_Mark_Value;
    record.Mon_Server = 1;
    std::memcpy(record.Out_IP, "127.0.0.1", 9);
    record.Test_Rec_Nr = 1;
    return record;
}

void Load_Settings(const std::string& path, Settings_Record& record) {
    record = Settings_Record{};
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        Read_Up_To(fd, &record, sizeof record);
        if (record.Cfg_Mark == 0) {
            record.Cfg_Mark = Cfg_Mark_Value;
            Write_All(fd, &record, sizeof record);
        }
        close(fd);
        return;
    }
    if (errno != ENOENT) return;
    record = Default_Settings();
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    Write_All(fd, &record, sizeof record);
    close(fd);
}

int Save_Settings(const std::string& path, const Settings_Record& record) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = Write_All(fd, &record, sizeof record);
    close(fd);
    return error;
}

std::optional<size_t> Read_Settings_File(const std::string& path, Settings_Record& record) {
    record = Settings_Record{};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const size_t got = Read_Up_To(fd, &record, sizeof record);
    close(fd);
    return got;
}

bool Settings_Changed(const std::string& path, const Settings_Record& record) {
    Settings_Record on_disk;
    const auto got = Read_Settings_File(path, on_disk);
    return !got || *got < sizeof on_disk || std::memcmp(&on_disk, &record, sizeof record) != 0;
}
