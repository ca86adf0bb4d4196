/*
 * Runs a caller's function in a forked child that first takes a mount namespace of its own, makes
 * every mount in it private, bind-mounts the folder onto itself and remounts that bind read-only.
 * The child's text comes back through a pipe, which the parent reads to end of file before it
 * reaps the child. Exit status 77 means the mount could not be made and becomes an empty result.
 * Any other failing status becomes a sentence returned in place of the text.
 */
#include "tests/support/read_only_view.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace reko::test_support {

namespace {

// The child's status when the mount could not be made.
constexpr int k_cannot_mount = 77;

// Loops because a write may take only part of the text; it retries on EINTR and gives false on a
// failed or zero-byte write, which makes the child exit with status 1.
bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Order matters: the namespace comes first so later mounts stay in the child, and the read-only
// flag needs a second remount of the bind because the first bind mount does not apply it.
bool mount_read_only(const std::filesystem::path& folder) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Nothing done in this namespace may reach the machine's own mounts.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace

std::optional<std::string> with_read_only_folder(const std::filesystem::path& folder,
                                                 const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        if (!mount_read_only(folder)) ::_exit(k_cannot_mount);
        // The child leaves with _exit, so atexit handlers and static destructors it inherited from
        // the test process do not run twice.
        const bool sent = write_all(fds[1], body());
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // End of file arrives only when the child's write end closes on exit; the parent closed its
    // own copy just before, otherwise this read would never end.
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // Status 77 is taken as "no mount possible", so a body that itself exits with 77 also reads as
    // a skip.
    if (WIFEXITED(status) && WEXITSTATUS(status) == k_cannot_mount) return std::nullopt;
    // A child that failed otherwise says so where the caller compares its answer.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the read-only child ended with status " + std::to_string(status);
    return out;
}

}  // namespace reko::test_support
