#include "history_store/history_store.h"

#include <vector>

#include <fmt/format.h>

#include "history_store/history_writer.h"
#include "platform/base/blake3.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/sys/xdg_paths.h"

namespace reko {

namespace {

namespace fs = std::filesystem;
using mavo::doc::Document;

void warn(std::string_view message, std::vector<mavo::log::Field> fields) {
    mavo::log::warn(k_history_log_target, message, std::move(fields));
}

}  // namespace

std::optional<fs::path> history_file_path(std::string_view owner_id) {
    auto data = xdg_paths::data_local_dir();
    if (!data) return std::nullopt;
    return *data / "mavo" / "reko" / "history" / fmt::format("{}.automerge", mavo::blake3::hash_hex(owner_id));
}

namespace {

// Past this many changes the registry's stand-in document starts afresh.
constexpr size_t k_scratch_changes = 256;
// How many actions may wait for the writer.
constexpr size_t k_unsettled_kept = 2048;

}  // namespace

HistoryStore::HistoryStore(std::optional<fs::path> path, bool recovery_required)
    : path_(std::move(path)), recovery_required_(recovery_required) {}

HistoryStore::HistoryStore(HistoryStore&&) noexcept = default;
HistoryStore& HistoryStore::operator=(HistoryStore&&) noexcept = default;

HistoryStore::~HistoryStore() {
    // What was applied while the file was read still goes to it.
    if (opening_ && path_ && !applied_while_opening_.empty()) finish_opening();
}

HistoryStore HistoryStore::in_memory() { return HistoryStore(std::nullopt, false); }

HistoryStore HistoryStore::open(std::string_view owner_id) {
    auto path = history_file_path(owner_id);
    if (!path) return in_memory();
    return opening_at(*path);
}

HistoryStore HistoryStore::opening_at(const fs::path& path, HistoryFolderAccess access) {
    HistoryStore store(path, false);
    store.opening_ = true;
    store.access_ = std::move(access);
    return store;
}

void HistoryStore::begin_reading() {
    if (!opening_ || writer_ || !path_) return;
    writer_ = std::make_unique<HistoryWriter>(*path_, access_);
    if (wake_) writer_->on_news(wake_);
}

HistoryStore HistoryStore::open_at(const fs::path& path, HistoryFolderAccess access) {
    HistoryStore store = opening_at(path, std::move(access));
    store.finish_opening();
    return store;
}

void HistoryStore::finish_opening() {
    if (!opening_) return;
    begin_reading();
    writer_->wait_opened();
    take_writer_news();
}

mavo::Status HistoryStore::save() {
    finish_opening();
    if (!path_) {
        if (recovery_required_) return mavo::err("owner history persistence is disabled pending recovery");
        return mavo::Ok{};
    }
    if (!writer_) return mavo::Ok{};
    mavo::Status settled = writer_->settle();
    take_writer_news();
    return settled;
}

mavo::Status HistoryStore::finish_writing() {
    if (opening_ && path_ && !applied_while_opening_.empty()) finish_opening();
    if (!writer_) return mavo::Ok{};
    return writer_->settle();
}

bool HistoryStore::dispatch(mavo_actions::ActionHost& host, const OwnerHistoryAction& action) {
    if (scratch_.change_count() >= k_scratch_changes) scratch_ = Document();
    OwnerHistoryTypedAction typed(action);
    auto dispatched = host.dispatch_with_context(
        scratch_, typed,
        mavo_actions::action_context(action.to_json_value(), std::string(k_owner_history_source),
                                     std::string(k_app_document_id)));
    if (!dispatched) {
        warn("refused owner-local Reko history action", {mavo::log::field("error", dispatched.error().debug())});
        return false;
    }
    return true;
}

bool HistoryStore::apply(mavo_actions::ActionHost& host, const OwnerHistoryAction& action) {
    size_t applied = 0;
    return apply_all(host, {action}, applied) && applied == 1;
}

bool HistoryStore::apply_all(mavo_actions::ActionHost& host, const std::vector<OwnerHistoryAction>& actions,
                             size_t& applied) {
    applied = 0;
    // The file could not be read: nothing may change until the owner mends it, or a later save
    // would overwrite it with a history that lacks everything in it.
    if (recovery_required_) {
        warn("could not persist owner-local Reko history",
             {mavo::log::field("error", "owner history persistence is disabled pending recovery")});
        return false;
    }
    std::vector<OwnerHistoryAction> taken;
    for (const OwnerHistoryAction& action : actions) {
        if (!dispatch(host, action)) continue;
        ++applied;
        index_.apply(action);
        taken.push_back(action);
    }
    if (applied == 0) return true;
    ++revision_;
    if (opening_)
        applied_while_opening_.insert(applied_while_opening_.end(), taken.begin(), taken.end());
    else if (path_)
        hand_over(std::move(taken));
    return true;
}

size_t HistoryStore::room() const {
    if (!writer_ || opening_) return k_unsettled_kept;
    return unsettled_actions_ >= k_unsettled_kept ? 0 : k_unsettled_kept - unsettled_actions_;
}

void HistoryStore::hand_over(std::vector<OwnerHistoryAction> actions) {
    if (!writer_) return;
    HistoryBatch batch{next_batch_++, actions};
    unsettled_actions_ += actions.size();
    unsettled_.emplace_back(batch.id, std::move(actions));
    // A full store waits for the writer: it says when it has caught up.
    if (unsettled_actions_ >= k_unsettled_kept) writer_->wake_when_settled();
    writer_->send(std::move(batch));
}

bool HistoryStore::take_writer_news() {
    begin_reading();
    if (!writer_) return false;
    const uint64_t settled = writer_->settled_through();
    auto news = writer_->take_news();
    bool history_changed = false;
    bool problem_changed = false;
    if (news) {
        if (news->opened) {
            adopt_opened(std::move(*news->opened));
            // The file could not be read: its writer has nothing to do.
            if (!writer_) return true;
            history_changed = true;
        }
        if (news->replaced || !news->records.empty() || news->latest_clear > index_.state().latest_clear ||
            news->legacy_migrated > index_.legacy_migrated() || !news->dropped.empty()) {
            take_learned(*news);
            history_changed = true;
        }
        problem_changed = news->problem != save_problem_;
        save_problem_ = std::move(news->problem);
    }
    std::erase_if(unsettled_, [&](const auto& batch) {
        if (batch.first > settled) return false;
        unsettled_actions_ -= batch.second.size();
        return true;
    });
    if (history_changed) ++revision_;
    return history_changed || problem_changed;
}

// The file has been read. Unreadable, it is left alone and so is everything applied meanwhile: the
// history cannot change until the owner mends the file.
void HistoryStore::adopt_opened(std::optional<HistoryTakeover> history) {
    opening_ = false;
    std::vector<OwnerHistoryAction> again = std::exchange(applied_while_opening_, {});
    if (!history) {
        path_.reset();
        recovery_required_ = true;
        writer_.reset();
        index_ = HistoryIndex();
        newest_listed_.reset();
        return;
    }
    take_over(std::move(*history), again);
    if (!again.empty()) hand_over(std::move(again));
}

void HistoryStore::take_over(HistoryTakeover history, const std::vector<OwnerHistoryAction>& again) {
    free_behind(std::exchange(index_, std::move(history.index)));
    // The list made with the history is its read: what changes now is told as changes to it.
    newest_listed_ = std::move(history.newest);
    (void)index_.take_changes_since_last_read();
    for (const OwnerHistoryAction& action : again) index_.apply(action);
}

// What the writer learned goes in as it stands after the batches it had taken; what the window
// applied after those goes on it again.
void HistoryStore::take_learned(HistoryWriterNews& news) {
    if (news.replaced) {
        std::vector<OwnerHistoryAction> none;
        take_over(std::move(*news.replaced), none);
    }
    for (const auto& [id, record] : news.records) index_.take_record(id, record);
    index_.take_dropped(news.dropped);
    index_.raise_clear(news.latest_clear);
    if (news.legacy_migrated && !index_.legacy_migrated()) index_.apply(OwnerHistoryAction::LegacyMigrationComplete{});
    apply_unsettled_after(news.through);
}

void HistoryStore::apply_unsettled_after(uint64_t through) {
    for (const auto& [id, actions] : unsettled_)
        if (id > through)
            for (const OwnerHistoryAction& action : actions) index_.apply(action);
}

void HistoryStore::on_writer_news(std::function<void()> wake) {
    wake_ = std::move(wake);
    if (writer_) writer_->on_news(wake_);
}

}  // namespace reko
