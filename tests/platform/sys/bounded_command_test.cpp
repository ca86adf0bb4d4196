#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/bounded_command.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using bounded_command::Limits;
using reko::test_support::FakeProgram;

constexpr Limits k_generous{10s, 1 << 20};

// True once the process is gone or only a zombie waiting for its new parent to reap it.
bool is_dead(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

bool dies_within(pid_t pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!is_dead(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Waits for a process (not necessarily ours) to end, without spinning.
bool gone_within(pid_t pid, std::chrono::seconds limit) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd ended{fd, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(limit).count()))) < 0 &&
           errno == EINTR) {}
    ::close(fd);
    return ready == 1;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

TEST(BoundedCommand, CapturesBothStreamsAndTheExitStatus) {
    struct Case {
        const char* script;
        const char* out;
        const char* err;
        int code;
    };
    const Case cases[] = {
        {"printf out; printf err >&2; exit 3", "out", "err", 3},
        {"printf 'line\\n'", "line\n", "", 0},
        {"exit 0", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = bounded_command::run("sh", {"-c", c.script}, k_generous);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->stdout_bytes, c.out);
        EXPECT_EQ(r->stderr_bytes, c.err);
        EXPECT_EQ(r->exit_code, c.code);
        EXPECT_TRUE(r->completed());
        EXPECT_EQ(r->success(), c.code == 0);
        EXPECT_EQ(r->failure_text().empty(), c.code == 0) << r->failure_text();
    }
}

TEST(BoundedCommand, ReportsAProgramEndedBySignal) {
    auto r = bounded_command::run("sh", {"-c", "kill -TERM $$"}, k_generous);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->exit_code.has_value());
    EXPECT_EQ(r->signal, SIGTERM);
    EXPECT_FALSE(r->completed());
    EXPECT_EQ(r->failure_text(), "ended by signal SIGTERM");
}

TEST(BoundedCommand, StandardInputIsEmptyEvenWhenOursIsAnOpenPipe) {
    // If the child inherited our standard input it would wait on this pipe until the time limit.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int saved = ::dup(0);
    ASSERT_GE(::dup2(fds[0], 0), 0);
    auto r = bounded_command::run("cat", {}, k_generous);
    ::dup2(saved, 0);
    ::close(saved);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->timed_out);
    EXPECT_TRUE(r->success());
    EXPECT_EQ(r->stdout_bytes, "");
}

TEST(BoundedCommand, TimeLimitKillsTheWholeProcessGroup) {
    FakeProgram spawner("reko-spawner", "sleep 300 &\necho $!\nwait");
    auto r = bounded_command::run("reko-spawner", {}, Limits{2s, 4096});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->timed_out);
    EXPECT_FALSE(r->completed());
    EXPECT_EQ(r->signal, SIGKILL);
    EXPECT_EQ(r->failure_text(), "timed out after 2 s");
    auto lines = lines_of(r->stdout_bytes);
    ASSERT_EQ(lines.size(), 1u) << r->stdout_bytes;
    EXPECT_TRUE(dies_within(std::stoi(lines[0]), 10s)) << "the background sleep outlived its parent";
}

TEST(BoundedCommand, WhatTheProgramLeavesRunningEndsWithIt) {
    // The background sleep keeps the output pipe open; the run still ends when the program does.
    FakeProgram leaver("reko-leaver", "sleep 300 &\necho $!");
    auto r = bounded_command::run("reko-leaver", {}, Limits{60s, 4096});
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->timed_out);
    EXPECT_TRUE(r->success());
    auto lines = lines_of(r->stdout_bytes);
    ASSERT_EQ(lines.size(), 1u) << r->stdout_bytes;
    EXPECT_TRUE(dies_within(std::stoi(lines[0]), 10s));
}

TEST(BoundedCommand, AHelperOutsideTheGroupHoldingThePipeDoesNotTurnAnAnswerIntoATimeOut) {
    // setsid puts the sleep out of reach of the group kill; it keeps standard output open.
    FakeProgram escaper("reko-escaper", "setsid sleep 300 &\necho $!\necho answer");
    auto r = bounded_command::run("reko-escaper", {}, Limits{30s, 4096});
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->timed_out);
    EXPECT_TRUE(r->success()) << r->failure_text();
    auto lines = lines_of(r->stdout_bytes);
    ASSERT_EQ(lines.size(), 2u) << r->stdout_bytes;
    EXPECT_EQ(lines[1], "answer");
    EXPECT_TRUE(gone_within(std::stoi(lines[0]), 0s)) << "the helper ended with the run";
}

// A helper that leaves the program's process group and session (setsid) behind a program that
// then exits: it is gone by the time the run returns, however the run ended.
TEST(BoundedCommand, HelpersThatLeaveTheirSessionEndWithTheRun) {
    // The helper writes its pid, then sleeps; the program waits for that, then ends as asked.
    FakeProgram leaver("reko-session-leaver",
                       "setsid sh -c 'echo $$ > \"$1\"; exec sleep 300' sh \"$1\" </dev/null >/dev/null 2>&1 &\n"
                       "while [ ! -s \"$1\" ]; do sleep 0.01; done\n"
                       "case \"$2\" in hang) exec sleep 300;; fail) exit 3;; esac\n"
                       "echo done");
    const struct {
        const char* name;
        const char* mode;
        Limits limits;
        bool timed_out;
    } cases[] = {
        {"the program exits", "exit", Limits{60s, 4096}, false},
        {"the program fails", "fail", Limits{60s, 4096}, false},
        {"the program outlives its time limit", "hang", Limits{1s, 4096}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reko::test_support::TempDir dir;
        const std::string pid_file = (dir.path() / "helper.pid").string();
        auto r = bounded_command::run("reko-session-leaver", {pid_file, c.mode}, c.limits);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->timed_out, c.timed_out);
        std::ifstream in(pid_file);
        pid_t helper = 0;
        in >> helper;
        ASSERT_GT(helper, 0);
        EXPECT_TRUE(gone_within(helper, 0s)) << "the helper outlived the run";
    }
}

// The process that started the run is killed outright (kill -9) while the program hangs: the
// program and the helper it left in a session of its own end with it.
// The number a process writes into a named pipe, waited for until the deadline; 0 when none came.
pid_t pid_from_pipe(const std::string& pipe, std::chrono::steady_clock::time_point deadline) {
    // Opened without waiting for the writer, so a writer that never comes cannot hold the test.
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string text;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
        if (text.find('\n') != std::string::npos || n == 0) break;
    }
    ::close(fd);
    pid_t pid = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

TEST(BoundedCommand, HelpersEndWhenTheirOwnerIsKilled) {
    // One deadline for the whole test: a helper that outlives its owner fails it there, and what
    // is left is killed, so nothing of it holds the test program's output open behind it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    FakeProgram hanger("reko-hanger",
                       "setsid sh -c 'echo $$ > \"$1\"; exec sleep 300' sh \"$1\" </dev/null >/dev/null 2>&1 &\n"
                       "echo $$ > \"$2\"\nexec sleep 300");
    reko::test_support::TempDir dir;
    const std::string helper_pipe = (dir.path() / "helper").string();
    const std::string program_pipe = (dir.path() / "program").string();
    ASSERT_EQ(::mkfifo(helper_pipe.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(program_pipe.c_str(), 0600), 0);

    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        // Nothing it starts may keep the test program's output open.
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2}) ::dup2(null, fd);
        (void)bounded_command::run("reko-hanger", {helper_pipe, program_pipe}, Limits{300s, 4096});
        ::_exit(0);
    }
    const pid_t helper = pid_from_pipe(helper_pipe, deadline);
    const pid_t program = pid_from_pipe(program_pipe, deadline);
    ::kill(owner, SIGKILL);
    ASSERT_EQ(::waitpid(owner, nullptr, 0), owner);
    ASSERT_GT(helper, 0) << "the helper never started";
    ASSERT_GT(program, 0) << "the program never started";

    const auto left = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()),
                        std::chrono::seconds(0));
    };
    const bool program_gone = gone_within(program, left());
    const bool helper_gone = gone_within(helper, left());
    EXPECT_TRUE(program_gone) << "the program outlived its owner";
    EXPECT_TRUE(helper_gone) << "the helper outlived its owner";
    if (!program_gone) ::kill(program, SIGKILL);
    if (!helper_gone) ::kill(helper, SIGKILL);
}

TEST(BoundedCommand, OutputLimitKeepsExactlyTheCapAndEndsTheRun) {
    struct Case {
        const char* script;
        std::size_t cap;
        bool over;
        std::size_t kept_out;
        std::size_t kept_err;
    };
    const Case cases[] = {
        {"head -c 4096 /dev/zero", 4096, false, 4096, 0},
        {"head -c 4097 /dev/zero", 4096, true, 4096, 0},
        {"head -c 5000 /dev/zero >&2", 4096, true, 0, 4096},
        {"head -c 4096 /dev/zero; head -c 4096 /dev/zero >&2", 4096, false, 4096, 4096},
        {"exec cat /dev/zero", 65536, true, 65536, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = bounded_command::run("sh", {"-c", c.script}, Limits{10s, c.cap});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->over_limit, c.over);
        EXPECT_FALSE(r->timed_out);
        EXPECT_EQ(r->stdout_bytes.size(), c.kept_out);
        EXPECT_EQ(r->stderr_bytes.size(), c.kept_err);
        EXPECT_EQ(r->completed(), !c.over);
        if (c.over) {
            EXPECT_EQ(r->failure_text(), "output exceeded " + std::to_string(c.cap) + " bytes");
        }
    }
}

TEST(BoundedCommand, ArgumentsReachTheProgramLiterally) {
    FakeProgram echo("reko-echo-args", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done");
    const std::vector<std::string> args = {
        "-rf", "--version", "$(echo injected)", "`echo injected`", "; echo injected", "a b", "*", "|cat", "'\"", "",
    };
    auto r = bounded_command::run("reko-echo-args", args, k_generous);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(lines_of(r->stdout_bytes), args);
}

TEST(BoundedCommand, ProgramsThatCannotStartAreErrors) {
    reko::test_support::TempDir dir;
    std::string not_executable = (dir.path() / "plain").string();
    std::ofstream(not_executable) << "#!/bin/sh\necho hi\n";

    struct Case {
        std::string program;
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case cases[] = {
        {"reko-no-such-program", {}, "not found on PATH"}, {"/nonexistent/reko-program", {}, "No such file"},
        {not_executable, {}, "Permission denied"},         {"", {}, "empty program name"},
        {"sh", {std::string("a\0b", 3)}, "NUL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        auto r = bounded_command::run(c.program, c.args, k_generous);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.mentions), std::string::npos) << r.error();
    }
}

// Starting a helper must not copy this process: a copy of a large process stalls it while the
// pages are copied, and again on every page it writes while the copy lives.
TEST(BoundedCommand, TheProgramStandsBelowASmallKeeperNotACopyOfThisProcess) {
    auto r = bounded_command::run("sh", {"-c", "readlink /proc/$PPID/exe"}, k_generous);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->success()) << r->failure_text() << r->stderr_bytes;
    const std::string parent = lines_of(r->stdout_bytes).at(0);
    EXPECT_NE(parent, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(std::filesystem::path(parent).filename(), "reko-keeper");
}

// A copied or installed program uses the keeper beside it, never one left in the build tree it
// came from; only where none sits beside it does the build tree's serve (tests, benchmarks). With
// neither, the failure names the keeper.
TEST(BoundedCommand, TheKeeperBesideTheProgramComesFirst) {
    enum class Beside { Executable, NotExecutable, None };
    enum class Takes { Beside, Built, None };
    struct Case {
        const char* name;
        Beside beside;
        bool built;
        Takes takes;
    };
    const Case cases[] = {
        {"an executable keeper beside", Beside::Executable, true, Takes::Beside},
        {"a keeper beside that cannot run", Beside::NotExecutable, true, Takes::Built},
        {"nothing beside", Beside::None, true, Takes::Built},
        {"an executable keeper beside, none built", Beside::Executable, false, Takes::Beside},
        {"a keeper beside that cannot run, none built", Beside::NotExecutable, false, Takes::None},
        {"no keeper anywhere", Beside::None, false, Takes::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reko::test_support::TempDir dir;
        const auto program = dir.path() / "reko";
        const auto beside = dir.path() / "reko-keeper";
        if (c.beside != Beside::None) {
            std::ofstream(beside) << "#!/bin/sh\n";
            std::filesystem::permissions(beside, c.beside == Beside::Executable ? std::filesystem::perms::owner_all
                                                                                : std::filesystem::perms::owner_read);
        }
        const auto built = c.built ? bounded_command::built_keeper() : dir.path() / "build" / "reko-keeper";
        auto keeper = bounded_command::keeper_for(program, built);
        switch (c.takes) {
            case Takes::Beside:
                ASSERT_TRUE(keeper) << keeper.error();
                EXPECT_EQ(*keeper, beside.string());
                break;
            case Takes::Built:
                ASSERT_TRUE(keeper) << keeper.error();
                EXPECT_NE(std::filesystem::path(*keeper).parent_path(), dir.path());
                EXPECT_EQ(std::filesystem::path(*keeper).filename(), "reko-keeper");
                EXPECT_EQ(::access(keeper->c_str(), X_OK), 0);
                break;
            case Takes::None:
                ASSERT_FALSE(keeper);
                EXPECT_EQ(keeper.error(), "the helper keeper (reko-keeper) is missing");
                break;
        }
    }
}

// How the keeper ended when started by hand, and what it said on its report descriptor.
struct KeeperEnd {
    int status = 0;
    std::string report;
};

// Starts the keeper with these arguments after its own name, standard input empty and a pipe on
// descriptor 3, as its owner would; waits for it to end.
KeeperEnd run_keeper(const std::vector<std::string>& args) {
    const std::string keeper = bounded_command::built_keeper().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(keeper.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {-1, "no pipe"};
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Moved clear of 0 to 3 first, so that placing one cannot overwrite the other.
        const int moved_report = ::fcntl(report[1], F_DUPFD, 10);
        const int moved_input = ::fcntl(input, F_DUPFD, 10);
        if (moved_report < 0 || moved_input < 0 || ::dup2(moved_input, 0) < 0 || ::dup2(moved_report, 3) < 0)
            ::_exit(126);
        ::execv(keeper.c_str(), argv.data());
        ::_exit(126);
    }
    ::close(report[1]);
    ::close(input);
    KeeperEnd end;
    char buf[64];
    ssize_t n = 0;
    while ((n = ::read(report[0], buf, sizeof buf)) != 0) {
        if (n > 0) end.report.append(buf, static_cast<std::size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    ::close(report[0]);
    if (pid < 0 || ::waitpid(pid, &end.status, 0) != pid) end.status = -1;
    return end;
}

std::string errno_bytes(int e) { return std::string(reinterpret_cast<const char*>(&e), sizeof e); }

// The keeper refuses a command line it cannot take, and an owner that is not the process that
// started it (it would keep a program for a process it cannot watch); a refusal is said on the
// report, so that the owner does not take the status for the program's own. Whatever it
// refuses, the program never runs.
TEST(BoundedCommand, TheKeeperRefusesAWrongStartAndSaysSo) {
    reko::test_support::TempDir dir;
    const std::string marker = (dir.path() / "ran").string();
    const std::string self = std::to_string(::getpid());
    const std::vector<std::string> program = {"/bin/sh", "sh", "-c", "touch \"$1\"", "sh", marker};
    const auto owned_by = [&](std::string owner) {
        std::vector<std::string> args = {std::move(owner)};
        args.insert(args.end(), program.begin(), program.end());
        return args;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int refusal;  // 0: the program runs
    };
    const Case cases[] = {
        {"no arguments", {}, EINVAL},
        {"an owner only", {self}, EINVAL},
        {"no name for the program", {self, "/bin/sh"}, EINVAL},
        {"an owner that is no number", owned_by("owner"), EINVAL},
        {"an owner number with more after it", owned_by(self + "x"), EINVAL},
        {"owner 0", owned_by("0"), EINVAL},
        {"a negative owner", owned_by("-" + self), EINVAL},
        {"an owner that did not start it", owned_by(std::to_string(::getppid())), ECHILD},
        {"the owner that started it", owned_by(self), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(marker);
        const KeeperEnd end = run_keeper(c.args);
        EXPECT_TRUE(WIFEXITED(end.status)) << "wait status " << end.status;
        if (!WIFEXITED(end.status)) continue;
        if (c.refusal != 0) {
            EXPECT_EQ(WEXITSTATUS(end.status), 127);
            EXPECT_EQ(end.report, errno_bytes(c.refusal));
            EXPECT_FALSE(std::filesystem::exists(marker)) << "the program ran";
        } else {
            EXPECT_EQ(WEXITSTATUS(end.status), 0);
            EXPECT_EQ(end.report, "");
            EXPECT_TRUE(std::filesystem::exists(marker));
        }
    }
}

// The keeper blocks every signal and is handed descriptors of its own; none of that may reach
// the program.
TEST(BoundedCommand, TheProgramStartsWithNoBlockedSignalsAndOnlyTheStandardDescriptors) {
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"sed -n 's/^SigBlk:[[:space:]]*//p' /proc/self/status", "0000000000000000\n"},
        // The shell must stay the process listed: a lone command may take its place.
        {"ls /proc/$$/fd; :", "0\n1\n2\n"},
        {"kill -TERM $$; echo survived", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = bounded_command::run("sh", {"-c", c.script}, k_generous);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->stdout_bytes, c.expected) << r->stderr_bytes;
    }
    ::close(leaked);
}

TEST(BoundedCommand, ConcurrentRunsKeepTheirOwnOutput) {
    constexpr int k_threads = 6;
    constexpr int k_runs = 10;
    std::vector<std::thread> threads;
    std::vector<int> good(k_threads, 0);
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([t, &good] {
            for (int i = 0; i < k_runs; ++i) {
                std::string word = std::to_string(t) + "-" + std::to_string(i);
                auto r = bounded_command::run("sh", {"-c", "printf %s \"$1\"", "sh", word}, k_generous);
                if (r && r->success() && r->stdout_bytes == word) ++good[size_t(t)];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < k_threads; ++t) EXPECT_EQ(good[size_t(t)], k_runs) << "thread " << t;
}

}  // namespace
