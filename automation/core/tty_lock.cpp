#include "automation/core/tty_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

int Open_Tty_Exclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -errno;
    // TIOCEXCL does not stop a privileged open, so the mark is tested as well; a device that
    // is no terminal has no mark and counts as unmarked.
    int marked = 0;
    if (::ioctl(fd, TIOCGEXCL, &marked) == 0 && marked != 0) {
        ::close(fd);
        return -EBUSY;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return -error;
    }
    return fd;
}

int Release_Tty(int fd) {
    ::ioctl(fd, TIOCNXCL); // the mark outlives our descriptor while others keep the tty open
    return ::close(fd) == 0 ? 0 : errno;
}
