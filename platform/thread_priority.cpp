#include "platform/thread_priority.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

bool Raise_This_Thread_Priority(int steps) {
    // With PRIO_PROCESS and a thread id, Linux reads and sets that one thread's value.
    const auto thread = id_t(::gettid());
    errno = 0;
    const int present = ::getpriority(PRIO_PROCESS, thread);
    if (present == -1 && errno != 0) return false;
    return ::setpriority(PRIO_PROCESS, thread, present - steps) == 0;
}

} // namespace platform
