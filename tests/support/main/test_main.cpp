// The entry point of every test program: runs the tests, then ends the process without the
// libraries' exit handlers. The code under test leaves some threads detached (a worker inside a
// request must not hold up a closing window), and one may still be ending when the last test
// returns; OpenSSL, loaded at start-up by the loopback servers' library, frees its state from an
// exit handler and such a thread's own state then goes to freed memory. A leak check, when the
// program is built with one, runs before the end as it would at exit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define REKO_TEST_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define REKO_TEST_LEAK_CHECK 1
#endif

#ifdef REKO_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    int status = RUN_ALL_TESTS();
#ifdef REKO_TEST_LEAK_CHECK
    if (__lsan_do_recoverable_leak_check() != 0 && status == 0) status = 1;
#endif
    if (std::fflush(nullptr) != 0 && status == 0) status = 1;
    ::_exit(status);
}
