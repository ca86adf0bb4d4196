#pragma once
// The time this thread has run: on a loaded machine a frame's wall time also counts the time other
// programs had the core.

#include <time.h>

#include <chrono>

namespace bench {

inline std::chrono::nanoseconds thread_cpu_now() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace bench
