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

// Documents the writer compacted, which may exceed the file limit while the store is memory only.
constexpr mavo::doc::LoadLimits k_snapshot_limits{size_t(1) << 30, 16};
constexpr mavo::doc::LoadLimits k_file_limits{k_history_size_limit, 16};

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
HistoryStore::~HistoryStore() = default;

HistoryStore HistoryStore::in_memory() { return HistoryStore(Document(), std::nullopt, false); }

HistoryStore HistoryStore::open(std::string_view owner_id) {
    auto path = history_file_path(owner_id);
    if (!path) return in_memory();
    return open_at(*path);
}

HistoryStore HistoryStore::open_at(const fs::path& path, HistoryFolderAccess access) {
    if (auto folder = check_history_folder(path.parent_path()); !folder) {
        warn("owner history recovery required; refusing to overwrite existing store",
             {mavo::log::field("path", path.string()), mavo::log::field("error", folder.error())});
        return HistoryStore(Document(), std::nullopt, true);
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        int code = errno;
        if (code == ENOENT) {
            HistoryStore store(Document(), path, false);
            store.access_ = std::move(access);
            store.save_problem_ = read_only_reason(path);
            return store;
        }
        warn("could not inspect owner history store; persistence disabled",
             {mavo::log::field("path", path.string()), mavo::log::field("error", mavo::sys::error_text(code))});
        return HistoryStore(Document(), std::nullopt, true);
    }
    auto file = read_history_file(path);
    auto loaded = [&]() -> mavo::Result<Document> {
        if (!file) return mavo::err(file.error());
        return Document::load(file->bytes, k_file_limits);
    }();
    if (!loaded) {
        warn("owner history recovery required; refusing to overwrite existing store",
             {mavo::log::field("path", path.string()), mavo::log::field("error", loaded.error())});
        return HistoryStore(Document(), std::nullopt, true);
    }
    HistoryStore store(std::move(*loaded), path, false);
    store.access_ = std::move(access);
    // What a read-only disk holds is shown all the same; it only cannot be saved there.
    store.save_problem_ = file->read_only ? file->read_only : read_only_reason(path);
    store.opened_bytes_ = std::move(file->bytes);
    return store;
}

mavo::Status HistoryStore::save() {
    if (!path_) {
        if (recovery_required_) return mavo::err("owner history persistence is disabled pending recovery");
        return mavo::Ok{};
    }
    if (!writer_) return mavo::Ok{};
    mavo::Status settled = writer_->settle();
    take_writer_news();
    return settled;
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
    if (path_) hand_over(std::move(taken));
    return true;
}

void HistoryStore::changed() {
    index_.take_changes(doc_, indexed_);
    indexed_ = doc_.change_count();
    ++revision_;
}

void HistoryStore::hand_over(std::vector<OwnerHistoryAction> actions) {
    if (!writer_) {
        writer_ = std::make_unique<HistoryWriter>(*path_, std::exchange(opened_bytes_, {}), save_problem_, access_);
        if (wake_) writer_->on_news(wake_);
    }
    HistoryBatch batch{next_batch_++, epoch_, doc_.changes_since(writer_has_), actions};
    writer_has_ = doc_.change_count();
    unsettled_.emplace_back(batch.id, std::move(actions));
    writer_->send(std::move(batch));
}

bool HistoryStore::take_writer_news() {
    if (!writer_) return false;
    auto news = writer_->take_news();
    if (!news) return false;
    bool history_changed = false;
    if (news->compacted) {
        adopt_compacted(*news->compacted, news->compacted_through, news->epoch);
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

// The writer compacted the file: its document takes the place of this one, and what the window
// applied after the writer took its last batch is applied to it again.
void HistoryStore::adopt_compacted(const std::string& bytes, uint64_t through, uint32_t epoch) {
    auto loaded = Document::load(bytes, k_snapshot_limits);
    if (!loaded) {
        mavo::log::error(k_history_log_target, "could not take in the compacted history",
                         {mavo::log::field("error", loaded.error())});
        return;
    }
    doc_ = std::move(*loaded);
    epoch_ = epoch;
    writer_has_ = doc_.change_count();
    std::erase_if(unsettled_, [&](const auto& batch) { return batch.first <= through; });
    std::vector<OwnerHistoryAction> again;
    for (const auto& [id, actions] : unsettled_) {
        for (const OwnerHistoryAction& action : actions)
            if (action.apply_to_document(doc_)) again.push_back(action);
    }
    doc_.commit();
    index_.rebuild(doc_);
    indexed_ = doc_.change_count();
    ++revision_;
    if (!again.empty()) hand_over(std::move(again));
}

void HistoryStore::on_writer_news(std::function<void()> wake) {
    wake_ = std::move(wake);
    if (writer_) writer_->on_news(wake_);
}

bool HistoryStore::legacy_migrated() const { return legacy_migration_marked(doc_); }

}  // namespace reko
