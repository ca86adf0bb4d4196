#include "history_store/history_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "history_store/compaction.h"
#include "history_store/history_file.h"
#include "history_store/history_store.h"
#include "platform/base/log.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/fd.h"

namespace reko {

namespace {

using mavo::doc::Document;

constexpr std::string_view k_log_target = "reko::history_store";
constexpr mavo::doc::LoadLimits k_file_limits{k_history_size_limit, 16};
// A compacted document, which may exceed the file limit before its size is checked.
constexpr mavo::doc::LoadLimits k_compacted_limits{size_t(1) << 30, 16};
// A save still waiting for the folder after this long is said to be waiting.
constexpr auto k_lock_patience = std::chrono::seconds(2);
// Once the window is gone, how much longer a locked folder is waited for before giving up.
constexpr auto k_lock_patience_at_exit = std::chrono::seconds(3);

void warn(std::string_view message, const std::string& error) {
    mavo::log::warn(k_log_target, message, {mavo::log::field("error", error)});
}

}  // namespace

HistoryTakeover HistoryTakeover::of(Document doc) {
    HistoryTakeover history{std::move(doc), {}, {}};
    history.index.rebuild(history.doc);
    history.newest = history.index.newest_ids();
    return history;
}

HistoryWriter::HistoryWriter(std::filesystem::path path, HistoryFolderAccess access)
    : path_(std::move(path)), access_(std::move(access)) {
    thread_ = std::thread([this] { run(); });
}

HistoryWriter::~HistoryWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_writer_.notify_all();
    thread_.join();
}

void HistoryWriter::send(HistoryBatch batch) {
    {
        std::lock_guard lock(mutex_);
        sent_through_ = batch.id;
        inbox_.push_back(std::move(batch));
    }
    wake_writer_.notify_one();
}

std::optional<HistoryWriterNews> HistoryWriter::take_news() {
    std::lock_guard lock(mutex_);
    if (!news_) return std::nullopt;
    news_->problem = problem_;
    return std::exchange(news_, std::nullopt);
}

void HistoryWriter::on_news(std::function<void()> wake) {
    bool waiting = false;
    {
        std::lock_guard lock(mutex_);
        wake_window_ = wake;
        waiting = news_.has_value();
    }
    // News posted before there was a window to wake is told now.
    if (waiting && wake) wake();
}

uint64_t HistoryWriter::settled_through() const {
    std::lock_guard lock(mutex_);
    return settled_through_;
}

void HistoryWriter::wait_opened() {
    std::unique_lock lock(mutex_);
    opened_cv_.wait(lock, [&] { return opened_; });
}

mavo::Status HistoryWriter::settle() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return settled_through_ >= sent_through_; });
    if (last_error_) return mavo::err(*last_error_);
    return mavo::Ok{};
}

// The file is read here, not on the window's thread: the window shows its first frame at once and
// the history fills in when this is done.
std::optional<HistoryTakeover> HistoryWriter::open_file(std::string& bytes, std::optional<std::string>& problem) {
    const auto refuse = [&](std::string_view message, const std::string& error) {
        mavo::log::warn(k_log_target, message,
                        {mavo::log::field("path", path_.string()), mavo::log::field("error", error)});
        return std::optional<HistoryTakeover>();
    };
    if (auto folder = check_history_folder(path_.parent_path()); !folder)
        return refuse("owner history recovery required; refusing to overwrite existing store", folder.error());
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) {
        const int code = errno;
        if (code != ENOENT)
            return refuse("could not inspect owner history store; persistence disabled", mavo::sys::error_text(code));
        problem = read_only_reason(path_);
        return HistoryTakeover::of(Document());
    }
    auto file = read_history_file(path_);
    if (!file) return refuse("owner history recovery required; refusing to overwrite existing store", file.error());
    auto loaded = Document::load(file->bytes, k_file_limits);
    if (!loaded) return refuse("owner history recovery required; refusing to overwrite existing store", loaded.error());
    // What a read-only disk holds is shown all the same; it only cannot be saved there.
    problem = file->read_only ? file->read_only : read_only_reason(path_);
    bytes = std::move(file->bytes);
    return HistoryTakeover::of(std::move(*loaded));
}

void HistoryWriter::run() {
    std::string bytes;
    std::optional<std::string> problem;
    std::optional<HistoryTakeover> history = open_file(bytes, problem);
    const bool readable = history.has_value();
    {
        std::unique_lock lock(mutex_);
        problem_ = std::move(problem);
        if (!news_) news_.emplace();
        news_->opened = std::move(history);
        opened_ = true;
        opened_cv_.notify_all();
        tell_window(lock);
    }
    // An unreadable file is left alone: the window takes no change for it.
    if (!readable) return;
    // The window's copy came from these bytes too: both replicas hold the same changes in the same order.
    if (!bytes.empty()) {
        auto loaded = Document::load(bytes, k_file_limits);
        if (loaded) doc_ = std::move(*loaded);
        std::string().swap(bytes);
    }
    window_has_ = doc_.change_count();

    std::unique_lock lock(mutex_);
    for (;;) {
        wake_writer_.wait(lock, [&] { return stopping_ || !inbox_.empty(); });
        if (inbox_.empty() && !unwritten_) break;
        take_batches(lock);
        const mavo::Status written = persist(lock);
        if (!written) warn("could not persist owner-local Reko history", written.error());
        settled_through_ = taken_through_;
        last_error_ = written ? std::nullopt : std::optional<std::string>(written.error());
        set_problem(last_error_, lock);
        settled_.notify_all();
        if (stopping_ && inbox_.empty()) break;
    }
}

void HistoryWriter::take_batches(std::unique_lock<std::mutex>& lock) {
    std::vector<HistoryBatch> batches = std::exchange(inbox_, {});
    if (batches.empty()) return;
    lock.unlock();
    for (HistoryBatch& batch : batches) take_in(batch);
    lock.lock();
    taken_through_ = batches.back().id;
}

void HistoryWriter::take_in(HistoryBatch& batch) {
    unwritten_ = true;
    if (batch.epoch == epoch_) {
        const size_t before = doc_.change_count();
        auto merged = doc_.merge(batch.changes);
        if (merged) {
            // The window has these already; what it lacks stays where it was.
            if (window_has_ == before) window_has_ = doc_.change_count();
            return;
        }
        warn("could not take in owner-local Reko history changes; applying their actions again", merged.error());
    }
    // Made on a document compacted away since: the same actions, on the document as it is now.
    for (const OwnerHistoryAction& action : batch.actions) {
        if (auto applied = action.apply_to_document(doc_); !applied) {
            warn("refused owner-local Reko history action", applied.error().debug());
        }
    }
    doc_.commit();
}

mavo::Status HistoryWriter::persist(std::unique_lock<std::mutex>& lock) {
    if (!unwritten_) return mavo::Ok{};
    const auto started = access_.now();
    std::optional<HistoryFolderAccess::Clock::time_point> give_up;
    for (;;) {
        lock.unlock();
        auto folder = access_.lock(path_.parent_path());
        std::optional<HistoryTakeover> compacted;
        mavo::Status written = mavo::Ok{};
        if (folder && *folder) written = merge_file_and_write(compacted);
        lock.lock();
        if (!folder) return mavo::err(folder.error());
        if (*folder) {
            post(compacted, lock);
            if (written) unwritten_ = false;
            return written;
        }

        // Another program holds the folder: try again shortly, taking in what the window sends
        // meanwhile, and say so when it lasts.
        const auto now = access_.now();
        if (stopping_) {
            if (!give_up) give_up = now + k_lock_patience_at_exit;
            if (now >= *give_up) return mavo::err("another program kept the history folder locked");
        }
        if (now - started >= k_lock_patience) set_problem(std::string(k_history_folder_locked), lock);
        wake_writer_.wait_for(lock, access_.retry, [&] { return stopping_ && !give_up; });
        take_batches(lock);
    }
}

// Another window on the same profile may have written the file since this one read it: its
// changes come in first, so that the file ends up holding both, and before compaction, which
// would otherwise bring them straight back with their whole history. A file that cannot be read
// now is not overwritten.
mavo::Status HistoryWriter::merge_file_and_write(std::optional<HistoryTakeover>& compacted) {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        auto bytes = read_history_file(path_);
        if (!bytes) return mavo::err(bytes.error());
        auto on_disk = Document::load(bytes->bytes, k_file_limits);
        if (!on_disk) return mavo::err(on_disk.error());
        if (auto merged = doc_.merge(*on_disk); !merged) return merged;
    } else if (errno != ENOENT) {
        return mavo::err(mavo::sys::error_text(errno));
    }

    std::string bytes = doc_.save();
    if (bytes.size() > compact_above_) {
        auto smaller = compacted_history(doc_);
        if (!smaller) {
            warn("could not compact owner-local Reko history", smaller.error());
            return mavo::err(smaller.error());
        }
        if (*smaller) {
            doc_ = std::move(**smaller);
            ++epoch_;
            window_has_ = doc_.change_count();
            bytes = doc_.save();
            compact_above_ = next_compaction_threshold(bytes.size(), access_.compact_above);
            // The window's copy, read from the saved bytes as the file would be, and indexed here.
            if (auto copy = Document::load(bytes, k_compacted_limits)) {
                compacted.emplace(HistoryTakeover::of(std::move(*copy)));
            } else {
                warn("could not hand the compacted history to the window", copy.error());
            }
        }
    }
    if (bytes.size() > k_history_size_limit) return mavo::err("history store exceeds its size limit");
    return atomic_file::write_creating_parent_with_mode(path_, bytes, 0600);
}

// Hands the window what it lacks: the compacted document, or the changes the file brought in.
void HistoryWriter::post(std::optional<HistoryTakeover>& compacted, std::unique_lock<std::mutex>& lock) {
    const bool news = compacted || doc_.change_count() > window_has_;
    if (!news) return;
    if (!news_) news_.emplace();
    if (compacted) {
        // It holds everything before: what was waiting for the window is in it.
        news_->compacted = std::move(compacted);
        news_->compacted_through = taken_through_;
        news_->epoch = epoch_;
        news_->changes.clear();
    } else {
        news_->changes.push_back(doc_.changes_since(window_has_));
        window_has_ = doc_.change_count();
    }
    tell_window(lock);
}

void HistoryWriter::set_problem(std::optional<std::string> problem, std::unique_lock<std::mutex>& lock) {
    if (problem == problem_) return;
    problem_ = std::move(problem);
    if (!news_) news_.emplace();
    tell_window(lock);
}

void HistoryWriter::tell_window(std::unique_lock<std::mutex>& lock) {
    std::function<void()> wake = wake_window_;
    if (!wake) return;
    lock.unlock();
    wake();
    lock.lock();
}

}  // namespace reko
