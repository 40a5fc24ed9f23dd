/*
 * Writes buffers in full through short and interrupted writes. Files are replaced by writing a
 * sibling temporary file, syncing it, and renaming it over the target. The folder is synced last
 * so that the rename itself is on disk.
 */
#include "platform/replace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int Write_All(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that reports zero bytes would otherwise loop forever; it ends as EIO.
        if (written == 0) return EIO;
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return 0;
}

namespace {

// The rename is durable only once the folder's entry is on disk.
int Sync_Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "data.dat" with no slash syncs "."; "/var/r/data.dat" syncs "/var/r/".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

int Replace_File(const std::string& path, std::span<const std::byte> bytes, mode_t mode) {
    std::string temporary = path + ".XXXXXX";
    // The six X's are replaced in place with a unique suffix; the file sits beside the target, so
    // the rename stays within one folder.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (error == 0) error = Write_All(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // A close error counts only when no earlier step has already failed.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // By now the new content is in place; a failed folder sync still returns its errno.
    return Sync_Folder(path);
}

} // namespace platform
