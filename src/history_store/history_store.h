#pragma once
// The owner's private watch history: one document in one file that only the owner can read,
// written back after every change and never shared.
//
// A store is in one of three states, fixed when it is opened:
//   persistent        path set, recovery not required: every change is written to the file;
//   memory only       no path, recovery not required: changes live until the program ends;
//   recovery pending  no path, recovery required: the file could not be read, so it is left
//                     alone and every change is refused until the owner mends it.
//
// A persistent store reads and writes on a thread of its own. It opens at once, empty, and takes
// in the file's history once the writer has read it (opening()); which of the first two states
// it is in is known only then. A change is applied at once, the window goes on, and the writer
// merges, compacts and flushes it to the disk behind it. What could not be saved stays in memory
// and shows in save_problem().

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history_store/compaction.h"
#include "history_store/history_file.h"
#include "history_store/history_index.h"
#include "history_store/history_writer.h"
#include "history_store/owner_history_action.h"
#include "platform/actions/action_host.h"
#include "platform/base/result.h"
#include "platform/doc/document.h"

namespace reko {

inline constexpr std::string_view k_history_log_target = "reko::history_store";
// The application's document identifier, carried by every action it dispatches.
inline constexpr std::string_view k_app_document_id = "dev.reko.docs";
inline constexpr std::string_view k_owner_history_source = "Reko owner-local history";
// The save problem while another program holds the history's folder: the save waits and goes on.
inline constexpr std::string_view k_history_folder_locked = "another program holds the history folder's lock";

class HistoryStore {
public:
    // Never fails, and does not wait for the file: the store is opening() until its writer has
    // read it, which begin_reading() (or the first take_writer_news()) starts. A file that cannot
    // be read leaves the store recovery pending.
    static HistoryStore open(std::string_view owner_id);
    // The same for a file already located.
    static HistoryStore opening_at(const std::filesystem::path& path, HistoryFolderAccess access = {});
    // The same, waiting for the file to be read. Not for the window's frame.
    static HistoryStore open_at(const std::filesystem::path& path, HistoryFolderAccess access = {});
    static HistoryStore in_memory();

    HistoryStore(HistoryStore&&) noexcept;
    HistoryStore& operator=(HistoryStore&&) noexcept;
    // Waits for the writer to write what it was given.
    ~HistoryStore();

    // The file is still being read: the history shows only what was applied since the start.
    bool opening() const { return opening_; }
    // Starts reading the file on the writer's thread, when that has not begun.
    void begin_reading();
    bool reading() const { return writer_ != nullptr; }
    // Waits until the file has been read and takes it in. Not for the window's frame.
    void finish_opening();

    // Waits until every change applied so far is written (nothing to write when memory only);
    // the error when the last write failed. Not for the window's frame.
    mavo::Status save();
    // Waits until every change applied so far is written, as dropping the store does: a file still
    // being read is waited for only when changes wait to go into it. The error when the last
    // write failed. Not for the window's frame.
    mavo::Status finish_writing();

    // True when the action was applied; a persistent store then writes it behind. False leaves
    // the document as it was: the registry refused the action, or recovery is pending. While the
    // store is opening, the action is applied again on the file's history once that is read.
    bool apply(mavo_actions::ActionHost& host, const OwnerHistoryAction& action);
    // Many actions with one write: those the registry refuses are left out. How many were
    // applied goes to `applied`; false only while recovery is pending.
    bool apply_all(mavo_actions::ActionHost& host, const std::vector<OwnerHistoryAction>& actions, size_t& applied);

    // Takes in what the writer has learned since: the file's history once read, changes another
    // window saved to the file, the compacted document, whether saving works. True when the
    // history, opening(), recovery_required() or save_problem() may have changed. Cheap when
    // there is nothing (the writer reads and indexes what it hands over); the window calls it
    // every frame.
    bool take_writer_news();
    // Called from the writer's thread when take_writer_news has something to take.
    void on_writer_news(std::function<void()> wake);
    // Why changes are not reaching the disk now (a write failed, another program holds the
    // folder, the disk is read-only); nothing while they are.
    const std::optional<std::string>& save_problem() const { return save_problem_; }

    bool legacy_migrated() const;

    bool recovery_required() const { return recovery_required_; }
    // Advances whenever the document may have changed, so readers re-read only then.
    uint64_t revision() const { return revision_; }
    const mavo::doc::Document& doc() const { return doc_; }
    // The visible history, kept up to date change by change.
    const HistoryIndex& index() const { return index_; }
    HistoryIndex::Changes take_index_changes() { return index_.take_changes_since_last_read(); }
    // The visible ids, newest first, of the last whole history the writer handed over, listed on
    // its thread; once. What changed since comes from take_index_changes(), which then tells no
    // more than those changes.
    std::optional<std::vector<std::string>> take_newest_listed() { return std::exchange(newest_listed_, {}); }
    const std::optional<std::filesystem::path>& path() const { return path_; }

private:
    HistoryStore(mavo::doc::Document doc, std::optional<std::filesystem::path> path, bool recovery_required);
    // Runs one action on the document; false when the registry refused it.
    bool dispatch(mavo_actions::ActionHost& host, const OwnerHistoryAction& action);
    // Hands the changes since the last hand-over to the writer, started on first use.
    void hand_over(std::vector<OwnerHistoryAction> actions);
    void adopt_opened(std::optional<HistoryTakeover> history);
    void adopt_compacted(HistoryTakeover history, uint64_t through, uint32_t epoch);
    // The history handed over takes the place of this one, and these actions go on it again.
    void take_over(HistoryTakeover history, const std::vector<OwnerHistoryAction>& again);
    void changed();

    mavo::doc::Document doc_;
    std::optional<std::filesystem::path> path_;
    bool recovery_required_ = false;
    uint64_t revision_ = 0;
    HistoryIndex index_;
    size_t indexed_ = 0;
    std::optional<std::vector<std::string>> newest_listed_;
    std::optional<std::string> save_problem_;

    bool opening_ = false;
    HistoryFolderAccess access_;
    // Applied while the file was being read, to apply again on its history.
    std::vector<OwnerHistoryAction> applied_while_opening_;
    std::unique_ptr<HistoryWriter> writer_;
    std::function<void()> wake_;
    // Where the changes the writer has not seen begin, and which compaction they build on.
    size_t writer_has_ = 0;
    uint32_t epoch_ = 0;
    uint64_t next_batch_ = 1;
    // Batches the writer may still compact away before taking in: their actions are applied
    // again on the compacted document.
    std::vector<std::pair<uint64_t, std::vector<OwnerHistoryAction>>> unsettled_;
};

// <data home>/mavo/reko/history/<BLAKE3 of the owner id>.automerge; nothing without a data home.
std::optional<std::filesystem::path> history_file_path(std::string_view owner_id);

}  // namespace reko
