#pragma once
// The checks every read of the history file passes, shared by opening and by the writer that
// takes in what another window saved: a regular file of ours, within the size limit, made
// private on the way, never followed through a link.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "history_store/compaction.h"
#include "platform/base/result.h"
#include "platform/sys/fd.h"

namespace reko {

inline constexpr size_t k_history_size_limit = 4u << 20;

struct HistoryFileBytes {
    std::string bytes;
    // Set when the file is readable but on a file system that cannot be written, so its loose
    // mode could not be tightened: it is read all the same, and nothing can be saved there.
    std::optional<std::string> read_only;
};

mavo::Result<HistoryFileBytes> read_history_file(const std::filesystem::path& path);

// The history folder itself must be a directory, not a link to one elsewhere. One that cannot be
// inspected is left to the file's own checks; a missing one is made at the first save.
mavo::Status check_history_folder(const std::filesystem::path& folder);

// Makes the folder (private) when it is missing and locks it, so that two windows on one profile
// take turns reading, merging and writing. Nothing while another process holds the lock.
mavo::Result<std::optional<mavo::sys::UniqueFd>> lock_history_folder(const std::filesystem::path& folder);

// How the history's writer reaches its folder, tells time and when it compacts: the real ones,
// or a test's.
struct HistoryFolderAccess {
    using Clock = std::chrono::steady_clock;
    std::function<mavo::Result<std::optional<mavo::sys::UniqueFd>>(const std::filesystem::path&)> lock =
        lock_history_folder;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // How long a locked folder is left before it is tried again.
    std::chrono::milliseconds retry{100};
    // The saved size past which the writer compacts the document.
    size_t compact_above = k_history_compaction_threshold;
};

// Why nothing can be saved at `path` at all, when its folder sits on a read-only file system.
std::optional<std::string> read_only_reason(const std::filesystem::path& path);

}  // namespace reko
