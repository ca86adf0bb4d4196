#pragma once
// Keeping the history document small: once its saved form passes a threshold it is rebuilt from
// what is visible, and the change history goes with the old document.

#include <cstddef>
#include <optional>

#include "platform/base/result.h"
#include "platform/doc/document.h"

namespace reko {

inline constexpr size_t k_history_compaction_threshold = 512u << 10;
inline constexpr size_t k_history_compaction_keep = 50;

// The newest visible entries, one clear standing for all earlier ones, and the migration marker,
// in a new document. Nothing to compact without an "owner_history" map.
mavo::Result<std::optional<mavo::doc::Document>> compacted_history(const mavo::doc::Document& doc);

}  // namespace reko
