/*
 * Lifts this process's soft open-file limit to its hard limit; returns 0 when the limits cannot be
 * read.
 */
#include "platform/open_file_limit.h"

#include <sys/resource.h>

namespace platform {

uint64_t Raise_Open_File_Limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // If raising fails, the unchanged soft limit is returned.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur;
}

} // namespace platform
