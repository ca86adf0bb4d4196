#include "platform/sys/bounded_command.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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
// Once the keeper has exited, the output pipes are read only this much longer: by then everything
// that could hold them open has been ended, unless it was out of the keeper's reach.
constexpr std::chrono::milliseconds k_after_exit_grace{200};
// Keepers of programs still running, told to end when this process exits normally.
constexpr std::size_t k_keeper_slots = 64;
std::atomic<pid_t> g_running_keepers[k_keeper_slots];
// How long a keeper told to end may take to end what it keeps before it is killed itself.
constexpr std::chrono::seconds k_keeper_end_patience{2};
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

// The search execvp would make, done here so the keeper only calls execve.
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

}  // namespace

// The keeper is an executable of its own: started with posix_spawn, it shares this process's
// memory only until its execve, so starting a helper copies none of this process's pages. The
// one beside the executable comes first, so a copied or installed program uses its own keeper
// and never one of the build tree it was made in; programs run from the build tree (tests,
// benchmarks) have none beside them and use the one the build put there.
std::filesystem::path built_keeper() {
#ifdef REKO_KEEPER_PATH
    return REKO_KEEPER_PATH;
#else
    return {};
#endif
}

mavo::Result<std::string> keeper_for(const std::filesystem::path& executable, const std::filesystem::path& built) {
    if (executable.is_absolute()) {
        std::string beside = (executable.parent_path() / k_keeper_name).string();
        if (is_executable_file(beside)) return beside;
    }
    if (!built.empty() && is_executable_file(built.string())) return built.string();
    return mavo::err(fmt::format("the helper keeper ({}) is missing", k_keeper_name));
}

mavo::Result<std::string> keeper() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return keeper_for(ec ? std::filesystem::path() : self);
}

namespace {

// What the keeper is started with: the program's standard streams on 0, 1 and 2, the report of
// a failed execve on 3, a process group of its own, every signal at its default and blocked.
class KeeperSpawn {
public:
    KeeperSpawn() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attr_);
    }
    ~KeeperSpawn() {
        ::posix_spawnattr_destroy(&attr_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    KeeperSpawn(const KeeperSpawn&) = delete;
    KeeperSpawn& operator=(const KeeperSpawn&) = delete;

    // Returns 0 or the errno of what failed.
    int prepare(int stdin_fd, int stdout_fd, int stderr_fd, int report_fd) {
        const int fds[] = {stdin_fd, stdout_fd, stderr_fd, report_fd};
        for (int target = 0; target < 4; ++target) {
            if (int e = ::posix_spawn_file_actions_adddup2(&actions_, fds[target], target)) return e;
        }
        sigset_t all;
        ::sigfillset(&all);
        if (int e = ::posix_spawnattr_setsigmask(&attr_, &all)) return e;
        if (int e = ::posix_spawnattr_setsigdefault(&attr_, &all)) return e;
        if (int e = ::posix_spawnattr_setpgroup(&attr_, 0)) return e;
        const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
        return ::posix_spawnattr_setflags(&attr_, flags);
    }

    int spawn(pid_t& pid, const std::string& path, char* const* argv) {
        return ::posix_spawn(&pid, path.c_str(), &actions_, &attr_, argv, environ);
    }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
};

void end_keeper(pid_t keeper) { ::kill(keeper, SIGTERM); }

void end_running_keepers() {
    for (auto& slot : g_running_keepers) {
        const pid_t keeper = slot.exchange(0);
        if (keeper > 0) end_keeper(keeper);
    }
}

// The keeper dies with this process's thread that started it, and takes the program with it;
// at a normal exit the keepers of runs still going are told to end too.
class RunningKeeper {
public:
    explicit RunningKeeper(pid_t keeper) {
        if (!g_exit_hook_installed.exchange(true)) std::atexit(end_running_keepers);
        for (auto& candidate : g_running_keepers) {
            pid_t empty = 0;
            if (candidate.compare_exchange_strong(empty, keeper)) {
                slot_ = &candidate;
                return;
            }
        }
    }
    ~RunningKeeper() {
        if (slot_) slot_->store(0);
    }
    RunningKeeper(const RunningKeeper&) = delete;
    RunningKeeper& operator=(const RunningKeeper&) = delete;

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
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// Tells the keeper to end everything it keeps and waits for it, killing it after a while if it
// does not end (it then takes the program with it, through its parent-death signal).
void end_and_reap(pid_t keeper, const Fd& pidfd) {
    end_keeper(keeper);
    if (pidfd.valid()) {
        pollfd fd{pidfd.get(), POLLIN, 0};
        const int patience = static_cast<int>(std::chrono::milliseconds(k_keeper_end_patience).count());
        while (::poll(&fd, 1, patience) < 0 && errno == EINTR) {}
        if ((fd.revents & POLLIN) == 0) ::kill(keeper, SIGKILL);
    }
}

// Runs the started keeper to its end; it is reaped before this returns. The keeper exits only
// once the program and everything it started have ended.
void supervise(pid_t keeper, Stream out, Stream err, Output& output) {
    auto deadline = Clock::now() + output.limits.timeout;
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, keeper, 0)));
    bool exited = false;

    while (out.open() || err.open() || !exited) {
        auto now = Clock::now();
        if (now >= deadline) {
            // After the keeper's exit, a pipe still open belongs to something out of its reach.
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
            if (slot >= 0 && fds[slot].revents != 0 &&
                drain(*stream, output.limits.max_output_bytes) == Drain::OverLimit) {
                over = true;
            }
        }
        if (over) {
            output.over_limit = true;
            break;
        }
        if (!exited && (pid_slot >= 0 ? fds[pid_slot].revents != 0 : has_exited(keeper))) {
            exited = true;
            deadline = std::min(deadline, Clock::now() + k_after_exit_grace);
        }
    }
    if (!exited) end_and_reap(keeper, pidfd);

    int status = wait_for(keeper);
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
        if (a.find('\0') != std::string::npos)
            return mavo::err(fmt::format("{}: argument contains a NUL byte", program));
    }

    auto start_failed = [&](const std::string& why) {
        return mavo::err(fmt::format("could not start {}: {}", program, why));
    };
    auto keeper_file = keeper();
    if (!keeper_file) return start_failed(keeper_file.error());

    // The keeper's command line: the owner it watches, the program's path, then its argv.
    std::string owner = std::to_string(::getpid());
    std::string name(program);
    std::vector<char*> argv;
    argv.reserve(args.size() + 5);
    for (std::string* s : {&*keeper_file, &owner, &*path, &name}) argv.push_back(s->data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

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

    KeeperSpawn spawn;
    if (int e = spawn.prepare(devnull->get(), out->write.get(), err->write.get(), report->write.get()))
        return start_failed(errno_text(e));
    pid_t pid = 0;
    if (int e = spawn.spawn(pid, *keeper_file, argv.data())) return start_failed(errno_text(e));

    devnull->reset();
    out->write.reset();
    err->write.reset();
    report->write.reset();

    int exec_errno = 0;
    ssize_t got;
    while ((got = ::read(report->read.get(), &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {}
    if (got == static_cast<ssize_t>(sizeof exec_errno)) {
        wait_for(pid);
        return start_failed(errno_text(exec_errno));
    }

    set_nonblocking(out->read.get());
    set_nonblocking(err->read.get());
    Output output;
    output.limits = limits;
    RunningKeeper running(pid);
    supervise(pid, Stream{std::move(out->read), &output.stdout_bytes},
              Stream{std::move(err->read), &output.stderr_bytes}, output);
    return output;
}

}  // namespace bounded_command
