#pragma once
// The devices this one knows, kept in a small private JSON file that the device-sync worker reads
// once at its start and rewrites after every change. Reading is bounded and refuses a file that
// someone else could have planted or changed; a file that fails to load is never written over.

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

// A missing file is an empty list.
SyncResult<std::vector<PeerRecord>> load(const std::filesystem::path& path);

// Pretty JSON, two-space indentation, replaced atomically and private to the user.
SyncResult<void> write(const std::filesystem::path& path, const std::vector<PeerRecord>& peers);

// The file's text for a list; reading it back gives the same list.
std::string encode(const std::vector<PeerRecord>& peers);
SyncResult<std::vector<PeerRecord>> decode(std::string_view bytes);

}  // namespace reko::peer_store
