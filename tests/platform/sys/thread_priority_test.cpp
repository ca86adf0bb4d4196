// A thread that works behind the window gives way to the window's thread, and only it does.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/sys/thread_priority.h"

namespace mavo::sys {
namespace {

// policy starts at -1, the value sched_getscheduler also returns on failure.
struct Priority {
    int policy = -1;
    int nice = 0;
};

Priority of_this_thread() {
    Priority out;
    out.policy = ::sched_getscheduler(0);
    // errno is cleared first, since -1 from getpriority can be a real nice value.
    errno = 0;
    // On Linux, getpriority given a thread id reads that one thread's nice value, not the whole
    // process's.
    out.nice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    return out;
}

TEST(WorkBehindTheWindow, LowersTheCallingThreadAloneAndWhatItStarts) {
    const Priority window = of_this_thread();
    Priority behind;
    Priority started;
    // The lowering runs in a throwaway thread, so the test's own thread stands for the window. The
    // inner thread checks that threads started afterwards inherit both the batch policy and the
    // nice value.
    std::thread([&] {
        work_behind_the_window();
        behind = of_this_thread();
        std::thread([&] { started = of_this_thread(); }).join();
    }).join();

    EXPECT_EQ(behind.policy, SCHED_BATCH);
    EXPECT_GE(behind.nice, 5);
    EXPECT_GE(behind.nice, window.nice);
    EXPECT_EQ(started.policy, SCHED_BATCH);
    EXPECT_EQ(started.nice, behind.nice);

    // This is read again after the helper has ended, to show the change never reached this thread.
    const Priority after = of_this_thread();
    EXPECT_EQ(after.policy, window.policy) << "the calling thread's neighbours keep their scheduling";
    EXPECT_EQ(after.nice, window.nice);
}

}  // namespace
}  // namespace mavo::sys
