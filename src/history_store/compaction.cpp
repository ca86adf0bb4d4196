#include "history_store/compaction.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "history_store/owner_history_action.h"
#include "history_store/readers.h"

namespace reko {

mavo::Result<std::optional<mavo::doc::Document>> compacted_history(const mavo::doc::Document& doc) {
    auto owner_history = child_map(doc, mavo::doc::ROOT, "owner_history");
    if (!owner_history) return std::optional<mavo::doc::Document>();
    const bool migrated = legacy_migration_marked(doc);
    const uint64_t cleared = latest_clear(doc, child_map(doc, *owner_history, "clears"));
    std::vector<VisibleEntry> kept = visible_history(doc).value_or(std::vector<VisibleEntry>{});
    std::sort(kept.begin(), kept.end(), [](const VisibleEntry& a, const VisibleEntry& b) {
        if (a.watched_at_ms != b.watched_at_ms) return a.watched_at_ms > b.watched_at_ms;
        return a.video_id < b.video_id;
    });
    if (kept.size() > k_history_compaction_keep) kept.resize(k_history_compaction_keep);

    mavo::doc::Document out;
    auto apply = [&](const OwnerHistoryAction& action) -> mavo::Status {
        auto applied = action.apply_to_document(out);
        if (!applied) return mavo::err(applied.error().debug());
        return mavo::Ok{};
    };
    for (auto& entry : kept) {
        if (auto st = apply(OwnerHistoryAction::SetEntry{entry.video_id, entry.watched_at_ms, true, entry.mutation_id});
            !st)
            return mavo::err(st.error());
    }
    if (cleared != 0) {
        if (auto st = apply(OwnerHistoryAction::Clear{cleared, fmt::format("compacted-clear:{}", cleared)}); !st)
            return mavo::err(st.error());
    }
    if (migrated) {
        if (auto st = apply(OwnerHistoryAction::LegacyMigrationComplete{}); !st) return mavo::err(st.error());
    }
    out.commit();
    return std::optional<mavo::doc::Document>(std::move(out));
}

}  // namespace reko
