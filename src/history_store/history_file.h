#pragma once
// The checks every read of the history file passes, shared by opening and by the writer that
// takes in what another window saved: a regular file of ours, within the size limit, made
// private on the way, never followed through a link.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/sys/fd.h"

namespace reko {

inline constexpr size_t k_history_size_limit = 4u << 20;
// The save problem while another program holds the history's folder: the save waits and goes on.
inline constexpr std::string_view k_history_folder_locked = "another program holds the history folder's lock";

// Which file a path named when it was read or written: the history is only ever replaced whole,
// so a file with the same stamp holds the same bytes.
struct HistoryFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0;
    bool operator==(const HistoryFileStamp&) const = default;
};

// The stamp of the file at `path`, not followed through a link; nothing when there is none (the
// error when it cannot be looked at).
mavo::Result<std::optional<HistoryFileStamp>> history_file_stamp(const std::filesystem::path& path);

struct HistoryFileBytes {
    std::string bytes;
    // Set when the file is readable but on a file system that cannot be written, so its loose
    // mode could not be tightened: it is read all the same, and nothing can be saved there.
    std::optional<std::string> read_only;
    HistoryFileStamp stamp;
};

mavo::Result<HistoryFileBytes> read_history_file(const std::filesystem::path& path);

// The history folder itself must be a directory, not a link to one elsewhere. One that cannot be
// inspected is left to the file's own checks; a missing one is made at the first save.
mavo::Status check_history_folder(const std::filesystem::path& folder);

// Makes the folder (private) when it is missing and locks it, so that two windows on one profile
// take turns reading, merging and writing. Nothing while another process holds the lock.
mavo::Result<std::optional<mavo::sys::UniqueFd>> lock_history_folder(const std::filesystem::path& folder);

// How the history's writer reaches its folder, tells time and how large a file it may write: the
// real ones, or a test's.
struct HistoryFolderAccess {
    using Clock = std::chrono::steady_clock;
    std::function<mavo::Result<std::optional<mavo::sys::UniqueFd>>(const std::filesystem::path&)> lock =
        lock_history_folder;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // How long a locked folder is left before it is tried again.
    std::chrono::milliseconds retry{100};
    // After a save failed, how long until it is tried again on its own: this long at first, twice
    // as long after each further failure, never longer than the last.
    std::chrono::milliseconds first_retry_pause{1000};
    std::chrono::milliseconds longest_retry_pause{60'000};
    size_t size_limit = k_history_size_limit;
};

// Why nothing can be saved at `path` at all, when its folder sits on a read-only file system.
std::optional<std::string> read_only_reason(const std::filesystem::path& path);

}  // namespace reko
