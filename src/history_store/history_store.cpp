#include "history_store/history_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "history_store/readers.h"
#include "platform/base/blake3.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/fd.h"
#include "platform/sys/xdg_paths.h"

namespace reko {

namespace {

namespace fs = std::filesystem;
using mavo::doc::Document;

// Our own saves, which may exceed the file limit while the store is memory only.
constexpr mavo::doc::LoadLimits k_snapshot_limits{size_t(1) << 30, 16};
constexpr mavo::doc::LoadLimits k_file_limits{k_history_size_limit, 16};

bool same_regular_file(const struct stat& a, const struct stat& b) {
    return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads the history file, refusing anything but a regular file of ours within the size limit,
// and tightening a loose mode on the way.
mavo::Result<std::string> read_history_file(const fs::path& path) {
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) return mavo::err(mavo::sys::error_text(errno));
    if (!S_ISREG(before.st_mode)) return mavo::err("history target is not a regular file");
    if (before.st_uid != ::geteuid()) return mavo::err("history file is not owned by the current user");
    if (uint64_t(before.st_size) > k_history_size_limit) return mavo::err("history file exceeds size limit");

    // O_NONBLOCK: a FIFO swapped in after the check must not hang the window; fstat refuses it below.
    mavo::sys::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) return mavo::err(mavo::sys::error_text(errno));

    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return mavo::err(mavo::sys::error_text(errno));
    if (!same_regular_file(before, opened) || opened.st_uid != ::geteuid() ||
        uint64_t(opened.st_size) > k_history_size_limit) {
        return mavo::err("history target changed while opening");
    }
    if ((opened.st_mode & 0777) != 0600) {
        if (::fchmod(file.get(), 0600) != 0) return mavo::err(mavo::sys::error_text(errno));
        struct stat repaired {};
        if (::fstat(file.get(), &repaired) != 0) return mavo::err(mavo::sys::error_text(errno));
        if ((repaired.st_mode & 0777) != 0600) return mavo::err("could not enforce owner-only history file permissions");
    }

    // One byte past the limit tells a file that grew after the check from one that fits exactly.
    auto bytes = mavo::sys::read_up_to(file.get(), k_history_size_limit, size_t(opened.st_size));
    if (!bytes) return mavo::err(bytes.error());
    if (bytes->size() > k_history_size_limit) return mavo::err("history read exceeds size limit");
    return std::move(*bytes);
}

// The history folder itself must be a directory, not a link to one elsewhere. One that cannot be
// inspected is left to the file's own checks; a missing one is made at the first save.
mavo::Status check_folder(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return mavo::Ok{};
    if (!S_ISDIR(st.st_mode)) return mavo::err("history folder is not a directory");
    return mavo::Ok{};
}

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
    : doc_(std::move(doc)), path_(std::move(path)), recovery_required_(recovery_required) {}

HistoryStore HistoryStore::in_memory() { return HistoryStore(Document(), std::nullopt, false); }

HistoryStore HistoryStore::open(std::string_view owner_id) {
    auto path = history_file_path(owner_id);
    if (!path) return in_memory();
    return open_at(*path);
}

HistoryStore HistoryStore::open_at(const fs::path& path) {
    if (auto folder = check_folder(path.parent_path()); !folder) {
        warn("owner history recovery required; refusing to overwrite existing store",
             {mavo::log::field("path", path.string()), mavo::log::field("error", folder.error())});
        return HistoryStore(Document(), std::nullopt, true);
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        int code = errno;
        if (code == ENOENT) return HistoryStore(Document(), path, false);
        warn("could not inspect owner history store; persistence disabled",
             {mavo::log::field("path", path.string()), mavo::log::field("error", mavo::sys::error_text(code))});
        return HistoryStore(Document(), std::nullopt, true);
    }
    auto loaded = [&]() -> mavo::Result<Document> {
        auto bytes = read_history_file(path);
        if (!bytes) return mavo::err(bytes.error());
        return Document::load(*bytes, k_file_limits);
    }();
    if (!loaded) {
        warn("owner history recovery required; refusing to overwrite existing store",
             {mavo::log::field("path", path.string()), mavo::log::field("error", loaded.error())});
        return HistoryStore(Document(), std::nullopt, true);
    }
    return HistoryStore(std::move(*loaded), path, false);
}

mavo::Status HistoryStore::save() {
    if (!path_) {
        if (recovery_required_) return mavo::err("owner history persistence is disabled pending recovery");
        return mavo::Ok{};
    }
    auto lock = lock_folder();
    if (!lock) return mavo::err(lock.error());
    if (auto merged = merge_from_file(); !merged) return merged;
    ++revision_;
    return write_file();
}

// Held while the file is read, merged and written, so that two windows on one profile take turns.
mavo::Result<mavo::sys::UniqueFd> HistoryStore::lock_folder() const {
    const fs::path parent = path_->parent_path();
    if (parent.empty()) return mavo::err("history path has no parent");
    if (auto st = atomic_file::create_directories(parent, 0700); !st) return mavo::err(st.error());
    auto folder = mavo::sys::lock_directory(parent, false);
    if (!folder) {
        if (auto checked = check_folder(parent); !checked) return mavo::err(checked.error());
        return mavo::err(folder.error());
    }
    if (::fchmod(folder->get(), 0700) != 0) return mavo::err(fmt::format("{}: {}", parent.string(), mavo::sys::error_text(errno)));
    return folder;
}

// Another window on the same profile may have written the file since this one read it: its
// changes come in first, so that the file ends up holding both. A file that cannot be read now is
// not overwritten.
mavo::Status HistoryStore::merge_from_file() {
    struct stat st {};
    if (::lstat(path_->c_str(), &st) != 0) {
        if (errno == ENOENT) return mavo::Ok{};
        return mavo::err(mavo::sys::error_text(errno));
    }
    auto bytes = read_history_file(*path_);
    if (!bytes) return mavo::err(bytes.error());
    auto on_disk = Document::load(*bytes, k_file_limits);
    if (!on_disk) return mavo::err(on_disk.error());
    return doc_.merge(*on_disk);
}

mavo::Status HistoryStore::write_file() {
    const std::string bytes = doc_.save();
    if (bytes.size() > k_history_size_limit) return mavo::err("history store exceeds its size limit");
    return atomic_file::write_creating_parent_with_mode(*path_, bytes, 0600);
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
    ++revision_;
    const std::string snapshot = doc_.save();
    for (const OwnerHistoryAction& action : actions)
        if (dispatch(host, action)) ++applied;
    if (applied == 0) return true;
    const auto fail = [&](std::string_view message, const std::string& error) {
        warn(message, {mavo::log::field("error", error)});
        restore_snapshot(snapshot);
        return false;
    };
    // The merge comes before compaction: merged after it, the other window's full change history
    // would come straight back.
    std::optional<mavo::sys::UniqueFd> lock;
    if (path_) {
        auto locked = lock_folder();
        if (!locked) return fail("could not persist owner-local Reko history", locked.error());
        lock = std::move(*locked);
        if (auto merged = merge_from_file(); !merged) return fail("could not persist owner-local Reko history", merged.error());
    }
    if (doc_.save().size() > k_history_compaction_threshold) {
        if (auto st = compact(); !st) return fail("could not compact owner-local Reko history", st.error());
    }
    mavo::Status saved = path_ ? write_file() : save();
    if (!saved) return fail("could not persist owner-local Reko history", saved.error());
    return true;
}

void HistoryStore::restore_snapshot(std::string_view bytes) {
    auto loaded = Document::load(bytes, k_snapshot_limits);
    if (!loaded) {
        mavo::log::error(k_history_log_target, "could not restore owner history after persistence failure",
                         {mavo::log::field("restore_error", loaded.error())});
        return;
    }
    doc_ = std::move(*loaded);
    ++revision_;
}

bool HistoryStore::legacy_migrated() const {
    auto owner_history = child_map(doc_, mavo::doc::ROOT, "owner_history");
    if (!owner_history) return false;
    auto marker = doc_.get(*owner_history, "legacy_shared_migration_v1");
    return marker && marker->has_value() && bool_value(**marker) == true;
}

// Rebuilds the document from what is visible: the newest entries, one clear standing for all
// earlier ones, and the migration marker. The change history goes with the old document.
mavo::Status HistoryStore::compact() {
    auto owner_history = child_map(doc_, mavo::doc::ROOT, "owner_history");
    if (!owner_history) return mavo::Ok{};
    const bool migrated = legacy_migrated();
    const uint64_t cleared = latest_clear(doc_, child_map(doc_, *owner_history, "clears"));
    std::vector<VisibleEntry> kept = visible_history(doc_).value_or(std::vector<VisibleEntry>{});
    std::sort(kept.begin(), kept.end(), [](const VisibleEntry& a, const VisibleEntry& b) {
        if (a.watched_at_ms != b.watched_at_ms) return a.watched_at_ms > b.watched_at_ms;
        return a.video_id < b.video_id;
    });
    if (kept.size() > k_history_compaction_keep) kept.resize(k_history_compaction_keep);

    Document compacted;
    auto apply = [&](const OwnerHistoryAction& action) -> mavo::Status {
        auto applied = action.apply_to_document(compacted);
        if (!applied) return mavo::err(applied.error().debug());
        return mavo::Ok{};
    };
    for (auto& entry : kept) {
        if (auto st = apply(OwnerHistoryAction::SetEntry{entry.video_id, entry.watched_at_ms, true, entry.mutation_id}); !st) {
            return st;
        }
    }
    if (cleared != 0) {
        if (auto st = apply(OwnerHistoryAction::Clear{cleared, fmt::format("compacted-clear:{}", cleared)}); !st) return st;
    }
    if (migrated) {
        if (auto st = apply(OwnerHistoryAction::LegacyMigrationComplete{}); !st) return st;
    }
    compacted.commit();
    doc_ = std::move(compacted);
    return mavo::Ok{};
}

}  // namespace reko
