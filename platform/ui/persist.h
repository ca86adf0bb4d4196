#pragma once
// Keeps an application's shared document on disk: opened (or created empty) at launch from the
// user's data directory, written back atomically and privately, reopened at the next start. A
// file that cannot be read is moved aside, never overwritten, and the application starts empty.
// The launch reads the file on a thread of its own once its first frame is shown, so that frame
// neither waits for the file nor shares the machine with its reading: the document starts empty
// and takes the file in once it has been read, and nothing is saved before.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/doc/document.h"
#include "platform/sys/fd.h"

namespace mavo_ui::persist {

// The saved form of one application's library document stays well below this.
inline constexpr size_t k_max_document_bytes = size_t{16} << 20;

// What an application makes of the file's document on the reading thread, so that the window
// takes in a finished piece of work rather than doing it in a frame. Carried without being looked
// into: the application that made it knows what it is.
class Prepared {
public:
    virtual ~Prepared() = default;
};

struct Options {
    size_t max_bytes = k_max_document_bytes;
    // Saving never waits for another program that holds the folder's lock: it is tried again
    // later, and reported as waiting once it has waited this long.
    std::chrono::milliseconds lock_patience{2000};
    // Takes the folder's lock without waiting (nothing while another program holds it), and tells
    // the time: the real ones, or a test's.
    std::function<mavo::Result<std::optional<mavo::sys::UniqueFd>>(const std::filesystem::path&)> lock_folder =
        [](const std::filesystem::path& folder) { return mavo::sys::try_lock_directory(folder, true); };
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    // Run on the thread that read the file, with the file's document, before the window takes it
    // in; what it makes comes with the document (prepared()). Never run for a document that
    // starts empty: no file, an empty one, or one set aside.
    std::function<std::unique_ptr<Prepared>(const mavo::doc::Document&)> prepare = nullptr;
};

// What went wrong with keeping the document on disk, for the application to tell its user.
struct Health {
    // An unreadable file was moved here, at opening or before a save; the document went on without it.
    std::optional<std::filesystem::path> set_aside;
    // Why the document is kept in memory only, when it was meant to be kept on disk.
    std::optional<std::string> memory_only;
    // Why the last save failed; cleared by the next save that succeeds.
    std::optional<std::string> save_error;
    // The folder another program has held locked for a while: the save waits and is tried again.
    std::optional<std::string> waiting_for_lock;
    // The file is still being read: the document shows none of it yet. No trouble, only a wait.
    bool loading = false;

    bool ok() const { return !set_aside && !memory_only && !save_error && !waiting_for_lock; }
    bool operator==(const Health&) const = default;
};

class PersistedDocument {
public:
    // Memory only: saving succeeds without writing anything.
    static PersistedDocument in_memory();
    // Memory only where the document was meant to be kept on disk; the reason shows in health().
    static PersistedDocument memory_only(std::string reason, size_t max_bytes = k_max_document_bytes);
    // The document at this file, or an empty one when there is none yet. Never fails: an
    // unreadable file is moved aside with a warning and the document starts empty.
    static PersistedDocument open_at(const std::filesystem::path& path, const Options& options = {});
    // The same, read on a thread of its own that the first take_loaded() starts: the document
    // starts empty and loading, and take_loaded() brings the file in once it has been read.
    static PersistedDocument open_in_background(const std::filesystem::path& path, const Options& options = {});

    PersistedDocument(PersistedDocument&&) noexcept;
    PersistedDocument& operator=(PersistedDocument&&) noexcept;
    // Waits for a read still going on.
    ~PersistedDocument();

    // The file has not been taken in yet.
    bool loading() const { return loading_ != nullptr; }
    // Starts reading the file when that has not begun, and takes it in once it has been read,
    // without waiting: the document becomes the file's, and what was written meanwhile is written
    // again over it, so that the user's latest word wins wherever both wrote the same key. True
    // when it was taken in now.
    bool take_loaded();
    // Waits for the read and takes the file in. Not for a frame.
    void finish_loading();
    // Called from the reading thread once take_loaded() has something to take (at once, when it
    // has), and from the saving thread once save_behind() has a save to take in.
    void on_loaded(std::function<void()> wake);

    mavo::doc::Document& document() { return doc_; }
    const mavo::doc::Document& document() const { return doc_; }
    const std::optional<std::filesystem::path>& path() const { return path_; }
    bool is_persistent() const { return path_.has_value(); }
    // Where an unreadable file was moved, if that happened.
    const std::optional<std::filesystem::path>& set_aside() const { return health_.set_aside; }
    const Health& health() const { return health_; }
    // What Options::prepare made of the file's document, from the moment the document is the
    // file's; whoever uses it moves it out. Empty otherwise.
    std::unique_ptr<Prepared>& prepared() { return prepared_; }

    // Takes in what another process saved to the file since (an unreadable file is moved aside),
    // then writes the whole document; refused, leaving the file as it was, when the saved form
    // would exceed the size limit (it could not be read back at the next start). Fails at once,
    // without waiting, while another program holds the folder's lock: see waiting_for_lock().
    // While the file is still being read, waits for it first: the file is never overwritten with
    // a document that lacks it.
    mavo::Status save();
    // Saves only when the document has changed since it was opened or last saved; held, without
    // waiting, while the file is still being read.
    mavo::Status save_if_changed();
    // The same, on a thread of the document's own, for a window's frame: takes in what the last
    // save found (another window's changes, its outcome in health()) once it has ended, then
    // hands what changed since to a new one. Never waits for the disk. The status is the outcome
    // of the save taken in now (an error asks for a pause before the next); fine while none
    // ended. When what a save found cannot be taken in, the next save starts at once, changed
    // or not, and brings back the whole document. save() and save_if_changed() first wait for a
    // save under way.
    mavo::Status save_behind();
    // A save behind is under way.
    bool saving_behind() const;
    // Whether a save taken in brought another window's changes into the document since the last
    // call: the window shows them with a frame of its own, before the user acts on what it shows.
    bool take_arrived() { return std::exchange(arrived_, false); }
    // The last save found the folder locked by another program: try again shortly.
    bool waiting_for_lock() const { return waiting_since_.has_value(); }

private:
    struct Opened;
    struct Loading;
    struct Written;
    struct Writer;

    PersistedDocument(mavo::doc::Document doc, std::optional<std::filesystem::path> path, const Options& options);
    static Opened read_file(const std::filesystem::path& path, const Options& options);
    void adopt(Opened opened);
    // Tells health() and waiting_for_lock() how a save ended.
    mavo::Status note_saved(Written written);
    // Waits for a save behind still under way and takes it in.
    void settle();
    mavo::Status take_in(Written written);

    mavo::doc::Document doc_;
    std::optional<std::filesystem::path> path_;
    Health health_;
    size_t max_bytes_;
    std::chrono::milliseconds lock_patience_;
    std::function<mavo::Result<std::optional<mavo::sys::UniqueFd>>(const std::filesystem::path&)> lock_folder_;
    std::function<std::chrono::steady_clock::time_point()> now_;
    std::optional<std::chrono::steady_clock::time_point> waiting_since_;
    std::vector<mavo::doc::ChangeId> saved_heads_;
    std::unique_ptr<Loading> loading_;
    std::unique_ptr<Prepared> prepared_;
    std::function<void()> wake_;
    // The saves behind: started on first use, with what the window handed it so far.
    std::unique_ptr<Writer> writer_;
    // What the first save behind starts from, when the file was read behind the window.
    std::optional<mavo::doc::Document> replica_;
    size_t handed_ = 0;
    std::vector<mavo::doc::ChangeId> handed_heads_;
    // What a save brought could not be taken in: the next save hands back all it holds.
    bool catch_up_ = false;
    bool arrived_ = false;
};

// Where the library document of the application lives: <data dir>/mavo/<app id>/library.automerge.
// None without a data directory or for an application id that is not a dotted name of letters,
// digits and hyphens.
std::optional<std::filesystem::path> library_path(std::string_view app_id);

// The persistence opener of the launch description: the library document of the application,
// read on a thread of its own.
PersistedDocument open(std::string_view app_id, const Options& options = {});

}  // namespace mavo_ui::persist
