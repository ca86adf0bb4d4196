#pragma once
// The history's writer: a thread of the store's own that reads the file, takes in what the window
// changed, merges what another window saved to the file meanwhile, keeps the file within its size
// limit and writes it durably. The window's frame never waits on a read of the file, on the
// folder's lock or on the flush to the disk.
//
// The writer holds its own copy of the history as plain values. The window hands over the actions
// it applied; the writer tells back only what the window cannot know: what another window saved,
// what it let go to stay within the limit, and how saving goes. A failed save is tried again on its
// own, after a pause that grows with each failure, until one succeeds.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "history_store/history_file.h"
#include "history_store/history_index.h"
#include "history_store/history_records.h"
#include "history_store/owner_history_action.h"
#include "platform/base/result.h"

namespace reko {

// One hand-over from the window: the actions it applied since the last one.
struct HistoryBatch {
    uint64_t id = 0;
    std::vector<OwnerHistoryAction> actions;
};

// A whole history for the window in place of its own, listed on the writer's thread so that the
// window's frame pays for neither.
struct HistoryTakeover {
    // Counted on the writer's thread, so that taking it over costs the window nothing.
    HistoryIndex index;
    // The shown ids, newest first.
    std::vector<std::string> newest;

    static HistoryTakeover of(HistoryState state);
};

// What the writer has to tell the window, taken all at once.
struct HistoryWriterNews {
    // The file has been read: the history it holds, or nothing when it could not be read (it is
    // then left alone, and the window refuses every change until the owner mends it).
    std::optional<std::optional<HistoryTakeover>> opened;
    // The writer's history in place of the window's, where much changed at once.
    std::optional<HistoryTakeover> replaced;
    // After `replaced`, in order: records another window saved, and the videos let go to keep the
    // file within its limit (no record).
    std::vector<std::pair<std::string, std::optional<HistoryEntryRecord>>> records;
    std::vector<uint64_t> dropped;
    uint64_t latest_clear = 0;
    bool legacy_migrated = false;
    // The last batch what is told includes: the window applies its later ones again on top.
    uint64_t through = 0;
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
    // Frees what the window has done with on this thread: a large block freed on the window's
    // thread can hold up its frame.
    void free_behind(std::shared_ptr<void> garbage);
    // What happened since the last call; nothing when nothing did.
    std::optional<HistoryWriterNews> take_news();
    // Called from the writer's thread whenever take_news has something new (at once, when it has),
    // and once the batches sent so far are settled after wake_when_settled().
    void on_news(std::function<void()> wake);
    void wake_when_settled();
    // The last batch the writer has written, or failed to write.
    uint64_t settled_through() const;
    // Waits until every batch sent so far is settled; the error when the last write failed.
    mavo::Status settle();
    // Waits until the file has been read and the news `opened` posted.
    void wait_opened();

private:
    // What one write learned that the window does not know.
    struct Learned {
        std::vector<std::string> merged;
        std::vector<std::string> let_go;
        std::vector<uint64_t> dropped;
        bool other = false;  // a clear, the migration marker
        bool empty() const { return merged.empty() && let_go.empty() && dropped.empty() && !other; }
    };

    void run();
    // Reads and checks the file: the window's history, or nothing when the file exists but cannot
    // be read.
    std::optional<HistoryTakeover> open_file(std::optional<std::string>& problem);
    // Moves the batches sent meanwhile into the history.
    void take_batches(std::unique_lock<std::mutex>& lock);
    // Writes the history when it holds anything unwritten, waiting for a locked folder.
    mavo::Status persist(std::unique_lock<std::mutex>& lock);
    mavo::Status merge_file_and_write(Learned& learned);
    void merge(HistoryState theirs, Learned& learned);
    void post(Learned& learned, std::unique_lock<std::mutex>& lock);
    void set_problem(std::optional<std::string> problem, std::unique_lock<std::mutex>& lock);
    // After a failed save, when to try again; nothing after one that worked.
    void schedule_retry(bool failed);
    // Wakes the window with the lock let go meanwhile.
    void tell_window(std::unique_lock<std::mutex>& lock);

    const std::filesystem::path path_;
    const HistoryFolderAccess access_;

    // The writer's thread alone.
    HistoryState state_;
    // The file as last read or written: one with another stamp was written by someone else.
    std::optional<HistoryFileStamp> seen_;
    // Changes taken in but not yet on disk.
    bool unwritten_ = false;
    uint64_t taken_through_ = 0;
    std::chrono::milliseconds retry_pause_{0};
    std::optional<std::chrono::steady_clock::time_point> retry_at_;

    mutable std::mutex mutex_;
    std::condition_variable wake_writer_;
    std::condition_variable settled_;
    std::vector<HistoryBatch> inbox_;
    std::vector<std::shared_ptr<void>> garbage_;
    bool stopping_ = false;
    bool opened_ = false;
    std::condition_variable opened_cv_;
    uint64_t sent_through_ = 0;
    uint64_t settled_through_ = 0;
    bool wake_when_settled_ = false;
    std::optional<std::string> last_error_;
    std::optional<HistoryWriterNews> news_;
    std::optional<std::string> problem_;
    std::function<void()> wake_window_;

    std::thread thread_;
};

}  // namespace reko
