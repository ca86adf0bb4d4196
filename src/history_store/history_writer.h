#pragma once
// The history's writer: a thread of the store's own that takes in what the window changed,
// merges what another window saved to the file meanwhile, compacts the document when it has
// grown, and writes the file durably. The window's frame never waits on a read of the file, on
// the folder's lock or on the flush to the disk.
//
// The writer holds a replica of the window's document. The window hands over only the changes
// the writer has not seen (and the actions that made them); the writer hands back only the
// changes the window has not seen: both costs follow the change, not the history's length.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history_store/compaction.h"
#include "history_store/history_file.h"
#include "history_store/history_index.h"
#include "history_store/owner_history_action.h"
#include "platform/base/result.h"
#include "platform/doc/document.h"

namespace reko {

// One hand-over from the window: the changes since the last one, and the actions that made them.
struct HistoryBatch {
    uint64_t id = 0;
    // Which compaction the changes build on; changes made on a document the writer has since
    // compacted away cannot be merged, so their actions are applied again instead.
    uint32_t epoch = 0;
    mavo::doc::Document changes;
    std::vector<OwnerHistoryAction> actions;
};

// A whole history for the window to take in place of its own, read and indexed on the writer's
// thread so that the window's frame pays for neither.
struct HistoryTakeover {
    mavo::doc::Document doc;
    HistoryIndex index;
    // The visible ids, newest first, as the index has them.
    std::vector<std::string> newest;

    // The document, indexed and listed here.
    static HistoryTakeover of(mavo::doc::Document doc);
};

// What the writer has to tell the window, taken all at once.
struct HistoryWriterNews {
    // The file has been read: the history it holds, or nothing when it could not be read (it is
    // then left alone, and the window refuses every change until the owner mends it).
    std::optional<std::optional<HistoryTakeover>> opened;
    // The document was compacted: the window takes this document in place of its own and
    // applies again the actions of the batches after `compacted_through`.
    std::optional<HistoryTakeover> compacted;
    uint64_t compacted_through = 0;
    uint32_t epoch = 0;
    // Changes another window saved to the file, to merge in this order (after `compacted`).
    std::vector<mavo::doc::Document> changes;
    // Why the history is not being saved now, when it is not.
    std::optional<std::string> problem;
};

class HistoryWriter {
public:
    // Starts the thread, which first reads the file and tells the window what it holds (news
    // `opened`); batches sent meanwhile wait for it.
    explicit HistoryWriter(std::filesystem::path path, HistoryFolderAccess access = {});
    // Writes what it was given (waiting a little while for a locked folder), then ends.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    void send(HistoryBatch batch);
    // What happened since the last call; nothing when nothing did.
    std::optional<HistoryWriterNews> take_news();
    // Called from the writer's thread whenever take_news has something new (at once, when it has).
    void on_news(std::function<void()> wake);
    // The last batch the writer has written, or failed to write.
    uint64_t settled_through() const;
    // Waits until every batch sent so far is settled; the error when the last write failed.
    mavo::Status settle();
    // Waits until the file has been read and the news `opened` posted.
    void wait_opened();

private:
    void run();
    // Reads and checks the file: the window's history and the bytes of the writer's replica, or
    // nothing when the file exists but cannot be read.
    std::optional<HistoryTakeover> open_file(std::string& bytes, std::optional<std::string>& problem);
    // Moves the batches sent meanwhile into the replica.
    void take_batches(std::unique_lock<std::mutex>& lock);
    void take_in(HistoryBatch& batch);
    // Writes the replica when it holds anything unwritten, waiting for a locked folder.
    mavo::Status persist(std::unique_lock<std::mutex>& lock);
    mavo::Status merge_file_and_write(std::optional<HistoryTakeover>& compacted);
    void post(std::optional<HistoryTakeover>& compacted, std::unique_lock<std::mutex>& lock);
    void set_problem(std::optional<std::string> problem, std::unique_lock<std::mutex>& lock);
    // Wakes the window with the lock let go meanwhile.
    void tell_window(std::unique_lock<std::mutex>& lock);

    const std::filesystem::path path_;
    const HistoryFolderAccess access_;

    // The writer's thread alone.
    mavo::doc::Document doc_;
    uint32_t epoch_ = 0;
    // Where the changes the window has not seen begin.
    size_t window_has_ = 0;
    // Changes taken in but not yet on disk.
    bool unwritten_ = false;
    uint64_t taken_through_ = 0;
    // The saved size past which the document is compacted.
    size_t compact_above_ = access_.compact_above;

    mutable std::mutex mutex_;
    std::condition_variable wake_writer_;
    std::condition_variable settled_;
    std::vector<HistoryBatch> inbox_;
    bool stopping_ = false;
    bool opened_ = false;
    std::condition_variable opened_cv_;
    uint64_t sent_through_ = 0;
    uint64_t settled_through_ = 0;
    std::optional<std::string> last_error_;
    std::optional<HistoryWriterNews> news_;
    std::optional<std::string> problem_;
    std::function<void()> wake_window_;

    std::thread thread_;
};

}  // namespace reko
