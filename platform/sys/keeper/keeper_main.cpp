// Keeps one helper program for the process that started this one:
//   reko-keeper <owner pid> <program path> <argv0> [args...]
// Descriptors 0, 1 and 2 are handed to the program as they are; descriptor 3 receives the errno
// of a program that could not be executed. The keeper starts the program in a process group of
// its own, reaps everything the program starts (even what leaves the group or the session), and
// when the program ends, the owner dies (kill -9 too) or the owner asks (SIGTERM), it ends all of
// it. It exits the way the program did, and only when nothing it started is left.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int k_report_fd = 3;

void report_errno() {
    int e = errno;
    [[maybe_unused]] auto n = ::write(k_report_fd, &e, sizeof e);
}

[[noreturn]] void exec_program(const char* path, char** argv, pid_t keeper) {
    // The program dies with its keeper, and so can never outlive the owner.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != keeper) ::_exit(127);
    ::setpgid(0, 0);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, environ);
    report_errno();
    ::_exit(127);
}

// Kills whatever this keeper still has below it and reaps it: the program's group, then every
// child the keeper has, as a reaper of orphans, taken in from descendants that left the group
// (setsid) when their parents died; until none is left.
void end_descendants(pid_t program_group) {
    if (program_group > 0) ::kill(-program_group, SIGKILL);
    for (;;) {
        bool listed = false;
        int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[4096];
            ssize_t n = ::read(fd, buf, sizeof buf);
            ::close(fd);
            listed = n >= 0;
            pid_t pid = 0;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] >= '0' && buf[i] <= '9') {
                    pid = pid * 10 + (buf[i] - '0');
                } else if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    pid = 0;
                }
            }
            if (pid > 0) ::kill(pid, SIGKILL);
        }
        // Without the list nothing can be ended; waiting for what lives on could be for ever.
        if (!listed) return;
        int status = 0;
        pid_t reaped = ::waitpid(-1, &status, 0);
        if (reaped < 0 && errno == ECHILD) return;
    }
}

// Ends this keeper the way the program ended, so the owner reads the program's status.
[[noreturn]] void end_like(int status) {
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // The program may have dumped its core; the keeper must not add one of its own.
        struct rlimit no_core {
            0, 0
        };
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::signal(sig, SIG_DFL);
        sigset_t only;
        ::sigemptyset(&only);
        ::sigaddset(&only, sig);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::kill(::getpid(), sig);
        ::_exit(128 + sig);
    }
    ::_exit(127);
}

pid_t parse_pid(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value <= 0) return 0;
    return static_cast<pid_t>(value);
}

}  // namespace

// The keeper could not start the program: said on the report, so that the owner does not take
// the status for the program's own.
int refuse(int error) {
    errno = error;
    report_errno();
    return 127;
}

int main(int argc, char** argv) {
    if (argc < 4) return refuse(EINVAL);
    // The owner starts this one with every signal blocked, so no request to end is lost before
    // the keeper waits for it.
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    const pid_t owner = parse_pid(argv[1]);
    if (owner == 0) return refuse(EINVAL);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return refuse(errno);
    if (::getppid() != owner) return refuse(ECHILD);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Descriptors the owner opened without close-on-exec must reach neither this nor the program;
    // the report reaches the program only until its execve succeeds.
    ::syscall(SYS_close_range, static_cast<unsigned>(k_report_fd + 1), ~0u, 0u);
    ::fcntl(k_report_fd, F_SETFD, FD_CLOEXEC);

    const char* path = argv[2];
    char** program_argv = argv + 3;
    const pid_t keeper = ::getpid();
    const pid_t program = ::fork();
    if (program == 0) exec_program(path, program_argv, keeper);
    if (program < 0) {
        report_errno();
        return 127;
    }
    // The program holds the pipes now; the keeper must not keep them open behind it.
    for (int fd : {0, 1, 2, k_report_fd}) ::close(fd);

    sigset_t wanted;
    ::sigemptyset(&wanted);
    for (int sig : {SIGCHLD, SIGTERM, SIGHUP, SIGINT}) ::sigaddset(&wanted, sig);
    for (;;) {
        // Looked at before every wait: one SIGCHLD may stand for several exits.
        siginfo_t exited{};
        if (::waitid(P_PID, static_cast<id_t>(program), &exited, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            exited.si_pid == program) {
            // Still a zombie, so its group id cannot have been taken by anything else yet.
            ::kill(-program, SIGKILL);
            int status = 0;
            while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {}
            end_descendants(0);
            end_like(status);
        }
        // What the program left behind and has ended meanwhile is reaped as it goes.
        for (;;) {
            siginfo_t other{};
            if (::waitid(P_ALL, 0, &other, WEXITED | WNOHANG | WNOWAIT) != 0 || other.si_pid == 0 ||
                other.si_pid == program) {
                break;
            }
            ::waitpid(other.si_pid, nullptr, 0);
        }
        siginfo_t info{};
        if (::sigwaitinfo(&wanted, &info) < 0 || info.si_signo == SIGCHLD) continue;
        // The owner died, or wants the run ended (a limit was reached): all of it ends, and the
        // keeper reads as killed, as the program was.
        end_descendants(program);
        ::kill(keeper, SIGKILL);
        ::_exit(128 + SIGKILL);
    }
}
