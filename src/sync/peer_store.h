#pragma once
// The devices this one knows, kept in a small private JSON file that the device-sync worker reads
// once at its start and rewrites after every change. Reading is bounded and refuses a file that
// someone else could have planted or changed; a file that fails to load is never written over.
// A file the user restored with looser read permissions, or linked in from elsewhere, is still
// read: it holds public keys and addresses only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sync/device_sync.h"
#include "sync/sync_error.h"

namespace reko::peer_store {

inline constexpr size_t k_max_file_bytes = 1024 * 1024;
inline constexpr size_t k_max_records = 64;
inline constexpr size_t k_max_text_bytes = 256;
inline constexpr size_t k_max_addresses = 8;
inline constexpr size_t k_max_address_bytes = 255;

// "<state dir>/mavo-reko/grayjay-peers.json"; the state dir is $XDG_STATE_HOME when set.
SyncResult<std::filesystem::path> locate();

// Where the list is read from and written to.
struct Location {
    std::filesystem::path path;    // where the program looks for it
    std::filesystem::path target;  // where writes go: the file a link at `path` leads to, else `path`
};

struct Loaded {
    std::vector<PeerRecord> peers;
    Location location;
    // Set when the file was loaded although others may read it or it is reached through a link:
    // it holds only public keys and addresses, and the next write makes it private (0600).
    bool made_private_at_next_write = false;
};

// A missing file is an empty list. A file of another user, or one that others could change, is
// refused with a text that names it and says what to do.
SyncResult<Loaded> open(const std::filesystem::path& path);
// The list alone, as `open` reads it.
SyncResult<std::vector<PeerRecord>> load(const std::filesystem::path& path);

// Pretty JSON, two-space indentation, replaced atomically and private to the user.
SyncResult<void> write(const std::filesystem::path& path, const std::vector<PeerRecord>& peers);

// The file's text for a list; reading it back gives the same list.
std::string encode(const std::vector<PeerRecord>& peers);
SyncResult<std::vector<PeerRecord>> decode(std::string_view bytes);

}  // namespace reko::peer_store
