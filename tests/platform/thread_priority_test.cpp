#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

int Nice_Of(pid_t thread) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(thread));
    EXPECT_EQ(errno, 0);
    return nice;
}

// The value changes for the calling thread alone, by the steps asked for when the process may
// lower it, and not at all when it may not.
TEST(Thread_Priority, LowersTheCallingThreadsNiceValueOnly) {
    const pid_t main_thread = ::gettid();
    const int before = Nice_Of(main_thread);
    int raised_nice = 0;
    bool raised = false;
    std::thread([&] {
        EXPECT_EQ(Nice_Of(::gettid()), before) << "a new thread starts at its creator's value";
        raised = platform::Raise_This_Thread_Priority(5);
        raised_nice = Nice_Of(::gettid());
    }).join();
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NICE, &limit), 0);
    const bool may_lower = ::geteuid() == 0 || limit.rlim_cur == RLIM_INFINITY ||
                           20 - long(limit.rlim_cur) <= before - 5;
    EXPECT_EQ(raised, may_lower);
    EXPECT_EQ(raised_nice, raised ? before - 5 : before);
    EXPECT_EQ(Nice_Of(main_thread), before);
}

} // namespace
