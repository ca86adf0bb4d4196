#pragma once
// The owner-local history's mutations and the record each history entry holds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "commands/tagged.h"
#include "platform/actions/action_error.h"
#include "platform/actions/typed_action.h"
#include "platform/base/result.h"
#include "platform/doc/document.h"

namespace reko {

inline constexpr std::string_view k_owner_history_action_kind = "reko.owner-history.action";

// One stored history entry; kept as compact JSON text under the video id.
struct HistoryEntryRecord {
    bool present = false;
    uint64_t watched_at_ms = 0;
    std::string mutation_id;
    bool operator==(const HistoryEntryRecord&) const = default;
};

std::string encode_history_entry_record(const HistoryEntryRecord& record);
// Unknown keys are ignored; a missing, repeated or mistyped key makes the text unreadable.
std::optional<HistoryEntryRecord> decode_history_entry_record(std::string_view text);

struct OwnerHistoryAction : tagged::Enumeration<OwnerHistoryAction> {
    struct SetEntry {
        static constexpr std::string_view k_name = "SetEntry";
        static constexpr std::array<std::string_view, 4> k_fields = {"video_id", "watched_at_ms", "present",
                                                                     "mutation_id"};
        static auto tie(auto& s) { return std::tie(s.video_id, s.watched_at_ms, s.present, s.mutation_id); }
        std::string video_id;
        uint64_t watched_at_ms = 0;
        bool present = false;
        std::string mutation_id;
        bool operator==(const SetEntry&) const = default;
    };
    struct Clear {
        static constexpr std::string_view k_name = "Clear";
        static constexpr std::array<std::string_view, 2> k_fields = {"cleared_at_ms", "clear_id"};
        static auto tie(auto& s) { return std::tie(s.cleared_at_ms, s.clear_id); }
        uint64_t cleared_at_ms = 0;
        std::string clear_id;
        bool operator==(const Clear&) const = default;
    };
    struct LegacyMigrationComplete {
        static constexpr std::string_view k_name = "LegacyMigrationComplete";
        static constexpr std::array<std::string_view, 0> k_fields = {};
        bool operator==(const LegacyMigrationComplete&) const = default;
    };

    using Member = std::variant<SetEntry, Clear, LegacyMigrationComplete>;

    template <tagged::AlternativeOf<Member> M>
    OwnerHistoryAction(M m) : member(std::move(m)) {}

    // The reducer: writes the action into the document's "owner_history" map. Entries and clears
    // are only ever added or replaced, never deleted.
    mavo::Result<void, mavo_actions::ActionError> apply_to_document(mavo::doc::Document& doc) const;

    mavo::json::Json to_json_value() const;

    bool operator==(const OwnerHistoryAction&) const = default;

    Member member;
};

// Made once, in the action's own source.
extern template mavo::json::Json tagged::Enumeration<OwnerHistoryAction>::to_value() const;

// The action as the registry's typed dispatch runs it.
class OwnerHistoryTypedAction final : public mavo_actions::TypedAction {
public:
    explicit OwnerHistoryTypedAction(const OwnerHistoryAction& action) : action_(action) {}

    std::string_view kind() const override { return k_owner_history_action_kind; }
    mavo::json::Json to_json() const override;
    std::string debug() const override { return action_.fmt(); }
    mavo::Result<void, mavo_actions::ActionError> apply(mavo::doc::Document& doc) const override {
        return action_.apply_to_document(doc);
    }
    bool marker() const override { return false; }

private:
    const OwnerHistoryAction& action_;
};

// The "owner_history" map under the root, put there when absent or of another type.
mavo::Result<mavo::doc::ObjId> owner_history_map(mavo::doc::Document& doc);

// The child map "entries" or "clears" of the "owner_history" map, put there when absent or of
// another type.
mavo::Result<mavo::doc::ObjId> history_child_map(mavo::doc::Document& doc, mavo::doc::ObjId owner_history,
                                                 std::string_view name);

}  // namespace reko
