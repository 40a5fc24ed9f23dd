/*
 * Builds the lock file's path from the runtime or temp folder and takes an exclusive, non-blocking
 * flock on it. The descriptor stays open in the object until destruction or a later successful
 * Acquire, and closing it gives the lock up.
 */
#include "platform/instance_lock.h"

#include "platform/os_error.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {
// Only an absolute path counts: null, empty or relative values fall through to the next choice.
bool Given(const char* path) {
    return path != nullptr && path[0] == '/';
}
} // namespace

std::string Instance_Lock_Path(const char* runtime_dir, const char* temp_dir, unsigned uid) {
    if (Given(runtime_dir)) return std::string(runtime_dir) + "/Morvel.exe.lock";
    const std::string temp = Given(temp_dir) ? temp_dir : "/tmp";
    // With no runtime folder, TMPDIR unset and uid 1000, the file lands in /tmp with ".1000.lock"
    // at the end of its name.
    return temp + "/Morvel.exe." + std::to_string(uid) + ".lock";
}

std::string Instance_Lock_Path() {
    return Instance_Lock_Path(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), getuid());
}

Instance_Lock::~Instance_Lock() {
    if (fd_ >= 0) close(fd_);
}

Instance_Lock::Result Instance_Lock::Acquire(const std::string& path) {
    // Close-on-exec: a program started by the receiver must not keep the lock after it ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = Os_Error_Text(errno);
        return Result::Failed;
    }
    // A lock held through another open file fails at once with EWOULDBLOCK; the new descriptor is
    // closed on every failure.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return Result::Held_Elsewhere;
        error_ = Os_Error_Text(error);
        return Result::Failed;
    }
    // A repeated successful Acquire closes the earlier descriptor, so only the newest lock is
    // held.
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
    return Result::Acquired;
}

} // namespace platform
