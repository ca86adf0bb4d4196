#include "platform/sys/bounded_command.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace bounded_command {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t k_read_chunk = 64 * 1024;
// Without a pidfd the loop cannot be woken by the child's exit, so it looks this often.
constexpr int k_exit_check_ms = 50;
// Once the program has exited, its output pipes are read only this much longer: a helper that
// left its process group may hold them open for ever.
constexpr std::chrono::milliseconds k_after_exit_grace{200};
// Process groups of programs still running, ended when this process exits normally.
constexpr std::size_t k_group_slots = 64;
std::atomic<pid_t> g_running_groups[k_group_slots];
std::atomic<bool> g_exit_hook_installed{false};

std::string errno_text(int e) { return std::generic_category().message(e); }

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Every descriptor handed to the child sits above the standard three, so placing them on
// 0, 1 and 2 in the child can never overwrite one that is still to be placed.
mavo::Result<Fd> above_standard(Fd fd) {
    if (fd.get() > 2) return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return mavo::err(errno_text(errno));
    return Fd(moved);
}

struct Pipe {
    Fd read;
    Fd write;
};

mavo::Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return mavo::err(errno_text(errno));
    Pipe p{Fd(fds[0]), Fd(fds[1])};
    auto write = above_standard(std::move(p.write));
    if (!write) return mavo::err(write.error());
    p.write = std::move(*write);
    return p;
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The search execvp would make, done before forking so the child only calls execve.
mavo::Result<std::string> resolve_program(std::string_view program) {
    if (program.empty()) return mavo::err("empty program name");
    if (program.find('\0') != std::string_view::npos) return mavo::err("program name contains a NUL byte");
    if (program.find('/') != std::string_view::npos) return std::string(program);
    const char* path_env = std::getenv("PATH");
    std::string_view path = path_env ? path_env : "/bin:/usr/bin";
    for (;;) {
        auto colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        std::string candidate = fmt::format("{}/{}", dir.empty() ? "." : dir, program);
        if (is_executable_file(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return mavo::err(fmt::format("{}: not found on PATH", program));
}

struct ChildPlan {
    pid_t parent = 0;
    const char* path = nullptr;
    char* const* argv = nullptr;
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    int report_fd = -1;
};

[[noreturn]] void exec_child(const ChildPlan& plan) {
    // Only async-signal-safe calls from here to execve: another thread of the parent may have
    // held any lock (the allocator's too) at the moment of the fork.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != plan.parent) ::_exit(127);
    ::setpgid(0, 0);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (::dup2(plan.stdin_fd, 0) < 0 || ::dup2(plan.stdout_fd, 1) < 0 || ::dup2(plan.stderr_fd, 2) < 0) {
        int e = errno;
        [[maybe_unused]] auto n = ::write(plan.report_fd, &e, sizeof e);
        ::_exit(127);
    }
    // Descriptors the parent opened without close-on-exec must not reach the program.
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
    ::execve(plan.path, plan.argv, environ);
    int e = errno;
    [[maybe_unused]] auto n = ::write(plan.report_fd, &e, sizeof e);
    ::_exit(127);
}

void kill_group(pid_t pid) {
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

void kill_running_groups() {
    for (auto& slot : g_running_groups) {
        const pid_t group = slot.exchange(0);
        if (group > 0) ::kill(-group, SIGKILL);
    }
}

// The program dies with this process (its parent-death signal), but what it started in its
// group would not: they are ended at exit too.
class RunningGroup {
public:
    explicit RunningGroup(pid_t group) {
        if (!g_exit_hook_installed.exchange(true)) std::atexit(kill_running_groups);
        for (auto& candidate : g_running_groups) {
            pid_t empty = 0;
            if (candidate.compare_exchange_strong(empty, group)) {
                slot_ = &candidate;
                return;
            }
        }
    }
    ~RunningGroup() {
        if (slot_) slot_->store(0);
    }
    RunningGroup(const RunningGroup&) = delete;
    RunningGroup& operator=(const RunningGroup&) = delete;

private:
    std::atomic<pid_t>* slot_ = nullptr;
};

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct Stream {
    Fd fd;
    std::string* sink = nullptr;
    bool open() const { return fd.valid(); }
};

enum class Drain { Open, Ended, OverLimit };

// Reads what is there now; stops at the cap, keeping exactly `cap` bytes.
Drain drain(Stream& s, std::size_t cap) {
    char buf[k_read_chunk];
    for (;;) {
        ssize_t n = ::read(s.fd.get(), buf, sizeof buf);
        if (n > 0) {
            std::size_t room = cap - std::min(cap, s.sink->size());
            if (static_cast<std::size_t>(n) > room) {
                s.sink->append(buf, room);
                return Drain::OverLimit;
            }
            s.sink->append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Drain::Open;
        s.fd.reset();
        return Drain::Ended;
    }
}

bool has_exited(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs the started child to its end; the child is reaped before this returns.
void supervise(pid_t pid, Stream out, Stream err, Output& output) {
    auto deadline = Clock::now() + output.limits.timeout;
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    bool exited = false;
    bool killed = false;

    while (out.open() || err.open() || !exited) {
        auto now = Clock::now();
        if (now >= deadline) {
            // After the program's own exit, a pipe still open belongs to something it left behind.
            if (!exited) output.timed_out = true;
            break;
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        int wait_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
        pollfd fds[3];
        nfds_t n = 0;
        int out_slot = -1, err_slot = -1, pid_slot = -1;
        if (out.open()) fds[out_slot = static_cast<int>(n++)] = {out.fd.get(), POLLIN, 0};
        if (err.open()) fds[err_slot = static_cast<int>(n++)] = {err.fd.get(), POLLIN, 0};
        if (!exited && pidfd.valid()) fds[pid_slot = static_cast<int>(n++)] = {pidfd.get(), POLLIN, 0};
        if (!exited && !pidfd.valid()) wait_ms = std::min(wait_ms, k_exit_check_ms);

        if (::poll(fds, n, wait_ms) < 0 && errno != EINTR) break;

        bool over = false;
        for (auto [slot, stream] : {std::pair{out_slot, &out}, std::pair{err_slot, &err}}) {
            if (slot >= 0 && fds[slot].revents != 0 && drain(*stream, output.limits.max_output_bytes) == Drain::OverLimit) {
                over = true;
            }
        }
        if (over) {
            output.over_limit = true;
            break;
        }
        if (!exited && (pid_slot >= 0 ? fds[pid_slot].revents != 0 : has_exited(pid))) {
            exited = true;
            // The program is a zombie now, so its group id cannot have been reused: end
            // whatever it left running, which also lets the pipes reach their end.
            kill_group(pid);
            killed = true;
            deadline = std::min(deadline, Clock::now() + k_after_exit_grace);
        }
    }
    if (!killed) kill_group(pid);

    int status = wait_for(pid);
    if (WIFEXITED(status)) {
        output.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        output.signal = WTERMSIG(status);
    }
}

}  // namespace

std::string Output::failure_text() const {
    if (timed_out) {
        return fmt::format("timed out after {:g} s", std::chrono::duration<double>(limits.timeout).count());
    }
    if (over_limit) return fmt::format("output exceeded {} bytes", limits.max_output_bytes);
    if (!exit_code) {
        const char* name = ::sigabbrev_np(signal);
        return name ? fmt::format("ended by signal SIG{}", name) : fmt::format("ended by signal {}", signal);
    }
    if (*exit_code != 0) return fmt::format("exited with status {}", *exit_code);
    return {};
}

mavo::Result<Output> run(std::string_view program, const std::vector<std::string>& args, const Limits& limits) {
    auto path = resolve_program(program);
    if (!path) return mavo::err(path.error());
    for (const auto& a : args) {
        if (a.find('\0') != std::string::npos) return mavo::err(fmt::format("{}: argument contains a NUL byte", program));
    }

    // The argument vector is built before the fork; the child must not allocate.
    std::string name(program);
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(name.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    auto start_failed = [&](const std::string& why) {
        return mavo::err(fmt::format("could not start {}: {}", program, why));
    };
    Fd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null_input.valid()) return start_failed(errno_text(errno));
    auto devnull = above_standard(std::move(null_input));
    if (!devnull) return start_failed(devnull.error());
    auto out = make_pipe();
    if (!out) return start_failed(out.error());
    auto err = make_pipe();
    if (!err) return start_failed(err.error());
    auto report = make_pipe();
    if (!report) return start_failed(report.error());

    ChildPlan plan{::getpid(), path->c_str(), argv.data(), devnull->get(), out->write.get(), err->write.get(),
                   report->write.get()};
    pid_t pid = ::fork();
    if (pid < 0) return start_failed(errno_text(errno));
    if (pid == 0) exec_child(plan);

    // Also set here, so the group exists before this side could ever signal it.
    ::setpgid(pid, pid);
    devnull->reset();
    out->write.reset();
    err->write.reset();
    report->write.reset();

    int exec_errno = 0;
    ssize_t got;
    while ((got = ::read(report->read.get(), &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof exec_errno)) {
        wait_for(pid);
        return start_failed(errno_text(exec_errno));
    }

    set_nonblocking(out->read.get());
    set_nonblocking(err->read.get());
    Output output;
    output.limits = limits;
    RunningGroup running(pid);
    supervise(pid, Stream{std::move(out->read), &output.stdout_bytes}, Stream{std::move(err->read), &output.stderr_bytes},
              output);
    return output;
}

}  // namespace bounded_command
