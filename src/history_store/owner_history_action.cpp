/*
 * Turns history entry records into compact JSON and back, and applies each OwnerHistoryAction to
 * the document's "owner_history" map. SetEntry puts an encoded record under the video id in
 * "entries". Clear puts the clear time as decimal text under its clear id in "clears".
 * LegacyMigrationComplete puts a boolean marker. The readers parse these same shapes back.
 */
#include "history_store/owner_history_action.h"

#include "commands/tagged_json.h"
#include "library/doc_values.h"
#include "platform/base/json.h"

namespace reko {

namespace {

using mavo::doc::Document;
using mavo::doc::ObjId;
using mavo_actions::ActionError;

// Every failure of apply_to_document, from a map lookup or a put, is reported as this automerge
// kind of action error.
mavo::Err<ActionError> engine_error(const std::string& message) { return mavo::err(ActionError::automerge(message)); }

}  // namespace

// Pairs with the header's extern template, so to_value is instantiated here.
template mavo::json::Json tagged::Enumeration<OwnerHistoryAction>::to_value() const;

mavo::json::Json OwnerHistoryAction::to_json_value() const { return to_value(); }

mavo::json::Json OwnerHistoryTypedAction::to_json() const { return action_.to_json_value(); }

std::string encode_history_entry_record(const HistoryEntryRecord& record) {
    mavo::json::Json j = mavo::json::Json::object();
    j["present"] = record.present;
    j["watched_at_ms"] = record.watched_at_ms;
    j["mutation_id"] = tagged::encode(record.mutation_id);
    return mavo::json::write(j);
}

std::optional<HistoryEntryRecord> decode_history_entry_record(std::string_view text) {
    auto parsed = mavo::json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const mavo::json::Json* present = nullptr;
    const mavo::json::Json* watched = nullptr;
    const mavo::json::Json* mutation = nullptr;
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        // Each of the three known keys gets a slot. Finding a slot already filled means the key
        // appeared twice, and the whole text is then rejected.
        const mavo::json::Json** slot = it.key() == "present"         ? &present
                                        : it.key() == "watched_at_ms" ? &watched
                                        : it.key() == "mutation_id"   ? &mutation
                                                                      : nullptr;
        if (slot == nullptr) continue;
        if (*slot != nullptr) return std::nullopt;
        *slot = &it.value();
    }
    // All three keys are required. For example, {"present":true,"watched_at_ms":5} without
    // mutation_id decodes to nothing, and so does a watched_at_ms that is not an unsigned integer.
    if (present == nullptr || watched == nullptr || mutation == nullptr) return std::nullopt;
    auto p = mavo::json::as_bool(*present);
    auto w = mavo::json::as_u64(*watched);
    auto m = mavo::json::as_string(*mutation);
    if (!p || !w || !m) return std::nullopt;
    return HistoryEntryRecord{*p, *w, std::move(*m)};
}

mavo::Result<ObjId> owner_history_map(Document& doc) { return doc_map_entry(doc, mavo::doc::ROOT, "owner_history"); }

mavo::Result<ObjId> history_child_map(Document& doc, ObjId owner_history, std::string_view name) {
    return doc_map_entry(doc, owner_history, name);
}

mavo::Result<void, ActionError> OwnerHistoryAction::apply_to_document(Document& doc) const {
    auto owner_history = owner_history_map(doc);
    if (!owner_history) return engine_error(owner_history.error());
    // Each branch returns a plain Status, so lookup and put errors pass straight through. They are
    // converted to an action error once, below.
    mavo::Status written = std::visit(
        [&](const auto& m) -> mavo::Status {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, SetEntry>) {
                auto entries = history_child_map(doc, *owner_history, "entries");
                if (!entries) return mavo::err(entries.error());
                std::string record = encode_history_entry_record({m.present, m.watched_at_ms, m.mutation_id});
                return doc.put(*entries, m.video_id, std::move(record));
            } else if constexpr (std::is_same_v<M, Clear>) {
                auto clears = history_child_map(doc, *owner_history, "clears");
                if (!clears) return mavo::err(clears.error());
                // The clear time is kept as decimal text, and latest_clear reads it back with
                // parse_decimal_u64.
                return doc.put(*clears, m.clear_id, std::to_string(m.cleared_at_ms));
            } else {
                // The only remaining alternative is LegacyMigrationComplete. It stores a boolean
                // true, which is the only value legacy_migration_marked accepts.
                return doc.put(*owner_history, "legacy_shared_migration_v1", true);
            }
        },
        member);
    if (!written) return engine_error(written.error());
    return mavo::Ok{};
}

}  // namespace reko
