/*
 * Reads and writes the peer list file. `open` first vets the file itself (type, size, owner, write
 * permissions, link), then reads at most k_max_file_bytes and passes the bytes to `decode`.
 * `decode` parses the JSON, reads each record field by field, and only then checks the version and
 * the structural bounds. `encode` writes the same field names that `decode` reads. `write`
 * replaces the file atomically with mode 0600. Any malformed field fails the whole load, so a
 * partly readable file is never taken as a shorter list.
 */
#include "sync/peer_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/fd.h"
#include "platform/sys/xdg_paths.h"

namespace reko::peer_store {

namespace {

using mavo::json::Json;

// The folder and file name under the state directory, joined by locate.
constexpr const char* k_dir_name = "mavo-reko";
constexpr const char* k_file_name = "grayjay-peers.json";
// The only version decode accepts, and the one encode always writes.
constexpr uint32_t k_version = 1;

// Wraps a detail text as the peer-store kind of SyncError, which every public function here
// returns on failure.
mavo::Err<SyncError> store_error(std::string detail) { return mavo::err(SyncError::peer_store(std::move(detail))); }

// An absent optional is written as JSON null, which read_optional reads back as empty.
Json optional_i64(const std::optional<int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

Json descriptor_json(const PeerDescriptor& d) {
    Json out = Json::object();
    out["public_key"] = d.public_key;
    out["addresses"] = d.addresses;
    out["port"] = d.port;
    return out;
}

Json record_json(const PeerRecord& r) {
    Json out = Json::object();
    out["id"] = r.id;
    out["name"] = r.name;
    out["descriptor"] = descriptor_json(r.descriptor);
    out["approved_at"] = r.approved_at;
    out["pending_approval"] = r.pending_approval;
    out["revoked_at"] = optional_i64(r.revoked_at);
    out["last_sync_at"] = optional_i64(r.last_sync_at);
    out["last_error"] = r.last_error ? Json(*r.last_error) : Json(nullptr);
    return out;
}

// Field readers: a missing or mistyped required field makes the whole file unreadable.
mavo::Result<const Json*> required(const Json& object, std::string_view key) {
    const Json* value = mavo::json::find(object, key);
    if (!value) return mavo::err(fmt::format("missing field `{}`", key));
    return value;
}

// Reads a required field with `read`, a function from Json to a Result. `out` is assigned only
// when the field is present and reads without error.
template <class T, class Read>
mavo::Status read_field(const Json& object, std::string_view key, T& out, Read read) {
    auto value = required(object, key);
    if (!value) return mavo::err(value.error());
    auto read_value = read(**value);
    if (!read_value) return mavo::err(read_value.error());
    out = std::move(*read_value);
    return {};
}

// A missing key and an explicit null both reset `out`, so a file may leave these fields out.
template <class T, class Read>
mavo::Status read_optional(const Json& object, std::string_view key, std::optional<T>& out, Read read) {
    const Json* value = mavo::json::find(object, key);
    if (!value || value->is_null()) {
        out.reset();
        return {};
    }
    auto read_value = read(*value);
    if (!read_value) return mavo::err(read_value.error());
    out = std::move(*read_value);
    return {};
}

// Narrows a JSON integer to 32 bits. For example, a port of 4294967296 is refused as not an i32
// rather than wrapped.
mavo::Result<int32_t> as_i32(const Json& value) {
    auto wide = mavo::json::as_i64(value);
    if (!wide) return mavo::err(wide.error());
    if (*wide < INT32_MIN || *wide > INT32_MAX) return mavo::err(mavo::json::invalid_type(value, "i32"));
    return int32_t(*wide);
}

// Every item must be a string; the first item that is not fails the whole sequence.
mavo::Result<std::vector<std::string>> as_strings(const Json& value) {
    if (!value.is_array()) return mavo::err(mavo::json::invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    for (const Json& item : value) {
        auto text = mavo::json::as_string(item);
        if (!text) return mavo::err(text.error());
        out.push_back(std::move(*text));
    }
    return out;
}

// Turns a failed Status into an early error return from the enclosing reader, copying its text. It
// is used by read_descriptor and read_record and undefined right after them.
#define REKO_TRY(expr)                                                                       \
    do {                                                                                     \
        if (auto status_ = (expr); !status_) return mavo::err(std::string(status_.error())); \
    } while (0)

mavo::Result<PeerDescriptor> read_descriptor(const Json& value) {
    if (!value.is_object()) return mavo::err(mavo::json::invalid_type(value, "struct PeerDescriptor"));
    PeerDescriptor d;
    REKO_TRY(read_field(value, "public_key", d.public_key, mavo::json::as_string));
    REKO_TRY(read_field(value, "addresses", d.addresses, as_strings));
    REKO_TRY(read_field(value, "port", d.port, as_i32));
    return d;
}

// The five required fields must all be present and well typed; revoked_at, last_sync_at and
// last_error may be null or absent.
mavo::Result<PeerRecord> read_record(const Json& value) {
    if (!value.is_object()) return mavo::err(mavo::json::invalid_type(value, "struct PeerRecord"));
    PeerRecord r;
    REKO_TRY(read_field(value, "id", r.id, mavo::json::as_string));
    REKO_TRY(read_field(value, "name", r.name, mavo::json::as_string));
    REKO_TRY(read_field(value, "descriptor", r.descriptor, read_descriptor));
    REKO_TRY(read_field(value, "approved_at", r.approved_at, mavo::json::as_i64));
    REKO_TRY(read_field(value, "pending_approval", r.pending_approval, mavo::json::as_bool));
    REKO_TRY(read_optional(value, "revoked_at", r.revoked_at, mavo::json::as_i64));
    REKO_TRY(read_optional(value, "last_sync_at", r.last_sync_at, mavo::json::as_i64));
    REKO_TRY(read_optional(value, "last_error", r.last_error, mavo::json::as_string));
    return r;
}

#undef REKO_TRY

// Applies the header's limits after parsing. There may be at most k_max_records entries. Each id,
// name and public key must fit in k_max_text_bytes, with at most k_max_addresses addresses. Each
// address must be non-empty and at most k_max_address_bytes.
bool within_bounds(const std::vector<PeerRecord>& peers) {
    if (peers.size() > k_max_records) return false;
    for (const PeerRecord& r : peers) {
        if (r.id.size() > k_max_text_bytes || r.name.size() > k_max_text_bytes ||
            r.descriptor.public_key.size() > k_max_text_bytes || r.descriptor.addresses.size() > k_max_addresses)
            return false;
        for (const std::string& address : r.descriptor.addresses)
            if (address.empty() || address.size() > k_max_address_bytes) return false;
    }
    return true;
}

}  // namespace

SyncResult<std::filesystem::path> locate() {
    std::optional<std::filesystem::path> state = xdg_paths::env_dir("XDG_STATE_HOME");
    if (!state) state = xdg_paths::state_dir();
    if (!state) return store_error("no private state directory is available");
    return *state / k_dir_name / k_file_name;
}

// Dumps with the replace error handler, so invalid UTF-8 in any text becomes U+FFFD instead of
// throwing.
std::string encode(const std::vector<PeerRecord>& peers) {
    Json file = Json::object();
    file["version"] = k_version;
    Json list = Json::array();
    for (const PeerRecord& r : peers) list.push_back(record_json(r));
    file["peers"] = std::move(list);
    return file.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// The version is compared only after every record has read without error, and the bounds are
// checked last.
SyncResult<std::vector<PeerRecord>> decode(std::string_view bytes) {
    auto parsed = mavo::json::parse(bytes);
    if (!parsed) return store_error(parsed.error());
    const Json& file = *parsed;
    if (!file.is_object()) return store_error(mavo::json::invalid_type(file, "struct PeerFile"));
    uint32_t version = 0;
    if (auto status = read_field(file, "version", version, mavo::json::as_u32); !status)
        return store_error(status.error());
    const Json* list = mavo::json::find(file, "peers");
    if (!list) return store_error("missing field `peers`");
    if (!list->is_array()) return store_error(mavo::json::invalid_type(*list, "a sequence"));
    std::vector<PeerRecord> peers;
    for (const Json& item : *list) {
        auto record = read_record(item);
        if (!record) return store_error(record.error());
        peers.push_back(std::move(*record));
    }
    if (version != k_version) return store_error("unsupported peer store version");
    if (!within_bounds(peers)) return store_error("peer store exceeds its structural bounds");
    return peers;
}

SyncResult<Loaded> open(const std::filesystem::path& path) {
    // The file decides which devices receive the user's subscriptions, so it must be the user's
    // own and changeable by nobody else. O_NONBLOCK keeps a planted FIFO from hanging the worker;
    // fstat refuses it.
    Loaded loaded;
    // Both paths start as `path`; target changes only when `path` is a symbolic link.
    loaded.location = Location{path, path};
    std::error_code error;
    // Checked on the link itself, not its target. On an error, is_symlink gives false and `linked`
    // stays false.
    const bool linked = std::filesystem::is_symlink(path, error);
    mavo::sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        // No file yet means no peers: `loaded` is returned with an empty list and the default
        // location.
        if (errno == ENOENT) return loaded;
        return store_error(mavo::sys::error_text(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return store_error(mavo::sys::error_text(errno));
    // The size reported by fstat is checked first, so an oversized file is refused before any byte
    // is read.
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || size_t(st.st_size) > k_max_file_bytes)
        return store_error("invalid peer store");
    // Compared with the effective uid, the identity the process acts as.
    if (st.st_uid != ::geteuid())
        return store_error(fmt::format("{} belongs to another user. Move it aside, then reopen Reko.", path.string()));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return store_error(
            fmt::format("{} can be changed by other users. Make it private (chmod 600 {}), then reopen Reko.",
                        path.string(), path.string()));
    // canonical resolves every link in the chain, so `target` names the final regular file.
    if (linked) {
        // Writes replace the file the link leads to, so the link itself stays in place.
        auto target = std::filesystem::canonical(path, error);
        if (error) return store_error(error.message());
        loaded.location.target = std::move(target);
    }
    // (st_mode & 077) != 0 means any permission bit for group or others is set. For example, 0644
    // sets the flag while 0600 does not.
    loaded.made_private_at_next_write = linked || (st.st_mode & 077) != 0;
    // Reads up to k_max_file_bytes, giving the fstat size as the expected length. The length
    // actually read is checked again below, whatever fstat reported.
    auto bytes = mavo::sys::read_up_to(fd.get(), k_max_file_bytes, size_t(st.st_size));
    if (!bytes) return store_error(bytes.error());
    if (bytes->size() > k_max_file_bytes) return store_error("invalid peer store");
    auto peers = decode(*bytes);
    if (!peers) return mavo::err(peers.error());
    loaded.peers = std::move(*peers);
    return loaded;
}

// Drops the location and the privacy flag, keeping only the list.
SyncResult<std::vector<PeerRecord>> load(const std::filesystem::path& path) {
    auto loaded = open(path);
    if (!loaded) return mavo::err(loaded.error());
    return std::move(loaded->peers);
}

SyncResult<void> write(const std::filesystem::path& path, const std::vector<PeerRecord>& peers) {
    // The first pairing on a new machine may come before anything else made our state folder.
    auto written =
        atomic_file::write(path, encode(peers), atomic_file::WriteOptions{.mode = 0600, .create_parents = true});
    if (!written) return store_error(written.error());
    return {};
}

}  // namespace reko::peer_store
