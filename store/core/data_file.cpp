#include "store/core/data_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/replace_file.h"

namespace {

// Reads exactly the image's size; 0 or errno (EIO when the file ends early).
int Read_All(int fd, std::span<std::byte> image) {
    while (!image.empty()) {
        const ssize_t got = ::read(fd, image.data(), image.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return EIO;
        image = image.subspan(static_cast<size_t>(got));
    }
    return 0;
}

// Creates the file empty (private to the user) or empties an existing one, then writes the image.
void Create_With(const std::string& path, std::span<const std::byte> image) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    platform::Write_All(fd, image);
    ::close(fd);
}

} // namespace

std::string Load_Data_File(const std::string& path, std::span<std::byte> image) {
    std::fill(image.begin(), image.end(), std::byte{0});
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) Create_With(path, image);
        return "";
    }
    const off_t length = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    if (length == static_cast<off_t>(image.size())) {
        // A file that changes size under the read leaves no half-loaded image behind.
        if (Read_All(fd, image) != 0) std::fill(image.begin(), image.end(), std::byte{0});
        ::close(fd);
        return "";
    }
    ::close(fd);
    Create_With(path, image);
    return "File " + path + " size (" + std::to_string(length) + "->" +
           std::to_string(image.size()) + ") error, new file created.";
}

Data_File::Data_File(Data_File&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

Data_File& Data_File::operator=(Data_File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Data_File::~Data_File() {
    Close();
}

File_Error Data_File::Open_Write(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return {File_Step::Open, errno};
    return {};
}

File_Error Data_File::Write_At(uint64_t offset, std::span<const std::byte> bytes) {
    if (fd_ < 0) return {File_Step::Open, EBADF};
    // One positioned write per call: the receiver stores every event before acknowledging it.
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return {errno == EINVAL ? File_Step::Seek : File_Step::Write, errno};
        }
        if (written == 0) return {File_Step::Write, EIO};
        bytes = bytes.subspan(static_cast<size_t>(written));
        offset += static_cast<uint64_t>(written);
    }
    return {};
}

void Data_File::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
