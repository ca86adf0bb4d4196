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
// merges it with what another window saved and flushes it to the disk behind it, letting the
// oldest watches go when the file would pass its size limit. What could not be saved stays in
// memory, shows in save_problem(), and is saved by a later try.
//
// The window holds the history as plain values (HistoryIndex), never as a document: the history
// document is the file's form alone.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // the history as it was: the registry refused the action, or recovery is pending. While the
    // store is opening, the action is applied again on the file's history once that is read.
    bool apply(mavo_actions::ActionHost& host, const OwnerHistoryAction& action);
    // Many actions with one write: those the registry refuses are left out. How many were
    // applied goes to `applied`; false only while recovery is pending.
    bool apply_all(mavo_actions::ActionHost& host, const std::vector<OwnerHistoryAction>& actions, size_t& applied);
    // Frees a large block the window has done with behind it, on the writer's thread (on this
    // one when there is none).
    template <class T>
    void free_behind(T garbage) {
        if (writer_) writer_->free_behind(std::make_shared<T>(std::move(garbage)));
    }
    // How many more actions the store takes before its writer has caught up: what devices send
    // waits for room, so that neither the memory it holds nor a frame that takes the writer's
    // news grows with a device's history.
    size_t room() const;

    // Takes in what the writer has learned since: the file's history once read, what another
    // window saved to the file, what was let go to stay within the size limit, whether saving
    // works. True when the history, opening(), recovery_required() or save_problem() may have
    // changed. Cheap when there is nothing (the writer reads and lists what it hands over); the
    // window calls it every frame.
    bool take_writer_news();
    // Called from the writer's thread when take_writer_news has something to take, and when the
    // store has room again after it had none.
    void on_writer_news(std::function<void()> wake);
    // Why changes are not reaching the disk now (a write failed, another program holds the
    // folder, the disk is read-only); nothing while they are.
    const std::optional<std::string>& save_problem() const { return save_problem_; }

    bool legacy_migrated() const { return index_.legacy_migrated(); }

    bool recovery_required() const { return recovery_required_; }
    // Advances whenever the history may have changed, so readers re-read only then.
    uint64_t revision() const { return revision_; }
    // The history, kept up to date change by change.
    const HistoryIndex& index() const { return index_; }
    HistoryIndex::Changes take_index_changes() { return index_.take_changes_since_last_read(); }
    // The visible ids, newest first, of the last whole history the writer handed over, listed on
    // its thread; once. What changed since comes from take_index_changes(), which then tells no
    // more than those changes.
    std::optional<std::vector<std::string>> take_newest_listed() { return std::exchange(newest_listed_, {}); }
    const std::optional<std::filesystem::path>& path() const { return path_; }

private:
    HistoryStore(std::optional<std::filesystem::path> path, bool recovery_required);
    // Runs one action through the registry; false when it refused it.
    bool dispatch(mavo_actions::ActionHost& host, const OwnerHistoryAction& action);
    // Hands the actions applied since the last hand-over to the writer.
    void hand_over(std::vector<OwnerHistoryAction> actions);
    void adopt_opened(std::optional<HistoryTakeover> history);
    // The history handed over takes the place of this one, and these actions go on it again.
    void take_over(HistoryTakeover history, const std::vector<OwnerHistoryAction>& again);
    void take_learned(HistoryWriterNews& news);
    // What the window applied after the writer's news was made, applied again on top of it.
    void apply_unsettled_after(uint64_t through);

    // The registry runs its actions on a document; this small one stands in for the history's,
    // which only the file holds, and starts afresh now and then.
    mavo::doc::Document scratch_;
    std::optional<std::filesystem::path> path_;
    bool recovery_required_ = false;
    uint64_t revision_ = 0;
    HistoryIndex index_;
    std::optional<std::vector<std::string>> newest_listed_;
    std::optional<std::string> save_problem_;

    bool opening_ = false;
    HistoryFolderAccess access_;
    // Applied while the file was being read, to apply again on its history.
    std::vector<OwnerHistoryAction> applied_while_opening_;
    std::unique_ptr<HistoryWriter> writer_;
    std::function<void()> wake_;
    uint64_t next_batch_ = 1;
    // Batches the writer has not settled yet, and how many actions they hold: what the writer
    // tells was made before it took them, so they are applied again on top of it.
    std::vector<std::pair<uint64_t, std::vector<OwnerHistoryAction>>> unsettled_;
    size_t unsettled_actions_ = 0;
};

// <data home>/mavo/reko/history/<BLAKE3 of the owner id>.automerge; nothing without a data home.
std::optional<std::filesystem::path> history_file_path(std::string_view owner_id);

}  // namespace reko
