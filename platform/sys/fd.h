#pragma once
// An owned file descriptor, reading from one with a byte limit, and locking a directory.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/result.h"

namespace mavo::sys {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset();
    // Closes now and reports what close() says; some file systems report write-back errors there.
    int close();

private:
    int fd_;
};

// Reads until end of file, but never more than `max_bytes` + 1 bytes: a result longer than
// `max_bytes` means the file is over the limit. `size_hint` sizes the buffer up front.
Result<std::string> read_up_to(int fd, size_t max_bytes, size_t size_hint = 0);

// Opens an existing directory and takes an exclusive advisory lock on it, held until the
// descriptor is closed: two processes that read, merge and write files in it take turns. Never
// waits: nothing (and no error) when another process holds the lock now, so the caller can try
// again later instead of hanging on a lock someone may hold for ever. Without `follow_link` a
// directory that is a symbolic link is refused.
Result<std::optional<UniqueFd>> try_lock_directory(const std::filesystem::path& dir, bool follow_link);

// The text of an errno value.
std::string error_text(int code);

}  // namespace mavo::sys
