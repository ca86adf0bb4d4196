/*
 * Reads, stamps and guards the history file and its folder with POSIX calls. read_history_file
 * checks the path with lstat, opens it with O_NOFOLLOW, and then requires fstat to show the same
 * device and inode, so a file swapped in between the two steps is refused. It also tightens the
 * mode to 0600, which is tolerated on a read-only file system, and reads at most one byte past the
 * limit. lock_history_folder makes the folder 0700 and locks it; when locking fails,
 * check_history_folder reports a non-directory folder in place of the lock error.
 */
#include "history_store/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/sys/atomic_file.h"

namespace reko {

namespace fs = std::filesystem;

namespace {

// Two stats name the same file only when the first is a regular file and both agree on device and
// inode.
bool same_regular_file(const struct stat& a, const struct stat& b) {
    return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string read_only_text(const fs::path& path) {
    return fmt::format("{} is on a read-only file system", path.string());
}

}  // namespace

namespace {

HistoryFileStamp stamp_of(const struct stat& st) {
    // The nanosecond time combines seconds and nanoseconds, so tv_sec 2 with tv_nsec 5 gives
    // 2'000'000'005.
    return HistoryFileStamp{st.st_dev, st.st_ino, st.st_size,
                            int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

mavo::Result<std::optional<HistoryFileStamp>> history_file_stamp(const fs::path& path) {
    struct stat st {};
    // lstat stamps a link itself rather than its target. A missing file gives nothing instead of
    // an error.
    if (::lstat(path.c_str(), &st) == 0) return std::optional<HistoryFileStamp>(stamp_of(st));
    if (errno == ENOENT) return std::optional<HistoryFileStamp>();
    return mavo::err(mavo::sys::error_text(errno));
}

mavo::Result<HistoryFileBytes> read_history_file(const fs::path& path) {
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) return mavo::err(mavo::sys::error_text(errno));
    if (!S_ISREG(before.st_mode)) return mavo::err("history target is not a regular file");
    // The file must belong to the effective user id of this process.
    if (before.st_uid != ::geteuid()) return mavo::err("history file is not owned by the current user");
    if (uint64_t(before.st_size) > k_history_size_limit) return mavo::err("history file exceeds size limit");

    // O_NONBLOCK: a FIFO swapped in after the check must not hang the window; fstat refuses it below.
    mavo::sys::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) return mavo::err(mavo::sys::error_text(errno));

    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return mavo::err(mavo::sys::error_text(errno));
    // Owner and size are checked again on the opened descriptor, because the earlier lstat
    // described the path, not this file.
    if (!same_regular_file(before, opened) || opened.st_uid != ::geteuid() ||
        uint64_t(opened.st_size) > k_history_size_limit) {
        return mavo::err("history target changed while opening");
    }
    HistoryFileBytes out;
    // Any mode other than exactly 0600, such as 0644, is changed through the descriptor rather
    // than the path.
    if ((opened.st_mode & 0777) != 0600) {
        if (::fchmod(file.get(), 0600) != 0) {
            // A history restored onto a read-only disk is still the user's history to see.
            if (errno != EROFS) return mavo::err(mavo::sys::error_text(errno));
            out.read_only = read_only_text(path);
        } else {
            struct stat repaired {};
            if (::fstat(file.get(), &repaired) != 0) return mavo::err(mavo::sys::error_text(errno));
            // The mode is read back to confirm that the change actually took.
            if ((repaired.st_mode & 0777) != 0600)
                return mavo::err("could not enforce owner-only history file permissions");
        }
    }

    // One byte past the limit tells a file that grew after the check from one that fits exactly.
    auto bytes = mavo::sys::read_up_to(file.get(), k_history_size_limit, size_t(opened.st_size));
    if (!bytes) return mavo::err(bytes.error());
    // A read longer than the limit means the file grew past it after fstat.
    if (bytes->size() > k_history_size_limit) return mavo::err("history read exceeds size limit");
    out.bytes = std::move(*bytes);
    // The stamp comes from the fstat taken at open, not from after the read.
    out.stamp = stamp_of(opened);
    return out;
}

mavo::Status check_history_folder(const fs::path& folder) {
    struct stat st {};
    // Because lstat does not follow links, a link to a directory fails the S_ISDIR test below.
    if (::lstat(folder.c_str(), &st) != 0) return mavo::Ok{};
    if (!S_ISDIR(st.st_mode)) return mavo::err("history folder is not a directory");
    return mavo::Ok{};
}

mavo::Result<std::optional<mavo::sys::UniqueFd>> lock_history_folder(const fs::path& folder) {
    if (folder.empty()) return mavo::err("history path has no parent");
    if (auto st = atomic_file::create_directories(folder, 0700); !st) return mavo::err(st.error());
    auto locked = mavo::sys::try_lock_directory(folder, false);
    if (!locked) {
        // A folder that is not a directory is reported in place of the lock error.
        if (auto checked = check_history_folder(folder); !checked) return mavo::err(checked.error());
        return mavo::err(locked.error());
    }
    // An empty optional means another process holds the lock, and it is returned as is. The folder
    // mode is only tightened when the lock was taken, and EROFS is let pass.
    if (*locked && ::fchmod((*locked)->get(), 0700) != 0 && errno != EROFS)
        return mavo::err(fmt::format("{}: {}", folder.string(), mavo::sys::error_text(errno)));
    return locked;
}

std::optional<std::string> read_only_reason(const fs::path& path) {
    // A path that is not on a read-only file system gives nothing.
    if (!atomic_file::on_read_only_file_system(path)) return std::nullopt;
    return read_only_text(path);
}

}  // namespace reko
