/*
 * Implements the owned descriptor's move and close, a capped read and a lock on a directory that
 * never waits. A moved-from UniqueFd holds -1 and so closes nothing.
 */
#include "platform/sys/fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mavo::sys {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // The descriptor held before is closed first, so assigning never leaks it.
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Releasing first keeps the destructor from closing the same number again.
int UniqueFd::close() { return ::close(release()); }

Result<std::optional<UniqueFd>> try_lock_directory(const std::filesystem::path& dir, bool follow_link) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
    UniqueFd fd(::open(dir.c_str(), flags));
    if (!fd.valid()) {
        // O_NOFOLLOW makes a symbolic link fail with ELOOP; both it and ENOTDIR read as "not a
        // directory".
        if (errno == ELOOP || errno == ENOTDIR) return err(dir.string() + ": not a directory");
        return err(dir.string() + ": " + error_text(errno));
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // Another holder is not an error: an empty optional lets the caller retry.
        if (errno == EWOULDBLOCK) return std::optional<UniqueFd>();
        if (errno != EINTR) return err(dir.string() + ": could not lock: " + error_text(errno));
    }
    return std::optional<UniqueFd>(std::move(fd));
}

Result<std::string> read_up_to(int fd, size_t max_bytes, size_t size_hint) {
    std::string bytes;
    bytes.reserve(std::min(size_hint, max_bytes) + 1);
    char buf[64 * 1024];
    while (bytes.size() <= max_bytes) {
        // The last read asks only for the byte past the limit: with `max_bytes` 10 and 10 bytes
        // read, `want` is 1, and an 11th byte ends the loop.
        size_t want = std::min(sizeof buf, max_bytes + 1 - bytes.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return err(error_text(errno));
        if (n == 0) break;
        bytes.append(buf, size_t(n));
    }
    return bytes;
}

std::string error_text(int code) { return std::strerror(code); }

}  // namespace mavo::sys
