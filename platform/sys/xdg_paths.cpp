/*
 * Resolves the user's data, state and temporary directories. An environment variable is used only
 * when it holds an absolute path; otherwise the code falls back to a fixed path under the home
 * directory, or to /tmp.
 */
#include "platform/sys/xdg_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace xdg_paths {

namespace fs = std::filesystem;

std::optional<fs::path> env_dir(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    // An empty or relative value counts as unset.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> home_dir() {
    if (auto home = env_dir("HOME")) return home;
    // sysconf returns -1 when it has no hint; 16384 bytes is used then.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? size_t(hint) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A lookup error, including a buffer that is too small, and a missing entry both yield no home
    // directory.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::nullopt;
    if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
    return fs::path(found->pw_dir);
}

namespace {

// Returns nullopt only when the variable is unusable and no home directory can be found.
std::optional<fs::path> xdg_dir(std::string_view variable, const char* fallback_under_home) {
    if (auto dir = env_dir(variable)) return dir;
    if (auto home = home_dir()) return *home / fallback_under_home;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> data_local_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> state_dir() { return xdg_dir("XDG_STATE_HOME", ".local/state"); }

fs::path temp_dir() { return env_dir("TMPDIR").value_or(fs::path("/tmp")); }

}  // namespace xdg_paths
