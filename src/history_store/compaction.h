#pragma once
// Keeping the history document small: once its saved form passes a threshold it is rebuilt from
// the records that win, and the change history goes with the old document.

#include <cstddef>
#include <optional>

#include "platform/base/result.h"
#include "platform/doc/document.h"

namespace reko {

inline constexpr size_t k_history_compaction_threshold = 512u << 10;

// Every entry key with its winning record (shown, removed or hidden by a clear, so that the store
// still knows every video it has seen), one clear standing for all earlier ones, and the
// migration marker, in a new document. What goes are the records that lost, concurrent
// duplicates and the change history. Nothing to compact without an "owner_history" map.
mavo::Result<std::optional<mavo::doc::Document>> compacted_history(const mavo::doc::Document& doc);

// A history that is still large after compacting is mostly entries, which compacting cannot
// shrink: it is compacted again only once it has grown well past that size, not on every write.
inline size_t next_compaction_threshold(size_t compacted_bytes, size_t threshold = k_history_compaction_threshold) {
    return compacted_bytes > threshold / 2 ? compacted_bytes * 2 : threshold;
}

}  // namespace reko
