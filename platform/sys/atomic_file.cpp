#include "platform/sys/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <fmt/format.h>

#include "platform/base/uuid.h"
#include "platform/sys/fd.h"

namespace atomic_file {

namespace {

namespace fs = std::filesystem;

mavo::Err<std::string> os_error(std::string_view what, const fs::path& path, int code) {
    return mavo::err(fmt::format("{} {}: {}", what, path.string(), mavo::sys::error_text(code)));
}

mavo::Status write_all(int fd, std::string_view bytes, const fs::path& path) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error("could not write", path, errno);
        }
        p += n;
        left -= size_t(n);
    }
    return mavo::Ok{};
}

std::string temporary_name(const fs::path& target) {
    auto id = mavo::uuid::new_v4();
    // Without random bytes the process id still keeps concurrent writers of one file apart;
    // O_EXCL refuses anything that is already there either way.
    std::string suffix = id ? id->simple().substr(0, 12) : fmt::format("{}", ::getpid());
    return fmt::format(".{}.{}.tmp", target.filename().string(), suffix);
}

// Close enough to the start of the process for telling the temporary files of a writer that died
// before it from those of a writer running now.
const timespec k_process_start = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

// By whole seconds: some file systems keep no finer times, and a file stamped in the second this
// process began may be a running writer's.
bool before_process_start(const timespec& t) { return t.tv_sec < k_process_start.tv_sec; }

// Whether `entry` is a name temporary_name gives for `target`: ".<target>.<hex>.tmp".
bool is_temporary_of(std::string_view entry, std::string_view target) {
    constexpr std::string_view k_end = ".tmp";
    if (entry.size() < target.size() + 2 + k_end.size() + 1 || entry[0] != '.') return false;
    entry.remove_prefix(1);
    if (entry.substr(0, target.size()) != target || entry[target.size()] != '.') return false;
    entry.remove_prefix(target.size() + 1);
    if (entry.substr(entry.size() - k_end.size()) != k_end) return false;
    entry.remove_suffix(k_end.size());
    if (entry.empty() || entry.size() > 32) return false;
    for (char c : entry)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A writer killed between creating its temporary file and renaming it leaves the file behind.
// Those of this target that are older than this process are nobody's any more; files of a writer
// running now are newer, and anything else in the folder is not ours to touch.
void remove_stale_temporaries(int dir_fd, std::string_view target) {
    const int listed = ::dup(dir_fd);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (dir == nullptr) {
        ::close(listed);
        return;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temporary_of(entry->d_name, target)) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !before_process_start(st.st_mtim)) continue;
        ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

mavo::Status create_directories(const fs::path& dir, mode_t mode) {
    fs::path current;
    for (const auto& part : dir) {
        current /= part;
        if (::mkdir(current.c_str(), mode) == 0) continue;
        int code = errno;
        struct stat st {};
        if (code == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return os_error("could not create directory", current, code == EEXIST ? ENOTDIR : code);
    }
    return mavo::Ok{};
}

mavo::Status write(const fs::path& path, std::string_view bytes, const WriteOptions& options) {
    if (!path.has_filename()) return mavo::err(fmt::format("not a file path: {}", path.string()));
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    if (options.create_parents) {
        if (auto st = create_directories(dir, 0700); !st) return st;
    }

    mavo::sys::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() < 0) return os_error("could not open directory", dir, errno);

    // Errors name the file being written: the temporary one beside it means nothing to a reader.
    const std::string temp = temporary_name(path);
    mavo::sys::UniqueFd fd(
        ::openat(dir_fd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode));
    if (fd.get() < 0) return os_error("could not write", path, errno);

    auto fail = [&](mavo::Status st) {
        ::unlinkat(dir_fd.get(), temp.c_str(), 0);
        return st;
    };
    // The creation mode passes through the umask; the file must carry exactly the mode asked for.
    if (::fchmod(fd.get(), options.mode) != 0) return fail(os_error("could not set the mode of", path, errno));
    if (auto st = write_all(fd.get(), bytes, path); !st) return fail(st);
    if (options.durable && ::fsync(fd.get()) != 0) return fail(os_error("could not flush", path, errno));
    if (fd.close() != 0) return fail(os_error("could not close", path, errno));

    const std::string name = path.filename().string();
    if (::renameat(dir_fd.get(), temp.c_str(), dir_fd.get(), name.c_str()) != 0) {
        return fail(os_error("could not replace", path, errno));
    }
    if (options.durable && ::fsync(dir_fd.get()) != 0) return os_error("could not flush directory", dir, errno);
    remove_stale_temporaries(dir_fd.get(), name);
    return mavo::Ok{};
}

bool on_read_only_file_system(const fs::path& path) {
    for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        struct statvfs vfs {};
        if (::statvfs(folder.c_str(), &vfs) == 0) return (vfs.f_flag & ST_RDONLY) != 0;
        if (errno != ENOENT || folder == folder.parent_path()) return false;
    }
    return false;
}

mavo::Status write_private(const fs::path& path, std::string_view bytes) { return write(path, bytes, WriteOptions{}); }

mavo::Status write_creating_parent_with_mode(const fs::path& path, std::string_view bytes, mode_t mode) {
    WriteOptions options;
    options.mode = mode;
    options.create_parents = true;
    return write(path, bytes, options);
}

}  // namespace atomic_file
