#include "platform/sys/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace mavo::sys {

namespace {

// Below the window's threads, well above what idle-time work gets.
constexpr int k_behind_nice = 5;

}  // namespace

void work_behind_the_window() {
    sched_param param{};
    param.sched_priority = 0;
    (void)::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param);

    // The nice value of one thread: Linux keeps it per thread, and the thread's id names it.
    const auto thread = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && now < k_behind_nice) (void)::setpriority(PRIO_PROCESS, thread, k_behind_nice);
}

}  // namespace mavo::sys
