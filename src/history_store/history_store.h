#pragma once
// The owner's private watch history: one document in one file that only the owner can read,
// written back after every change and never shared.
//
// A store is in one of three states, fixed when it is opened:
//   persistent        path set, recovery not required: every change is written to the file;
//   memory only       no path, recovery not required: changes live until the program ends;
//   recovery pending  no path, recovery required: the file could not be read, so it is left
//                     alone and every change is refused until the owner mends it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history_store/owner_history_action.h"
#include "platform/actions/action_host.h"
#include "platform/base/result.h"
#include "platform/doc/document.h"
#include "platform/sys/fd.h"

namespace reko {

inline constexpr std::string_view k_history_log_target = "reko::history_store";
// The application's document identifier, carried by every action it dispatches.
inline constexpr std::string_view k_app_document_id = "dev.reko.docs";
inline constexpr std::string_view k_owner_history_source = "Reko owner-local history";

inline constexpr size_t k_history_size_limit = 4u << 20;
inline constexpr size_t k_history_compaction_threshold = 512u << 10;
inline constexpr size_t k_history_compaction_keep = 50;

class HistoryStore {
public:
    // Never fails; a file that cannot be read leaves the store recovery pending.
    static HistoryStore open(std::string_view owner_id);
    // The same for a file already located.
    static HistoryStore open_at(const std::filesystem::path& path);
    static HistoryStore in_memory();

    // Writes the document to the file (nothing to write when memory only), after taking in what
    // another window saved there meanwhile.
    mavo::Status save();

    // True when the action was applied and, for a persistent store, written. False leaves the
    // document as it was, apart from an action the registry refused.
    bool apply(mavo_actions::ActionHost& host, const OwnerHistoryAction& action);
    // Many actions with one write: those the registry refuses are left out; false (and the
    // document as it was) when the write fails. How many were applied goes to `applied`.
    bool apply_all(mavo_actions::ActionHost& host, const std::vector<OwnerHistoryAction>& actions, size_t& applied);

    // Replaces the document by the one saved in `bytes`; keeps the current one when they do not load.
    void restore_snapshot(std::string_view bytes);

    bool legacy_migrated() const;

    bool recovery_required() const { return recovery_required_; }
    // Advances whenever the document may have changed, so readers re-read only then.
    uint64_t revision() const { return revision_; }
    const mavo::doc::Document& doc() const { return doc_; }
    const std::optional<std::filesystem::path>& path() const { return path_; }

private:
    HistoryStore(mavo::doc::Document doc, std::optional<std::filesystem::path> path, bool recovery_required);
    mavo::Status compact();
    mavo::Result<mavo::sys::UniqueFd> lock_folder() const;
    mavo::Status merge_from_file();
    mavo::Status write_file();
    // Runs one action on the document; false when the registry refused it.
    bool dispatch(mavo_actions::ActionHost& host, const OwnerHistoryAction& action);

    mavo::doc::Document doc_;
    std::optional<std::filesystem::path> path_;
    bool recovery_required_ = false;
    uint64_t revision_ = 0;
};

// <data home>/mavo/reko/history/<BLAKE3 of the owner id>.automerge; nothing without a data home.
std::optional<std::filesystem::path> history_file_path(std::string_view owner_id);

}  // namespace reko
