#include "platform/ui/persist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <set>
#include <type_traits>
#include <variant>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/fd.h"
#include "platform/sys/thread_priority.h"
#include "platform/sys/xdg_paths.h"

namespace mavo_ui::persist {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_target = "mavo_ui::persist";
constexpr std::string_view k_file_name = "library.automerge";

std::string os_error(std::string_view what, int code) {
    return fmt::format("{}: {}", what, mavo::sys::error_text(code));
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The checks every read of an existing file passes: a regular file of ours within the limit.
mavo::Status check_entry(const struct stat& st, size_t max_bytes) {
    if (!S_ISREG(st.st_mode)) return mavo::err("not a regular file");
    if (st.st_uid != ::geteuid()) return mavo::err("not owned by the current user");
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return mavo::err(fmt::format("larger than {} bytes", max_bytes));
    return mavo::Ok{};
}

std::string read_only_text(const fs::path& path) {
    return fmt::format("{} is on a read-only file system", path.string());
}

struct FileBytes {
    std::string bytes;
    // The file could not be made private because nothing can be written where it is.
    bool read_only = false;
};

mavo::Result<FileBytes> read_checked(const fs::path& path, const struct stat& seen, size_t max_bytes) {
    // O_NONBLOCK: a FIFO swapped in after the check must not hang the start; check_entry refuses it.
    mavo::sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return mavo::err(os_error("could not open", errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return mavo::err(os_error("could not inspect", errno));
    if (!same_file(st, seen)) return mavo::err("the file changed while opening");
    if (auto ok = check_entry(st, max_bytes); !ok) return mavo::err(ok.error());
    FileBytes out;
    if ((st.st_mode & 0777) != 0600 && ::fchmod(fd.get(), 0600) != 0) {
        // A library on a read-only disk is still the user's library to see.
        if (errno != EROFS) return mavo::err(os_error("could not make the file private", errno));
        out.read_only = true;
    }
    auto bytes = mavo::sys::read_up_to(fd.get(), max_bytes, static_cast<size_t>(st.st_size));
    if (!bytes) return mavo::err(bytes.error());
    // The file may have grown since it was inspected; the limit holds for what was read.
    if (bytes->size() > max_bytes) return mavo::err(fmt::format("larger than {} bytes", max_bytes));
    out.bytes = std::move(*bytes);
    return out;
}

struct Loaded {
    mavo::doc::Document doc;
    bool read_only = false;
};

mavo::Result<Loaded> load(const fs::path& path, const struct stat& seen, size_t max_bytes) {
    if (auto ok = check_entry(seen, max_bytes); !ok) return mavo::err(ok.error());
    auto bytes = read_checked(path, seen, max_bytes);
    if (!bytes) return mavo::err(bytes.error());
    mavo::doc::LoadLimits limits;
    limits.max_bytes = max_bytes;
    auto doc = mavo::doc::Document::load(bytes->bytes, limits);
    if (!doc) return mavo::err(doc.error());
    return Loaded{std::move(*doc), bytes->read_only};
}

// Moves the entry (a link itself, not its target) to a free name beside it.
mavo::Result<fs::path> move_aside(const fs::path& path) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path target = path;
        target += attempt == 0 ? fmt::format(".unreadable-{}", ms) : fmt::format(".unreadable-{}-{}", ms, attempt);
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), target.c_str()) != 0)
            return mavo::err(os_error("could not move the file aside", errno));
        return target;
    }
    return mavo::err("no free name to move the file aside");
}

// How one save went.
struct SaveOutcome {
    mavo::Status status = mavo::Ok{};
    // Another program holds the folder's lock: nothing was written; try again shortly.
    bool locked = false;
    // The file on disk could not be read before saving, and was moved here.
    std::optional<fs::path> set_aside;
};

using LockFolder = std::function<mavo::Result<std::optional<mavo::sys::UniqueFd>>(const fs::path&)>;

// Takes in what is on disk (an unreadable file is not ours to overwrite: it is moved aside).
mavo::Status merge_from_file(mavo::doc::Document& doc, const fs::path& path, size_t max_bytes, SaveOutcome& out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return mavo::Ok{};
        return mavo::err(os_error("could not inspect", errno));
    }
    auto on_disk = load(path, st, max_bytes);
    if (on_disk) return doc.merge(on_disk->doc);
    auto aside = move_aside(path);
    if (!aside) return mavo::err(fmt::format("{}; {}", on_disk.error(), aside.error()));
    mavo::log::warn(k_target, "could not read the shared library document before saving; set it aside",
                    {mavo::log::field("path", path.string()), mavo::log::field("error", on_disk.error()),
                     mavo::log::field("set_aside", aside->string())});
    out.set_aside = std::move(*aside);
    return mavo::Ok{};
}

// Two windows on one profile each save the whole document: the one that saves last would wipe
// the other's changes, so each save first takes in what is on disk, the directory locked so that
// the two take turns. Refused, leaving the file as it was, when the saved form would exceed the
// size limit.
SaveOutcome write_merged(mavo::doc::Document& doc, const fs::path& path, size_t max_bytes,
                         const LockFolder& lock_folder) {
    SaveOutcome out;
    const auto fail = [&](mavo::Status status) {
        out.status = std::move(status);
        return out;
    };
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (auto made = atomic_file::create_directories(parent, 0700); !made) return fail(made);
    auto lock = lock_folder(parent);
    if (!lock) return fail(mavo::err(lock.error()));
    if (!*lock) {
        out.locked = true;
        return fail(mavo::err(fmt::format("the folder of {} is locked by another program", path.string())));
    }
    if (auto merged = merge_from_file(doc, path, max_bytes, out); !merged) return fail(merged);
    std::string bytes = doc.save();
    if (bytes.size() > max_bytes)
        return fail(
            mavo::err(fmt::format("the shared library document exceeds its size limit of {} bytes", max_bytes)));
    return fail(atomic_file::write_creating_parent_with_mode(path, bytes, 0600));
}

bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Letters, digits and hyphens in non-empty labels between dots: nothing that could step out of
// the data directory.
bool is_app_id(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    bool label_empty = true;
    for (char c : id) {
        if (c == '.') {
            if (label_empty) return false;
            label_empty = true;
        } else if (is_label_char(c)) {
            label_empty = false;
        } else {
            return false;
        }
    }
    return !label_empty;
}

using mavo::doc::Document;
using mavo::doc::ObjId;

// The path of keys from the root to every map of a document.
void map_paths(const Document& doc, ObjId map, const std::vector<std::string>& path,
               std::map<uint32_t, std::vector<std::string>>& out) {
    auto keys = doc.keys(map);
    if (!keys) return;
    for (const std::string& key : *keys) {
        auto value = doc.get(map, key);
        if (!value || !*value) continue;
        if (auto child = mavo::doc::as_map(**value)) {
            std::vector<std::string> child_path = path;
            child_path.push_back(key);
            map_paths(doc, *child, child_path, out);
            out.emplace(child->index, std::move(child_path));
        }
    }
}

// The map at this path, made where it is missing (or where something else stands).
mavo::Result<ObjId> map_on_path(Document& doc, const std::vector<std::string>& path) {
    ObjId map = mavo::doc::ROOT;
    for (const std::string& key : path) {
        auto value = doc.get(map, key);
        if (!value) return mavo::err(value.error());
        if (*value) {
            if (auto child = mavo::doc::as_map(**value)) {
                map = *child;
                continue;
            }
        }
        auto made = doc.put_map(map, key);
        if (!made) return mavo::err(made.error());
        map = *made;
    }
    return map;
}

// Every key `from` wrote, written again on `onto` with the value `from` shows, as new writes of
// `onto`: they come after everything `onto` holds, and win.
mavo::Status write_again(Document& from, Document& onto) {
    from.commit();
    std::map<uint32_t, std::vector<std::string>> paths;
    paths.emplace(mavo::doc::ROOT.index, std::vector<std::string>{});
    map_paths(from, mavo::doc::ROOT, {}, paths);
    std::set<std::pair<uint32_t, std::string>> written;
    for (const auto& [map, key] : from.keys_written_since(0)) {
        if (!written.emplace(map.index, key).second) continue;
        const auto path = paths.find(map.index);
        if (path == paths.end()) continue;
        auto value = from.get(map, key);
        if (!value) return mavo::err(value.error());
        if (!*value) continue;
        if (mavo::doc::as_map(**value)) {
            std::vector<std::string> inner = path->second;
            inner.push_back(key);
            if (auto made = map_on_path(onto, inner); !made) return mavo::err(made.error());
            continue;
        }
        auto target = map_on_path(onto, path->second);
        if (!target) return mavo::err(target.error());
        const mavo::doc::Scalar scalar = std::visit(
            [](const auto& v) -> mavo::doc::Scalar {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, ObjId>)
                    return mavo::doc::Null{};
                else
                    return v;
            },
            **value);
        if (auto put = onto.put(*target, key, scalar); !put) return put;
    }
    onto.commit();
    return mavo::Ok{};
}

}  // namespace

PersistedDocument::PersistedDocument(mavo::doc::Document doc, std::optional<fs::path> path, const Options& options)
    : doc_(std::move(doc)),
      path_(std::move(path)),
      max_bytes_(options.max_bytes),
      lock_patience_(options.lock_patience),
      lock_folder_(options.lock_folder),
      now_(options.now),
      saved_heads_(doc_.heads()) {}

PersistedDocument PersistedDocument::in_memory() {
    return PersistedDocument(mavo::doc::Document(), std::nullopt, Options{});
}

PersistedDocument PersistedDocument::memory_only(std::string reason, size_t max_bytes) {
    Options options;
    options.max_bytes = max_bytes;
    PersistedDocument out(mavo::doc::Document(), std::nullopt, options);
    out.health_.memory_only = std::move(reason);
    return out;
}

// What reading the file gave: the document (empty when there was none or it was set aside),
// whether it can be kept on disk, and what the user should hear of it.
struct PersistedDocument::Opened {
    mavo::doc::Document doc;
    bool persistent = true;
    Health health;
    std::unique_ptr<Prepared> prepared;
    // A second replica of the file's document, made on the reading thread, for the saves behind
    // the window to start from.
    std::optional<mavo::doc::Document> replica;
};

// Reads the file (on whichever thread opens it); never fails.
PersistedDocument::Opened PersistedDocument::read_file(const fs::path& path, const Options& options) {
    PersistedDocument::Opened out;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            if (atomic_file::on_read_only_file_system(path)) out.health.save_error = read_only_text(path);
            return out;
        }
        std::string error = os_error("could not inspect", errno);
        mavo::log::warn(k_target, "could not inspect the shared library document; keeping it in memory only",
                        {mavo::log::field("path", path.string()), mavo::log::field("error", error)});
        out.persistent = false;
        out.health.memory_only = std::move(error);
        return out;
    }
    auto loaded = load(path, st, options.max_bytes);
    if (loaded) {
        out.doc = std::move(loaded->doc);
        // Shown all the same, and said at once that it cannot be saved there.
        if (loaded->read_only || atomic_file::on_read_only_file_system(path))
            out.health.save_error = read_only_text(path);
        if (options.prepare && !out.doc.heads().empty()) out.prepared = options.prepare(out.doc);
        return out;
    }

    auto aside = move_aside(path);
    if (!aside) {
        mavo::log::warn(k_target, "could not read the shared library document; keeping it in memory only",
                        {mavo::log::field("path", path.string()), mavo::log::field("error", loaded.error()),
                         mavo::log::field("move_error", aside.error())});
        out.persistent = false;
        out.health.memory_only = loaded.error();
        return out;
    }
    mavo::log::warn(k_target, "could not read the shared library document; set it aside and started empty",
                    {mavo::log::field("path", path.string()), mavo::log::field("error", loaded.error()),
                     mavo::log::field("set_aside", aside->string())});
    out.health.set_aside = std::move(*aside);
    return out;
}

// The file read on a thread of its own, once asked; what it gave waits here for the window to take.
struct PersistedDocument::Loading {
    Loading(fs::path file, const Options& with) : path(std::move(file)), options(with) {}
    ~Loading() {
        if (thread.joinable()) thread.join();
    }

    void start() {
        if (!thread.joinable()) thread = std::thread([this] { run(); });
    }

    void run() {
        mavo::sys::work_behind_the_window();
        Opened read = read_file(path, options);
        if (!read.doc.heads().empty()) {
            mavo::doc::Document changes = read.doc.changes_since(0);
            read.replica.emplace();
            if (auto merged = read.replica->merge(changes); !merged) read.replica.reset();
        }
        std::function<void()> wake_window;
        {
            std::lock_guard lock(mutex);
            opened = std::move(read);
            wake_window = wake;
        }
        read_cv.notify_all();
        if (wake_window) wake_window();
    }

    const fs::path path;
    const Options options;
    std::mutex mutex;
    std::condition_variable read_cv;
    std::optional<Opened> opened;
    std::function<void()> wake;
    std::thread thread;
};

PersistedDocument::PersistedDocument(PersistedDocument&&) noexcept = default;
PersistedDocument& PersistedDocument::operator=(PersistedDocument&&) noexcept = default;
PersistedDocument::~PersistedDocument() = default;

PersistedDocument PersistedDocument::open_at(const fs::path& path, const Options& options) {
    PersistedDocument out(mavo::doc::Document(), path, options);
    out.adopt(read_file(path, options));
    return out;
}

PersistedDocument PersistedDocument::open_in_background(const fs::path& path, const Options& options) {
    PersistedDocument out(mavo::doc::Document(), path, options);
    out.health_.loading = true;
    out.loading_ = std::make_unique<Loading>(path, options);
    return out;
}

bool PersistedDocument::take_loaded() {
    if (!loading_) return false;
    loading_->start();
    std::optional<Opened> opened;
    {
        std::lock_guard lock(loading_->mutex);
        if (!loading_->opened) return false;
        opened = std::move(loading_->opened);
    }
    loading_.reset();
    adopt(std::move(*opened));
    return true;
}

void PersistedDocument::finish_loading() {
    if (!loading_) return;
    loading_->start();
    {
        std::unique_lock lock(loading_->mutex);
        loading_->read_cv.wait(lock, [&] { return loading_->opened.has_value(); });
    }
    take_loaded();
}

void PersistedDocument::on_loaded(std::function<void()> wake) {
    wake_ = wake;
    if (!loading_) return;
    bool read = false;
    {
        std::lock_guard lock(loading_->mutex);
        loading_->wake = wake;
        read = loading_->opened.has_value();
    }
    if (read && wake) wake();
}

// The file's document takes the place of the one shown meanwhile. What was written meanwhile is
// written again over the file's: merged as it is, a key both wrote would keep the file's value,
// whose writes count further, and the user's latest word would be lost.
void PersistedDocument::adopt(Opened opened) {
    health_ = opened.health;
    if (!opened.persistent) path_.reset();
    const bool written_meanwhile = doc_.pending_ops() > 0 || doc_.heads() != saved_heads_;
    if (opened.doc.heads().empty()) return;
    const std::vector<mavo::doc::ChangeId> file_heads = opened.doc.heads();
    // The replica holds the file's changes: the first save behind hands over only those after them.
    const size_t file_changes = opened.doc.change_count();
    if (written_meanwhile) {
        if (auto again = write_again(doc_, opened.doc); !again) {
            mavo::log::error(k_target,
                             "could not write the changes made while the library was read again; merging them",
                             {mavo::log::field("error", again.error())});
            if (auto merged = opened.doc.merge(doc_); !merged)
                mavo::log::error(k_target, "could not merge the changes made while the library was read",
                                 {mavo::log::field("error", merged.error())});
        }
    }
    doc_ = std::move(opened.doc);
    saved_heads_ = file_heads;
    prepared_ = std::move(opened.prepared);
    if (opened.replica && !writer_) {
        replica_ = std::move(opened.replica);
        handed_ = file_changes;
    }
}

struct PersistedDocument::Written {
    SaveOutcome outcome;
    // What the file held that the window's document lacked, for a save behind; everything the
    // saving side holds when the window asked for all of it.
    std::optional<mavo::doc::Document> changes;
    bool everything = false;
    // The saving side starts again from nothing: the next hand-over must carry every change.
    bool restarted = false;
};

// Saves behind the window, one at a time, on a replica of the document: the window hands it the
// changes since the last hand-over, it takes them in, merges the file and writes it, and hands
// back what the file brought. The replica starts empty, or as the file was read behind the window;
// the first hand-over carries every change of the window's beyond that.
struct PersistedDocument::Writer {
    Writer(fs::path file, size_t limit, LockFolder lock, std::function<void()> wake_window,
           std::optional<mavo::doc::Document> seed)
        : path(std::move(file)), max_bytes(limit), lock_folder(std::move(lock)), wake(std::move(wake_window)) {
        if (seed) replica = std::move(*seed);
        thread = std::thread([this] { run(); });
    }
    ~Writer() {
        {
            std::lock_guard hold(mutex);
            stopping = true;
        }
        cv.notify_all();
        thread.join();
    }

    // With everything, the save hands back all the replica holds rather than what the window lacked.
    void start(mavo::doc::Document changes, bool everything) {
        {
            std::lock_guard hold(mutex);
            handed = std::move(changes);
            hand_back_everything = everything;
            busy = true;
        }
        cv.notify_all();
    }

    struct Turn {
        bool busy = false;
        std::optional<Written> ended;
    };
    // Whether a save is under way, and the save that ended, once. Both in one hold of the lock: a
    // save that ended between two looks would be taken for one under way, and the next save's end
    // would take its place.
    Turn take_turn() {
        std::lock_guard hold(mutex);
        return Turn{busy, std::exchange(ended, std::nullopt)};
    }

    void wait() {
        std::unique_lock hold(mutex);
        cv.wait(hold, [&] { return !busy; });
    }

    void run() {
        mavo::sys::work_behind_the_window();
        std::unique_lock hold(mutex);
        for (;;) {
            cv.wait(hold, [&] { return stopping || handed.has_value(); });
            if (!handed) return;
            mavo::doc::Document changes = std::move(*handed);
            handed.reset();
            const bool everything = hand_back_everything;
            hold.unlock();
            Written written;
            if (auto merged = replica.merge(changes); !merged) {
                // The replica may lack what these build on: start again from the next hand-over.
                written.outcome.status = mavo::err(merged.error());
                replica = mavo::doc::Document();
                written.restarted = true;
            } else {
                const size_t window_has = replica.change_count();
                written.outcome = write_merged(replica, path, max_bytes, lock_folder);
                if (everything) {
                    written.changes = replica.changes_since(0);
                    written.everything = true;
                } else if (replica.change_count() > window_has) {
                    written.changes = replica.changes_since(window_has);
                }
            }
            hold.lock();
            ended = std::move(written);
            busy = false;
            cv.notify_all();
            if (wake) {
                const std::function<void()> wake_window = wake;
                hold.unlock();
                wake_window();
                hold.lock();
            }
        }
    }

    const fs::path path;
    const size_t max_bytes;
    const LockFolder lock_folder;
    const std::function<void()> wake;
    // Touched on the writer's thread only.
    mavo::doc::Document replica;

    std::mutex mutex;
    std::condition_variable cv;
    std::optional<mavo::doc::Document> handed;
    bool hand_back_everything = false;
    std::optional<Written> ended;
    bool busy = false;
    bool stopping = false;
    std::thread thread;
};

mavo::Status PersistedDocument::note_saved(Written written) {
    SaveOutcome& outcome = written.outcome;
    if (outcome.set_aside) health_.set_aside = std::move(outcome.set_aside);
    if (!outcome.locked)
        waiting_since_.reset();
    else if (!waiting_since_)
        waiting_since_ = now_();
    const mavo::Status& saved = outcome.status;
    if (saved) {
        health_.save_error.reset();
        health_.waiting_for_lock.reset();
    } else if (!waiting_for_lock()) {
        health_.save_error = saved.error();
        health_.waiting_for_lock.reset();
    } else if (now_() - *waiting_since_ >= lock_patience_) {
        // A short wait for another window's save is no trouble worth telling; a long one is told
        // as a wait, for the save goes through once the lock is let go.
        health_.waiting_for_lock = saved.error();
    }
    return saved;
}

mavo::Status PersistedDocument::save() {
    finish_loading();
    settle();
    if (!path_) return mavo::Ok{};
    Written written{write_merged(doc_, *path_, max_bytes_, lock_folder_), std::nullopt};
    if (written.outcome.status) {
        saved_heads_ = doc_.heads();
        // The file was read whole into the document: nothing is left to catch up with.
        catch_up_ = false;
    }
    return note_saved(std::move(written));
}

mavo::Status PersistedDocument::save_if_changed() {
    if (loading_) return mavo::Ok{};
    settle();
    if (doc_.pending_ops() == 0 && doc_.heads() == saved_heads_) return mavo::Ok{};
    return save();
}

mavo::Status PersistedDocument::save_behind() {
    if (loading_) return mavo::Ok{};
    if (writer_) {
        Writer::Turn turn = writer_->take_turn();
        if (turn.busy) return mavo::Ok{};
        if (turn.ended) {
            if (mavo::Status taken = take_in(std::move(*turn.ended)); !taken) return taken;
        }
    }
    const bool unchanged = doc_.pending_ops() == 0 && doc_.heads() == saved_heads_;
    if (unchanged && !catch_up_) return mavo::Ok{};
    if (!path_) return save();
    if (!writer_)
        writer_ =
            std::make_unique<Writer>(*path_, max_bytes_, lock_folder_, wake_, std::exchange(replica_, std::nullopt));
    doc_.commit();
    writer_->start(doc_.changes_since(handed_), std::exchange(catch_up_, false));
    handed_ = doc_.change_count();
    handed_heads_ = doc_.heads();
    return mavo::Ok{};
}

bool PersistedDocument::saving_behind() const {
    if (!writer_) return false;
    std::lock_guard hold(writer_->mutex);
    return writer_->busy;
}

void PersistedDocument::settle() {
    if (!writer_) return;
    writer_->wait();
    if (std::optional<Written> ended = writer_->take_turn().ended) (void)take_in(std::move(*ended));
}

// What the file brought goes into the window's document; what the window wrote since the hand-over
// is not saved yet. What does not go in builds on changes the window never received: the next save
// brings all it has, the file read whole among it, so that the window is not left behind.
mavo::Status PersistedDocument::take_in(Written written) {
    const bool wrote_since = doc_.pending_ops() > 0 || doc_.change_count() != handed_;
    if (written.restarted) handed_ = 0;
    if (written.changes) {
        const size_t known = doc_.change_count();
        if (auto merged = doc_.merge(*written.changes); !merged) {
            mavo::log::error(k_target, "could not take in the changes another window saved; reading them all again",
                             {mavo::log::field("error", merged.error())});
            // Asked for once per failure: when even everything does not go in, a save after every
            // frame would change nothing.
            catch_up_ = !written.everything;
        }
        if (doc_.change_count() > known) arrived_ = true;
    }
    if (written.outcome.status) saved_heads_ = wrote_since ? handed_heads_ : doc_.heads();
    return note_saved(std::move(written));
}

std::optional<fs::path> library_path(std::string_view app_id) {
    if (!is_app_id(app_id)) return std::nullopt;
    auto data = xdg_paths::data_local_dir();
    if (!data) return std::nullopt;
    return *data / "mavo" / std::string(app_id) / std::string(k_file_name);
}

PersistedDocument open(std::string_view app_id, const Options& options) {
    auto path = library_path(app_id);
    if (!path) {
        mavo::log::warn(k_target, "no place to keep the shared library document; keeping it in memory only",
                        {mavo::log::field("app_id", app_id)});
        return PersistedDocument::memory_only("there is no local data folder");
    }
    return PersistedDocument::open_in_background(*path, options);
}

}  // namespace mavo_ui::persist
