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
#include "platform/base/log.h"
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
    auto digest = mavo::blake3::Hasher()
                      .update(&now, sizeof now)
                      .update(&tick, sizeof tick)
                      .update(fmt::format("{}", ::getpid()))
                      .digest();
    return std::string(k_prefix) + mavo::to_hex(std::span(digest).first(16));
}

// What the owner-id file holds: the id, or what was found there instead. A missing file is
// neither: the first start has none.
struct StoredOwnerId {
    std::optional<std::string> id;
    std::optional<std::string> found;
};

bool is_owner_id(const std::string& text) {
    return text.size() > k_prefix.size() && text.starts_with(k_prefix) && mavo::text::is_valid_utf8(text);
}

StoredOwnerId read_owner_file(const fs::path& path) {
    mavo::sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ENOENT) return {};
        if (errno == ELOOP) return {std::nullopt, "a symbolic link"};
        return {std::nullopt, mavo::sys::error_text(errno)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {std::nullopt, mavo::sys::error_text(errno)};
    if (S_ISDIR(st.st_mode)) return {std::nullopt, "a directory"};
    if (!S_ISREG(st.st_mode)) return {std::nullopt, "not a regular file"};
    auto bytes = mavo::sys::read_up_to(fd.get(), k_owner_file_limit);
    if (!bytes) return {std::nullopt, bytes.error()};
    if (bytes->size() > k_owner_file_limit)
        return {std::nullopt, fmt::format("more than {} bytes", k_owner_file_limit)};
    if (!mavo::text::is_valid_utf8(*bytes)) return {std::nullopt, "text that is not valid UTF-8"};
    // An editor or `echo` ends the file with a line break; it names the same owner all the same.
    std::string id(mavo::text::trim(*bytes));
    if (!is_owner_id(id)) return {std::nullopt, "no id beginning \"user:\""};
    return {std::move(id), std::nullopt};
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
        StoredOwnerId stored = read_owner_file(*path);
        if (stored.id) return *stored.id;
        // The history kept under the old id is not lost, but no longer shown: the user needs the
        // file's name to get it back.
        if (stored.found)
            mavo::log::warn("reko::history_store", "history owner file holds no usable id; using a new owner id",
                            {mavo::log::field("path", path->string()), mavo::log::field("found", *stored.found)});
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
