#include "history_store/history_writer.h"

#include <algorithm>
#include <utility>

#include "history_store/history_snapshot.h"
#include "platform/base/log.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/thread_priority.h"

namespace reko {

namespace {

constexpr std::string_view k_log_target = "reko::history_store";
// A save still waiting for the folder after this long is said to be waiting.
constexpr auto k_lock_patience = std::chrono::seconds(2);
// Once the window is gone, how much longer a locked folder is waited for before giving up.
constexpr auto k_lock_patience_at_exit = std::chrono::seconds(3);
// Past this many changed videos the window takes the writer's whole history instead.
constexpr size_t k_records_told = 2048;

}  // namespace

HistoryTakeover HistoryTakeover::of(HistoryState state) {
    std::vector<std::string> newest = state.newest_ids();
    return HistoryTakeover{HistoryIndex(std::move(state)), std::move(newest)};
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

void HistoryWriter::free_behind(std::shared_ptr<void> garbage) {
    {
        std::lock_guard lock(mutex_);
        garbage_.push_back(std::move(garbage));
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

void HistoryWriter::wake_when_settled() {
    std::lock_guard lock(mutex_);
    wake_when_settled_ = true;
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
std::optional<HistoryTakeover> HistoryWriter::open_file(std::optional<std::string>& problem) {
    const auto refuse = [&](std::string_view message, const std::string& error) {
        mavo::log::warn(k_log_target, message,
                        {mavo::log::field("path", path_.string()), mavo::log::field("error", error)});
        return std::optional<HistoryTakeover>();
    };
    if (auto folder = check_history_folder(path_.parent_path()); !folder)
        return refuse("owner history recovery required; refusing to overwrite existing store", folder.error());
    auto stamp = history_file_stamp(path_);
    if (!stamp) return refuse("could not inspect owner history store; persistence disabled", stamp.error());
    if (!*stamp) {
        problem = read_only_reason(path_);
        return HistoryTakeover::of(HistoryState{});
    }
    auto file = read_history_file(path_);
    if (!file) return refuse("owner history recovery required; refusing to overwrite existing store", file.error());
    auto read = read_history(file->bytes, {k_history_size_limit, 16});
    if (!read) return refuse("owner history recovery required; refusing to overwrite existing store", read.error());
    // What a read-only disk holds is shown all the same; it only cannot be saved there.
    problem = file->read_only ? file->read_only : read_only_reason(path_);
    seen_ = file->stamp;
    std::string().swap(file->bytes);
    state_ = std::move(*read);
    return HistoryTakeover::of(state_);
}

void HistoryWriter::run() {
    mavo::sys::work_behind_the_window();
    std::optional<std::string> problem;
    std::optional<HistoryTakeover> history = open_file(problem);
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

    std::unique_lock lock(mutex_);
    for (;;) {
        const auto due = [&] { return stopping_ || !inbox_.empty() || !garbage_.empty(); };
        if (retry_at_ && !stopping_)
            wake_writer_.wait_until(lock, *retry_at_, due);
        else
            wake_writer_.wait(lock, due);
        if (!garbage_.empty()) {
            std::vector<std::shared_ptr<void>> garbage = std::exchange(garbage_, {});
            lock.unlock();
            garbage.clear();
            lock.lock();
        }
        if (inbox_.empty() && !unwritten_) {
            if (stopping_) break;
            continue;
        }
        take_batches(lock);
        const mavo::Status written = persist(lock);
        schedule_retry(!written);
        if (!written) {
            std::vector<mavo::log::Field> fields{mavo::log::field("error", written.error())};
            if (!stopping_) fields.push_back(mavo::log::field("retry_in_ms", retry_pause_.count()));
            mavo::log::warn(k_log_target, "could not persist owner-local Reko history", std::move(fields));
        }
        settled_through_ = taken_through_;
        last_error_ = written ? std::nullopt : std::optional<std::string>(written.error());
        set_problem(last_error_, lock);
        settled_.notify_all();
        if (std::exchange(wake_when_settled_, false)) tell_window(lock);
        if (stopping_ && inbox_.empty()) break;
    }
}

void HistoryWriter::schedule_retry(bool failed) {
    if (!failed) {
        retry_pause_ = {};
        retry_at_.reset();
        return;
    }
    retry_pause_ =
        retry_pause_.count() == 0 ? access_.first_retry_pause : std::min(retry_pause_ * 2, access_.longest_retry_pause);
    retry_at_ = std::chrono::steady_clock::now() + retry_pause_;
}

void HistoryWriter::take_batches(std::unique_lock<std::mutex>& lock) {
    std::vector<HistoryBatch> batches = std::exchange(inbox_, {});
    if (batches.empty()) return;
    lock.unlock();
    for (const HistoryBatch& batch : batches)
        for (const OwnerHistoryAction& action : batch.actions) state_.apply(action);
    lock.lock();
    unwritten_ = true;
    taken_through_ = batches.back().id;
}

mavo::Status HistoryWriter::persist(std::unique_lock<std::mutex>& lock) {
    if (!unwritten_) return mavo::Ok{};
    const auto started = access_.now();
    std::optional<HistoryFolderAccess::Clock::time_point> give_up;
    for (;;) {
        lock.unlock();
        auto folder = access_.lock(path_.parent_path());
        Learned learned;
        mavo::Status written = mavo::Ok{};
        if (folder && *folder) written = merge_file_and_write(learned);
        lock.lock();
        if (!folder) return mavo::err(folder.error());
        if (*folder) {
            post(learned, lock);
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
// history comes in first, so that the file ends up holding both. A file that cannot be read now is
// not overwritten.
mavo::Status HistoryWriter::merge_file_and_write(Learned& learned) {
    auto stamp = history_file_stamp(path_);
    if (!stamp) return mavo::err(stamp.error());
    if (*stamp && *stamp != seen_) {
        auto file = read_history_file(path_);
        if (!file) return mavo::err(file.error());
        auto theirs = read_history(file->bytes, {k_history_size_limit, 16});
        if (!theirs) return mavo::err(theirs.error());
        merge(std::move(*theirs), learned);
    }

    auto bytes = write_history_within(state_, access_.size_limit, learned.let_go);
    for (const std::string& id : learned.let_go) learned.dropped.push_back(DroppedWatches::fingerprint(id));
    if (!bytes) return mavo::err(bytes.error());
    if (auto written = atomic_file::write_creating_parent_with_mode(path_, *bytes, 0600); !written) return written;
    // Under the folder's lock nobody else writes meanwhile: this stamp is the file just written.
    if (auto written_stamp = history_file_stamp(path_); written_stamp) seen_ = *written_stamp;
    return mavo::Ok{};
}

// Of two records of a video, the later watch stays; clears and let-go videos add up.
void HistoryWriter::merge(HistoryState theirs, Learned& learned) {
    theirs.records.for_each([&](std::string_view id, const HistoryRecords::Entry&) {
        auto record = theirs.records.record(id);
        auto mine = state_.records.record(id);
        if (mine && !wins_over(*record, *mine)) return;
        state_.records.put(id, *record);
        learned.merged.emplace_back(id);
    });
    state_.has_entries = state_.has_entries || theirs.has_entries;
    if (theirs.latest_clear > state_.latest_clear || (theirs.legacy_migrated && !state_.legacy_migrated))
        learned.other = true;
    state_.latest_clear = std::max(state_.latest_clear, theirs.latest_clear);
    state_.legacy_migrated = state_.legacy_migrated || theirs.legacy_migrated;
    const auto& fingerprints = theirs.dropped.fingerprints();
    state_.dropped.add(fingerprints);
    learned.dropped.insert(learned.dropped.end(), fingerprints.begin(), fingerprints.end());
}

// Hands the window what it cannot know: another window's records, what was let go.
void HistoryWriter::post(Learned& learned, std::unique_lock<std::mutex>& lock) {
    if (learned.empty()) return;
    if (!news_) news_.emplace();
    HistoryWriterNews& news = *news_;
    if (news.replaced || news.records.size() + learned.merged.size() + learned.let_go.size() > k_records_told) {
        news.replaced = HistoryTakeover::of(state_);
        news.records.clear();
        news.dropped.clear();
    } else {
        for (std::string& id : learned.merged) {
            auto record = state_.records.record(id);
            news.records.emplace_back(std::move(id), std::move(record));
        }
        for (std::string& id : learned.let_go) news.records.emplace_back(std::move(id), std::nullopt);
        news.dropped.insert(news.dropped.end(), learned.dropped.begin(), learned.dropped.end());
    }
    news.latest_clear = state_.latest_clear;
    news.legacy_migrated = state_.legacy_migrated;
    news.through = taken_through_;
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
