/*
 * Runs the site's replay server for one test as a child `python3` process, with its JSON log in
 * this instance's temp directory, stdout sent to /dev/null and stderr written to replay.err. The
 * constructor polls replay.err until the ready line appears and takes the URL from it. If the
 * child exits first, or the start limit passes, `failure_` holds the reason and the stderr text
 * instead. The destructor stops the child only while `pid_` still names it.
 */
#include "replay_site.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace reko::diagnostics::test {
namespace {

using namespace std::chrono_literals;

// How long the constructor keeps polling replay.err before giving up.
constexpr auto k_start_limit = 30s;
constexpr std::string_view k_ready = "replay: http://";

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ReplaySite::ReplaySite(const std::vector<std::string>& routes) {
    const std::string recordings = REKO_SITE_RECORDINGS;
    const std::string err_path = (dir_.path() / "replay.err").string();
    std::vector<std::string> args = {"python3",
                                     recordings + "/replay.py",
                                     "0",
                                     "--dir",
                                     recordings,
                                     "--log",
                                     (dir_.path() / "replay.jsonl").string()};
    for (const std::string& route : routes) {
        args.push_back("--route");
        args.push_back(route);
    }
    std::vector<char*> argv;
    // The pointers point into `args`, which must stay alive and unchanged until posix_spawnp has
    // copied them.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // stderr goes to a fresh file, truncated and readable only by the owner, so the polling loop
    // reads nothing left from an earlier run.
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawnp looks `python3` up on PATH and reports failure through its return value, not
    // errno.
    const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        failure_ = "python3 could not be started";
        return;
    }

    // The server names its address on its first line once it listens.
    const auto deadline = std::chrono::steady_clock::now() + k_start_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string err = read_all(err_path);
        // A newline after the marker means the whole line has been written, so the URL is not cut
        // off while the server is still writing it.
        if (auto at = err.find(k_ready); at != std::string::npos && err.find('\n', at) != std::string::npos) {
            const size_t start = at + k_ready.size() - std::string_view("http://").size();
            url_ = err.substr(start, err.find(' ', start) - start);
            return;
        }
        int status = 0;
        // A matching pid means the child has exited. It is reaped here, and `pid_` is cleared so
        // the destructor does not wait on it again.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            failure_ = "the replay server ended: " + err;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    // `pid_` is left set, so the destructor still terminates a server that started too slowly.
    failure_ = "the replay server did not start in time: " + read_all(err_path);
}

ReplaySite::~ReplaySite() {
    // A `pid_` of -1 means the spawn failed or the child was already reaped.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

}  // namespace reko::diagnostics::test
