#include "history_store/history_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "history_store/history_writer.h"
#include "history_store/readers.h"
#include "platform/base/blake3.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/sys/fd.h"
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

HistoryStore::HistoryStore(Document doc, std::optional<fs::path> path, bool recovery_required)
    : doc_(std::move(doc)), path_(std::move(path)), recovery_required_(recovery_required) {
    index_.rebuild(doc_);
    indexed_ = doc_.change_count();
    writer_has_ = doc_.change_count();
}

HistoryStore::HistoryStore(HistoryStore&&) noexcept = default;
HistoryStore& HistoryStore::operator=(HistoryStore&&) noexcept = default;

HistoryStore::~HistoryStore() {
    // What was applied while the file was read still goes to it.
    if (opening_ && path_ && !applied_while_opening_.empty()) finish_opening();
}

HistoryStore HistoryStore::in_memory() { return HistoryStore(Document(), std::nullopt, false); }

HistoryStore HistoryStore::open(std::string_view owner_id) {
    auto path = history_file_path(owner_id);
    if (!path) return in_memory();
    return opening_at(*path);
}

HistoryStore HistoryStore::opening_at(const fs::path& path, HistoryFolderAccess access) {
    HistoryStore store(Document(), path, false);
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
    OwnerHistoryTypedAction typed(action);
    auto dispatched = host.dispatch_with_context(
        doc_, typed,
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
        taken.push_back(action);
    }
    if (applied == 0) return true;
    doc_.commit();
    changed();
    if (opening_)
        applied_while_opening_.insert(applied_while_opening_.end(), taken.begin(), taken.end());
    else if (path_)
        hand_over(std::move(taken));
    return true;
}

void HistoryStore::changed() {
    index_.take_changes(doc_, indexed_);
    indexed_ = doc_.change_count();
    ++revision_;
}

void HistoryStore::hand_over(std::vector<OwnerHistoryAction> actions) {
    if (!writer_) return;
    HistoryBatch batch{next_batch_++, epoch_, doc_.changes_since(writer_has_), actions};
    writer_has_ = doc_.change_count();
    unsettled_.emplace_back(batch.id, std::move(actions));
    writer_->send(std::move(batch));
}

bool HistoryStore::take_writer_news() {
    begin_reading();
    if (!writer_) return false;
    auto news = writer_->take_news();
    if (!news) return false;
    bool history_changed = false;
    if (news->opened) {
        adopt_opened(std::move(*news->opened));
        // The file could not be read: its writer has nothing to do.
        if (!writer_) return true;
        history_changed = true;
    }
    if (news->compacted) {
        adopt_compacted(std::move(*news->compacted), news->compacted_through, news->epoch);
        history_changed = true;
    }
    for (Document& changes : news->changes) {
        const bool caught_up = writer_has_ == doc_.change_count();
        if (auto merged = doc_.merge(changes); !merged) {
            mavo::log::error(k_history_log_target, "could not take in the history saved by another window",
                             {mavo::log::field("error", merged.error())});
            continue;
        }
        // The writer holds these already.
        if (caught_up) writer_has_ = doc_.change_count();
        history_changed = true;
    }
    if (history_changed) changed();
    const uint64_t settled = writer_->settled_through();
    std::erase_if(unsettled_, [&](const auto& batch) { return batch.first <= settled; });
    const bool problem_changed = news->problem != save_problem_;
    save_problem_ = std::move(news->problem);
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
        doc_ = Document();
        index_.rebuild(doc_);
        newest_listed_.reset();
        indexed_ = doc_.change_count();
        ++revision_;
        return;
    }
    take_over(std::move(*history), again);
}

// The writer compacted the file: its document takes the place of this one, and what the window
// applied after the writer took its last batch is applied to it again.
void HistoryStore::adopt_compacted(HistoryTakeover history, uint64_t through, uint32_t epoch) {
    epoch_ = epoch;
    std::erase_if(unsettled_, [&](const auto& batch) { return batch.first <= through; });
    std::vector<OwnerHistoryAction> again;
    for (const auto& [id, actions] : unsettled_) again.insert(again.end(), actions.begin(), actions.end());
    take_over(std::move(history), again);
}

void HistoryStore::take_over(HistoryTakeover history, const std::vector<OwnerHistoryAction>& again) {
    doc_ = std::move(history.doc);
    index_ = std::move(history.index);
    // The list made with the index is its read: what changes now is told as changes to it.
    newest_listed_ = std::move(history.newest);
    (void)index_.take_changes_since_last_read();
    writer_has_ = doc_.change_count();
    indexed_ = doc_.change_count();
    std::vector<OwnerHistoryAction> applied;
    for (const OwnerHistoryAction& action : again)
        if (action.apply_to_document(doc_)) applied.push_back(action);
    doc_.commit();
    changed();
    if (!applied.empty()) hand_over(std::move(applied));
}

void HistoryStore::on_writer_news(std::function<void()> wake) {
    wake_ = std::move(wake);
    if (writer_) writer_->on_news(wake_);
}

bool HistoryStore::legacy_migrated() const { return legacy_migration_marked(doc_); }

}  // namespace reko
