#include "history_store/owner_id.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/base/blake3.h"
#include "platform/base/fnv.h"
#include "platform/base/hex.h"
#include "platform/base/text.h"
#include "platform/base/uuid.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/fd.h"
#include "platform/sys/xdg_paths.h"

namespace reko::history_store {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_prefix = "user:";
// An id is "user:" and at most 64 digits; a file far larger than that is not one of ours.
constexpr size_t k_owner_file_limit = 4096;

std::string fresh_id() {
    if (auto id = mavo::uuid::new_v4()) return std::string(k_prefix) + id->simple();
    // Without the kernel's random source, fall back to what still differs between calls.
    auto now = std::chrono::system_clock::now().time_since_epoch().count();
    auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    auto digest = mavo::blake3::Hasher().update(&now, sizeof now).update(&tick, sizeof tick).update(fmt::format("{}", ::getpid())).digest();
    return std::string(k_prefix) + mavo::to_hex(std::span(digest).first(16));
}

std::optional<std::string> read_owner_file(const fs::path& path) {
    mavo::sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto bytes = mavo::sys::read_up_to(fd.get(), k_owner_file_limit);
    if (!bytes || bytes->size() > k_owner_file_limit) return std::nullopt;
    return std::move(*bytes);
}

bool is_owner_id(const std::string& text) {
    return text.size() > k_prefix.size() && text.starts_with(k_prefix) && mavo::text::is_valid_utf8(text);
}

// A directory in the shared temporary directory that no other user can have planted or entered.
std::optional<fs::path> private_temp_dir(const fs::path& temp, uid_t uid) {
    fs::path dir = temp / fmt::format("mavo-{}", uid);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) return std::nullopt;
    return dir;
}

std::optional<std::string> env_text(const OwnerIdSources& sources, const char* name) {
    auto value = sources.env(name);
    if (!value || !mavo::text::is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace

OwnerIdSources system_owner_id_sources() {
    OwnerIdSources sources;
    sources.runtime_identity = [] { return runtime_identity::unix::load(); };
    sources.data_local_dir = xdg_paths::data_local_dir();
    sources.temp_dir = xdg_paths::temp_dir();
    sources.env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    sources.uid = ::geteuid();
    return sources;
}

std::optional<fs::path> owner_id_file_path(const OwnerIdSources& sources) {
    fs::path base;
    if (sources.data_local_dir) {
        base = *sources.data_local_dir;
    } else {
        auto dir = private_temp_dir(sources.temp_dir, sources.uid);
        if (!dir) return std::nullopt;
        base = *dir;
    }
    return base / "mavo" / "reko" / "history-owner";
}

std::string owner_id(const OwnerIdSources& sources) {
    if (auto identity = sources.runtime_identity()) {
        return std::string(k_prefix) + mavo::to_hex(identity->identifier);
    }

    const auto path = owner_id_file_path(sources);
    if (path) {
        if (auto stored = read_owner_file(*path); stored && is_owner_id(*stored)) return *stored;
    }

    std::string fresh = fresh_id();
    if (path && atomic_file::write_creating_parent_with_mode(*path, fresh, 0600)) return fresh;

    std::string user = env_text(sources, "USER").value_or(env_text(sources, "USERNAME").value_or(""));
    std::string host = env_text(sources, "HOSTNAME").value_or("");
    std::string joined = user + "@" + host;
    if (joined == "@") return fresh;
    return fmt::format("{}{:016x}", k_prefix, mavo::fnv1a_64(joined));
}

std::string owner_id() { return owner_id(system_owner_id_sources()); }

}  // namespace reko::history_store
