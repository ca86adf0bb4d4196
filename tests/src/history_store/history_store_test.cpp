#include "history_store/history_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "history_store/history_snapshot.h"
#include "history_store/readers.h"
#include "platform/base/blake3.h"
#include "platform/base/log.h"
#include "files.h"
#include "tests/support/read_only_view.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mavo::doc::Document;
using reko::HistoryStore;
using reko::OwnerHistoryAction;
using reko::test_support::TempDir;

using reko::history_test::read_file;
using reko::history_test::write_file;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

OwnerHistoryAction watch(std::string video, uint64_t at, std::string mutation, bool present = true) {
    return OwnerHistoryAction::SetEntry{std::move(video), at, present, std::move(mutation)};
}

void apply_directly(Document& doc, const OwnerHistoryAction& action) {
    ASSERT_TRUE(action.apply_to_document(doc)) << action.fmt();
}

using Listing = std::vector<std::pair<std::string, uint64_t>>;

// The visible history, newest first (ties by video id), or nothing without an entries map.
std::optional<Listing> listing(const HistoryStore& store) {
    if (!store.index().has_entries()) return std::nullopt;
    Listing out;
    for (const auto& e : store.index().newest(SIZE_MAX)) out.emplace_back(e.video_id, e.watched_at_ms);
    return out;
}

const mavo::log::Field* field(const mavo::log::Event& e, std::string_view name) {
    for (const auto& f : e.fields) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// The store's warnings and errors, as "message | error".
std::vector<std::string> store_events(const mavo::log::Capture& capture) {
    std::vector<std::string> out;
    for (const auto& e : capture.events()) {
        if (e.target != reko::k_history_log_target) continue;
        const mavo::log::Field* error = field(e, "error");
        if (error == nullptr) error = field(e, "restore_error");
        out.push_back(e.message + " | " + (error ? error->value : ""));
    }
    return out;
}

class HistoryStoreFile : public ::testing::Test {
protected:
    fs::path history_path() const { return dir_.path() / "data" / "mavo" / "reko" / "history" / "owner.automerge"; }

    std::string valid_document(const std::vector<OwnerHistoryAction>& actions) {
        Document doc;
        for (const auto& a : actions) apply_directly(doc, a);
        return doc.save();
    }

    TempDir dir_;
    mavo_actions::ActionHost host_;
};

TEST_F(HistoryStoreFile, MissingFileIsCreatedPrivatelyOnFirstChange) {
    HistoryStore store = HistoryStore::open_at(history_path());
    EXPECT_FALSE(store.recovery_required());
    ASSERT_TRUE(store.path());
    EXPECT_FALSE(fs::exists(history_path())) << "opening alone writes nothing";

    ASSERT_TRUE(store.apply(host_, watch("v1", 1000, "m1")));
    ASSERT_TRUE(store.save());
    EXPECT_EQ(mode_of(history_path()), 0600u);
    EXPECT_EQ(mode_of(history_path().parent_path()), 0700u);

    HistoryStore reopened = HistoryStore::open_at(history_path());
    EXPECT_FALSE(reopened.recovery_required());
    EXPECT_EQ(listing(reopened), (Listing{{"v1", 1000}}));
}

TEST_F(HistoryStoreFile, ExistingFileThatCannotBeTrustedIsLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&, const std::string& valid)> make;
        const char* error;  // empty: any load error
    };
    const Case cases[] = {
        {"symbolic link to a valid file",
         [](const fs::path& p, const std::string& valid) {
             write_file(p.parent_path() / "real.automerge", valid);
             fs::permissions(p.parent_path() / "real.automerge", fs::perms(0600));
             fs::create_symlink(p.parent_path() / "real.automerge", p);
         },
         "history target is not a regular file"},
        {"directory", [](const fs::path& p, const std::string&) { fs::create_directories(p); },
         "history target is not a regular file"},
        {"owned by another user",
         [](const fs::path& p, const std::string& valid) {
             write_file(p, valid);
             ASSERT_EQ(::chown(p.c_str(), ::geteuid() + 4242, ::getegid()), 0);
         },
         "history file is not owned by the current user"},
        {"one byte over the limit",
         [](const fs::path& p, const std::string&) { write_file(p, std::string(reko::k_history_size_limit + 1, 'x')); },
         "history file exceeds size limit"},
        {"corrupt",
         [](const fs::path& p, const std::string& valid) { write_file(p, valid.substr(0, valid.size() / 2)); }, ""},
        {"folder that is a symbolic link",
         [](const fs::path& p, const std::string& valid) {
             const fs::path elsewhere = p.parent_path().parent_path() / "elsewhere";
             write_file(elsewhere / p.filename(), valid);
             fs::permissions(elsewhere, fs::perms(0755));
             fs::remove_all(p.parent_path());
             fs::create_directory_symlink(elsewhere, p.parent_path());
         },
         "history folder is not a directory"},
    };
    const std::string valid = valid_document({watch("v1", 5, "m")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "history" / "owner.automerge";
        fs::create_directories(path.parent_path());
        c.make(path, valid);
        const std::string bytes_before = fs::is_regular_file(path) ? read_file(path) : "";
        const bool was_link = fs::is_symlink(path);

        mavo::log::Capture capture;
        HistoryStore store = HistoryStore::open_at(path);
        EXPECT_TRUE(store.recovery_required());
        EXPECT_FALSE(store.path());
        auto events = capture.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, mavo::log::Level::Warn);
        EXPECT_EQ(events[0].target, "reko::history_store");
        EXPECT_EQ(events[0].message, "owner history recovery required; refusing to overwrite existing store");
        ASSERT_NE(field(events[0], "path"), nullptr);
        EXPECT_EQ(field(events[0], "path")->value, path.string());
        ASSERT_NE(field(events[0], "error"), nullptr);
        if (*c.error) {
            EXPECT_EQ(field(events[0], "error")->value, c.error);
        }

        // Every change is refused and rolled back; the file keeps its bytes.
        EXPECT_FALSE(store.apply(host_, watch("v2", 10, "m2")));
        EXPECT_EQ(listing(store), std::nullopt);
        EXPECT_EQ(
            store_events(capture).back(),
            "could not persist owner-local Reko history | owner history persistence is disabled pending recovery");
        EXPECT_EQ(fs::is_symlink(path), was_link);
        if (!bytes_before.empty()) {
            EXPECT_EQ(read_file(path), bytes_before);
        }
    }
}

TEST_F(HistoryStoreFile, PathThatCannotBeInspectedDisablesPersistence) {
    write_file(dir_.path() / "plain", "a regular file where a directory belongs");
    const fs::path path = dir_.path() / "plain" / "history" / "owner.automerge";
    mavo::log::Capture capture;
    HistoryStore store = HistoryStore::open_at(path);
    EXPECT_TRUE(store.recovery_required());
    EXPECT_FALSE(store.path());
    ASSERT_EQ(capture.events().size(), 1u);
    EXPECT_EQ(capture.events()[0].message, "could not inspect owner history store; persistence disabled");
    EXPECT_NE(field(capture.events()[0], "path"), nullptr);
}

TEST_F(HistoryStoreFile, LooseModeIsRepaired) {
    write_file(history_path(), valid_document({watch("v1", 5, "m")}));
    fs::permissions(history_path(), fs::perms(0644));
    HistoryStore store = HistoryStore::open_at(history_path());
    EXPECT_FALSE(store.recovery_required());
    EXPECT_EQ(mode_of(history_path()), 0600u);
    EXPECT_EQ(listing(store), (Listing{{"v1", 5}}));
}

TEST_F(HistoryStoreFile, FileOfExactlyTheSizeLimitOpens) {
    // Random padding does not compress, so the saved size follows the padding length closely;
    // a few rounds of correction land on the limit exactly.
    std::mt19937_64 rng(3);
    std::string pad;
    std::string bytes;
    size_t len = reko::k_history_size_limit - 200;
    for (int round = 0; round < 20 && bytes.size() != reko::k_history_size_limit; ++round) {
        while (pad.size() < len) pad.push_back(char(rng()));
        pad.resize(len);
        Document doc;
        apply_directly(doc, watch("v1", 5, "m"));
        ASSERT_TRUE(doc.put(mavo::doc::ROOT, "pad", mavo::doc::Bytes{pad}));
        bytes = doc.save();
        len = size_t(int64_t(len) + int64_t(reko::k_history_size_limit) - int64_t(bytes.size()));
    }
    ASSERT_EQ(bytes.size(), reko::k_history_size_limit);
    write_file(history_path(), bytes);
    HistoryStore store = HistoryStore::open_at(history_path());
    EXPECT_FALSE(store.recovery_required());
    EXPECT_EQ(listing(store), (Listing{{"v1", 5}}));
}

// The window never waits for the disk, so a write that fails cannot take the change back: it stays
// in memory, the store says why it is not saved, and the next write that works saves it.
TEST_F(HistoryStoreFile, FailedWriteKeepsTheChangeInMemoryUntilAWriteWorks) {
    HistoryStore store = HistoryStore::open_at(history_path());
    ASSERT_TRUE(store.apply(host_, watch("v1", 1000, "m1")));
    ASSERT_TRUE(store.save());
    EXPECT_FALSE(store.save_problem());
    // A regular file where the history directory was: the next write cannot happen.
    fs::remove_all(history_path().parent_path());
    write_file(history_path().parent_path(), "in the way");

    mavo::log::Capture capture;
    EXPECT_TRUE(store.apply(host_, watch("v2", 2000, "m2")));
    EXPECT_FALSE(store.save());
    EXPECT_FALSE(store.recovery_required());
    ASSERT_TRUE(store.save_problem());
    EXPECT_EQ(listing(store), (Listing{{"v2", 2000}, {"v1", 1000}}));
    auto events = store_events(capture);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with("could not persist owner-local Reko history | ")) << events[0];

    fs::remove(history_path().parent_path());
    EXPECT_TRUE(store.apply(host_, watch("v3", 3000, "m3")));
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(store.save_problem());
    EXPECT_EQ(listing(HistoryStore::open_at(history_path())), (Listing{{"v3", 3000}, {"v2", 2000}, {"v1", 1000}}));
}

TEST_F(HistoryStoreFile, FolderLinkedElsewhereAfterOpeningIsNotWrittenThrough) {
    HistoryStore store = HistoryStore::open_at(history_path());
    const fs::path elsewhere = dir_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms(0755));
    fs::create_directories(history_path().parent_path().parent_path());
    fs::create_directory_symlink(elsewhere, history_path().parent_path());

    mavo::log::Capture capture;
    EXPECT_TRUE(store.apply(host_, watch("v1", 1000, "m1")));
    EXPECT_FALSE(store.save());
    EXPECT_EQ(
        store_events(capture),
        (std::vector<std::string>{"could not persist owner-local Reko history | history folder is not a directory"}));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(mode_of(elsewhere), 0755u);
}

// Two windows on one profile each hold the history in memory; whichever writes last must not
// drop what the other wrote.
TEST_F(HistoryStoreFile, TwoStoresOnOneFileKeepBothChanges) {
    HistoryStore first = HistoryStore::open_at(history_path());
    HistoryStore second = HistoryStore::open_at(history_path());
    ASSERT_TRUE(first.apply(host_, watch("from_first", 1000, "a")));
    ASSERT_TRUE(first.save());
    ASSERT_TRUE(second.apply(host_, watch("from_second", 2000, "b")));
    ASSERT_TRUE(second.save());
    ASSERT_TRUE(first.apply(host_, watch("again_first", 3000, "c")));
    ASSERT_TRUE(first.save());

    const Listing both{{"again_first", 3000}, {"from_second", 2000}, {"from_first", 1000}};
    EXPECT_EQ(listing(HistoryStore::open_at(history_path())), both);
    EXPECT_EQ(listing(first), both) << "the window also sees what its writer merged";
    EXPECT_EQ(first.index().newest(10),
              (std::vector<reko::WatchedVideo>{{"again_first", 3000}, {"from_second", 2000}, {"from_first", 1000}}));
}

TEST_F(HistoryStoreFile, FileDamagedSinceOpeningIsNotOverwritten) {
    HistoryStore store = HistoryStore::open_at(history_path());
    ASSERT_TRUE(store.apply(host_, watch("v1", 1000, "m1")));
    ASSERT_TRUE(store.save());
    write_file(history_path(), "not a history document");
    EXPECT_TRUE(store.apply(host_, watch("v2", 2000, "m2")));
    EXPECT_FALSE(store.save());
    EXPECT_TRUE(store.save_problem());
    EXPECT_EQ(read_file(history_path()), "not a history document");
    EXPECT_EQ(listing(store), (Listing{{"v2", 2000}, {"v1", 1000}}));
}

TEST_F(HistoryStoreFile, RefusedActionIsReported) {
    HistoryStore store = HistoryStore::open_at(history_path());
    ASSERT_TRUE(store.apply(host_, watch("v1", 1000, "m1")));
    mavo::log::Capture capture;
    EXPECT_FALSE(store.apply(host_, watch("bad\xff", 2000, "m2")));  // the document takes no invalid UTF-8 key
    ASSERT_TRUE(store.save());
    auto events = store_events(capture);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with("refused owner-local Reko history action | ")) << events[0];
    EXPECT_EQ(listing(store), (Listing{{"v1", 1000}}));
    EXPECT_EQ(listing(HistoryStore::open_at(history_path())), (Listing{{"v1", 1000}}));
}

TEST_F(HistoryStoreFile, ManyActionsAreOneWriteAndRefusalsAreLeftOut) {
    HistoryStore store = HistoryStore::open_at(history_path());
    size_t applied = 0;
    ASSERT_TRUE(store.apply_all(host_, {watch("v1", 1000, "m1"), watch("bad\xff", 2000, "m2"), watch("v3", 3000, "m3")},
                                applied));
    EXPECT_EQ(applied, 2u);
    ASSERT_TRUE(store.save());
    EXPECT_EQ(listing(HistoryStore::open_at(history_path())), (Listing{{"v3", 3000}, {"v1", 1000}}));
}

// Waits, without spinning, for the store's writer to report news that makes `condition` hold.
// The writer calls in from its own thread, possibly until the store is gone: what it touches is
// shared with it.
class WriterNews {
public:
    explicit WriterNews(HistoryStore& store) : store_(store) {
        store_.on_writer_news([heard = heard_] {
            std::lock_guard lock(heard->mutex);
            ++heard->count;
            heard->arrived.notify_all();
        });
    }

    bool until(const std::function<bool(const HistoryStore&)>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            size_t seen = 0;
            {
                std::lock_guard lock(heard_->mutex);
                seen = heard_->count;
            }
            store_.take_writer_news();
            if (condition(store_)) return true;
            std::unique_lock lock(heard_->mutex);
            if (!heard_->arrived.wait_until(lock, deadline, [&] { return heard_->count != seen; })) return false;
        }
    }

    // Waits until the writer has told anything since this object began listening, leaving it
    // untaken.
    bool told() {
        std::unique_lock lock(heard_->mutex);
        return heard_->arrived.wait_for(lock, std::chrono::seconds(30), [&] { return heard_->count > 0; });
    }

private:
    struct Heard {
        std::mutex mutex;
        std::condition_variable arrived;
        size_t count = 0;
    };
    HistoryStore& store_;
    std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

// The history folder as the writer sees it, held by the test: a lock another program holds or lets
// go (or that fails), and a clock that moves only when the writer tries the lock.
class FakeFolder {
    struct State {
        std::mutex mutex;
        std::condition_variable tried;
        bool held = false;
        std::optional<std::string> error;
        size_t tries = 0;
        std::chrono::milliseconds step{0};
        reko::HistoryFolderAccess::Clock::time_point now{std::chrono::hours(1)};
    };
    template <class F>
    void with(F f) {
        std::lock_guard lock(state_->mutex);
        f(*state_);
    }
    template <class F>
    auto read(F f) {
        std::lock_guard lock(state_->mutex);
        return f(*state_);
    }

public:
    explicit FakeFolder(std::chrono::milliseconds retry = std::chrono::milliseconds(1)) : retry_(retry) {}

    reko::HistoryFolderAccess access() {
        reko::HistoryFolderAccess out;
        out.lock = [state = state_](const fs::path& folder) -> mavo::Result<std::optional<mavo::sys::UniqueFd>> {
            std::optional<std::string> error;
            bool held = false;
            {
                std::lock_guard lock(state->mutex);
                ++state->tries;
                state->now += state->step;
                state->tried.notify_all();
                error = state->error;
                held = state->held;
            }
            if (error) return mavo::err(*error);
            if (held) return std::optional<mavo::sys::UniqueFd>();
            return reko::lock_history_folder(folder);
        };
        out.now = [state = state_] {
            std::lock_guard lock(state->mutex);
            return state->now;
        };
        out.retry = retry_;
        return out;
    }

    void hold(bool held) {
        with([&](State& s) { s.held = held; });
    }
    void fail(std::string error) {
        with([&](State& s) { s.error = std::move(error); });
    }
    void heal() {
        with([&](State& s) { s.error.reset(); });
    }
    void advance(std::chrono::milliseconds by) {
        with([&](State& s) { s.now += by; });
    }
    // How far the clock moves at every try of the lock.
    void step(std::chrono::milliseconds by) {
        with([&](State& s) { s.step = by; });
    }
    size_t tries() {
        return read([](const State& s) { return s.tries; });
    }
    reko::HistoryFolderAccess::Clock::time_point now() {
        return read([](const State& s) { return s.now; });
    }
    // Waits until the writer has tried the lock `count` times in all.
    bool tried(size_t count) {
        std::unique_lock lock(state_->mutex);
        return state_->tried.wait_for(lock, std::chrono::seconds(30), [&] { return state_->tries >= count; });
    }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::chrono::milliseconds retry_;
};

// Another program holding the folder's lock must not freeze the window: the change is applied at
// once, the save tries the lock again and again behind it, says so once it has waited a while,
// and completes once the lock is let go.
TEST_F(HistoryStoreFile, SaveWaitsForAFolderLockedByAnotherProgramWithoutHoldingUpTheWindow) {
    FakeFolder folder;
    folder.hold(true);
    HistoryStore store = HistoryStore::open_at(history_path(), folder.access());
    WriterNews news(store);

    ASSERT_TRUE(store.apply(host_, watch("v1", 1000, "m1")));
    EXPECT_EQ(listing(store), (Listing{{"v1", 1000}}));
    ASSERT_TRUE(folder.tried(1));
    store.take_writer_news();
    EXPECT_FALSE(store.save_problem()) << "a short wait is nothing to tell";
    folder.advance(std::chrono::seconds(2));
    ASSERT_TRUE(folder.tried(folder.tries() + 2)) << "the lock is tried again";
    ASSERT_TRUE(news.until([](const HistoryStore& s) { return s.save_problem().has_value(); }));
    EXPECT_EQ(*store.save_problem(), reko::k_history_folder_locked);
    EXPECT_FALSE(fs::exists(history_path()));
    ASSERT_TRUE(store.apply(host_, watch("v2", 2000, "m2"))) << "changes go on while the save waits";

    folder.hold(false);
    ASSERT_TRUE(store.save());
    EXPECT_FALSE(store.save_problem());
    EXPECT_EQ(listing(HistoryStore::open_at(history_path())), (Listing{{"v2", 2000}, {"v1", 1000}}));
}

// A store dropped while another program holds the folder still ends, once it has waited three
// seconds by its clock, and keeps the file as it was.
TEST_F(HistoryStoreFile, ClosingGivesUpOnAFolderThatStaysLocked) {
    FakeFolder folder(std::chrono::milliseconds(20));
    folder.hold(true);
    mavo::log::Capture capture;
    reko::HistoryFolderAccess::Clock::time_point closed;
    {
        HistoryStore store = HistoryStore::open_at(history_path(), folder.access());
        ASSERT_TRUE(store.apply(host_, watch("v1", 1000, "m1")));
        ASSERT_TRUE(folder.tried(1));
        folder.step(std::chrono::milliseconds(100));
        closed = folder.now();
    }
    const auto waited = folder.now() - closed;
    EXPECT_GE(waited, std::chrono::seconds(3));
    EXPECT_LT(waited, std::chrono::seconds(10)) << "gave up after three seconds, not much later";
    EXPECT_FALSE(fs::exists(history_path()));
    EXPECT_EQ(store_events(capture), (std::vector<std::string>{"could not persist owner-local Reko history | another "
                                                               "program kept the history folder locked"}));
}

// What the writer learns wakes the window, which sleeps until something happens: a save that
// failed, and the history another window saved to the file meanwhile.
TEST_F(HistoryStoreFile, TheWritersNewsWakesTheWindow) {
    {
        SCOPED_TRACE("a failed save");
        FakeFolder folder;
        folder.fail("the folder is gone");
        HistoryStore store = HistoryStore::open_at(history_path(), folder.access());
        WriterNews news(store);
        ASSERT_TRUE(store.apply(host_, watch("v1", 1000, "m1")));
        ASSERT_TRUE(news.told()) << "the window is woken";
        EXPECT_TRUE(store.take_writer_news());
        EXPECT_EQ(store.save_problem(), "the folder is gone");
    }
    {
        SCOPED_TRACE("another window's history");
        HistoryStore mine = HistoryStore::open_at(history_path());
        HistoryStore other = HistoryStore::open_at(history_path());
        ASSERT_TRUE(other.apply(host_, watch("theirs", 2000, "m-theirs")));
        ASSERT_TRUE(other.save());
        WriterNews news(mine);
        ASSERT_TRUE(mine.apply(host_, watch("mine", 3000, "m-mine")));
        ASSERT_TRUE(news.told()) << "the window is woken";
        EXPECT_TRUE(mine.take_writer_news());
        EXPECT_EQ(listing(mine), (Listing{{"mine", 3000}, {"theirs", 2000}}));
    }
}

// The window shows the history before its file is read. What it applies meanwhile shows at once and
// goes on the file's history once that is read, where a newer watch of a video the file holds
// wins, and the file keeps every entry. A file that turns out unreadable is left alone, and what
// was applied meanwhile goes with it: nothing may change until the owner mends the file.
TEST_F(HistoryStoreFile, ChangesMadeWhileTheFileIsReadGoOnItsHistory) {
    struct Case {
        const char* name;
        std::string file;
        bool readable;
        Listing shown;
    };
    const Case cases[] = {
        {"readable",
         valid_document({watch("a", 1000, "m-a"), watch("b", 2000, "m-b"), watch("gone", 3000, "m-g1"),
                         watch("gone", 3500, "m-g2", false)}),
         true,
         {{"new", 9000}, {"a", 8000}, {"b", 2000}}},
        {"unreadable", "not a history document", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(history_path(), c.file);
        fs::permissions(history_path(), fs::perms(0600));
        {
            HistoryStore store = HistoryStore::opening_at(history_path());
            EXPECT_TRUE(store.opening());
            EXPECT_FALSE(store.recovery_required());
            WriterNews news(store);
            ASSERT_TRUE(store.apply(host_, watch("new", 9000, "m-new")));
            ASSERT_TRUE(store.apply(host_, watch("a", 8000, "m-a2")));
            EXPECT_EQ(listing(store), (Listing{{"new", 9000}, {"a", 8000}})) << "shown at once";
            EXPECT_EQ(read_file(history_path()), c.file) << "nothing written before the file is read";

            ASSERT_TRUE(news.until([](const HistoryStore& s) { return !s.opening(); }));
            EXPECT_EQ(store.recovery_required(), !c.readable);
            EXPECT_EQ(listing(store).value_or(Listing{}), c.shown);
            EXPECT_EQ(store.index().visible_count(), c.shown.size());
            EXPECT_EQ(store.save().has_value(), c.readable);
        }
        if (c.readable)
            EXPECT_EQ(listing(HistoryStore::open_at(history_path())), c.shown);
        else
            EXPECT_EQ(read_file(history_path()), c.file) << "left alone";
        fs::remove(history_path());
    }
}

// A store closed before its file was read still writes what was applied meanwhile onto it.
TEST_F(HistoryStoreFile, ClosingBeforeTheFileIsReadKeepsBoth) {
    write_file(history_path(), valid_document({watch("a", 1000, "m-a")}));
    fs::permissions(history_path(), fs::perms(0600));
    {
        HistoryStore store = HistoryStore::opening_at(history_path());
        ASSERT_TRUE(store.apply(host_, watch("new", 9000, "m-new")));
    }
    EXPECT_EQ(listing(HistoryStore::open_at(history_path())), (Listing{{"new", 9000}, {"a", 1000}}));
}

TEST(HistoryStore, MemoryOnlyStoreWorksWithoutWriting) {
    mavo_actions::ActionHost host;
    HistoryStore store = HistoryStore::in_memory();
    EXPECT_TRUE(store.save());
    EXPECT_TRUE(store.apply(host, watch("v1", 7, "m")));
    EXPECT_TRUE(store.apply(host, OwnerHistoryAction::LegacyMigrationComplete{}));
    EXPECT_EQ(listing(store), (Listing{{"v1", 7}}));
    EXPECT_TRUE(store.legacy_migrated());
    EXPECT_FALSE(store.path());
}

TEST(HistoryStore, FileIsNamedAfterTheOwnerDigestInTheDataHome) {
    TempDir dir;
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    auto path = reko::history_file_path("user:abc");
    HistoryStore store = HistoryStore::open("user:abc");
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path() / "mavo" / "reko" / "history" / (mavo::blake3::hash_hex("user:abc") + ".automerge"));
    EXPECT_EQ(store.path(), path);
}

TEST(HistoryStore, LegacyMarkerMustBeTheBooleanTrue) {
    struct Case {
        const char* name;
        std::function<void(Document&)> fill;
        bool migrated;
    };
    const Case cases[] = {
        {"empty", [](Document&) {}, false},
        {"marked", [](Document& d) { apply_directly(d, OwnerHistoryAction::LegacyMigrationComplete{}); }, true},
        {"text true",
         [](Document& d) {
             auto oh = d.put_map(mavo::doc::ROOT, "owner_history");
             ASSERT_TRUE(d.put(*oh, "legacy_shared_migration_v1", std::string("true")));
         },
         false},
        {"false",
         [](Document& d) {
             auto oh = d.put_map(mavo::doc::ROOT, "owner_history");
             ASSERT_TRUE(d.put(*oh, "legacy_shared_migration_v1", false));
         },
         false},
        {"owner_history not a map", [](Document& d) { ASSERT_TRUE(d.put(mavo::doc::ROOT, "owner_history", true)); },
         false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Document doc;
        c.fill(doc);
        write_file(dir.path() / "h.automerge", doc.save());
        fs::permissions(dir.path() / "h.automerge", fs::perms(0600));
        EXPECT_EQ(HistoryStore::open_at(dir.path() / "h.automerge").legacy_migrated(), c.migrated) << c.name;
    }
}

// ---- the size limit ----------------------------------------------------------------------------

// Watches as the window records them: random video ids, the owner's long id in every mutation id.
struct Watches {
    std::mt19937_64 rng{11};
    std::string owner = "user:" + std::string(64, 'c');
    uint64_t at = 1'700'000'000'000;

    std::string next_id() {
        static constexpr char k_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::string id(11, ' ');
        for (char& c : id) c = k_chars[rng() % 64];
        return id;
    }
    OwnerHistoryAction next(std::string_view kind, std::string* id_out = nullptr) {
        std::string id = next_id();
        at += 1000;
        if (id_out) *id_out = id;
        return OwnerHistoryAction::SetEntry{id, at, true, fmt::format("{}:{}:{}:{}", owner, kind, id, at)};
    }
};

// The file of a history of `count` watches, as the window writes it.
// Built with the address sanitizer, the long histories below are a sixteenth as long, within a
// file limit a sixteenth as large: the same proportions, in the time a test has.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t k_scale = 16;
#else
constexpr size_t k_scale = 1;
#endif

reko::HistoryFolderAccess scaled_access() {
    reko::HistoryFolderAccess access;
    access.size_limit = reko::k_history_size_limit / k_scale;
    return access;
}

std::string seeded_history(Watches& watches, size_t count) {
    reko::HistoryState state;
    for (size_t i = 0; i < count; ++i) state.apply(watches.next("watch"));
    auto bytes = reko::write_history(state);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : std::string();
}

// A long file as earlier versions wrote it, the whole document with a change for every action
// (removals and a clear among them), opens with what it shows, and saves on in today's form.
TEST_F(HistoryStoreFile, ALongFileAsEarlierVersionsWroteItOpensAndSavesOn) {
    constexpr size_t k_watches = 20'000;
    Watches watches;
    Document doc;
    std::vector<std::string> ids;
    for (size_t i = 0; i < k_watches; ++i) {
        apply_directly(doc, watches.next("watch", &ids.emplace_back()));
        if (i % 97 == 0) apply_directly(doc, watch(ids[i / 2], watches.at + 1, "m-removed-" + ids[i / 2], false));
        if (i == k_watches / 4) apply_directly(doc, OwnerHistoryAction::Clear{watches.at, "clear"});
        doc.commit();
    }
    const auto visible = reko::visible_history(doc);
    ASSERT_TRUE(visible);
    Listing expected;
    for (const auto& e : *visible) expected.emplace_back(e.video_id, e.watched_at_ms);
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    ASSERT_GT(expected.size(), k_watches / 2);
    write_file(history_path(), doc.save());
    fs::permissions(history_path(), fs::perms(0600));

    HistoryStore store = HistoryStore::open_at(history_path());
    EXPECT_FALSE(store.recovery_required());
    EXPECT_EQ(listing(store), expected);
    ASSERT_TRUE(store.apply(host_, watch("new", watches.at + 10, "m-new")));
    ASSERT_TRUE(store.save());
    expected.emplace(expected.begin(), "new", watches.at + 10);
    EXPECT_EQ(listing(HistoryStore::open_at(history_path())), expected);
}

// A history that grows past half the file's limit, where its saves used to be refused although it
// fit once compacted, goes on saving and keeps every watch.
TEST_F(HistoryStoreFile, AHistoryGrowingPastHalfTheLimitKeepsSavingEverything) {
    constexpr size_t k_seeded = 70'000 / k_scale;
    constexpr size_t k_added = 50'000 / k_scale;
    Watches watches;
    write_file(history_path(), seeded_history(watches, k_seeded));
    fs::permissions(history_path(), fs::perms(0600));
    HistoryStore store = HistoryStore::open_at(history_path(), scaled_access());
    ASSERT_EQ(store.index().visible_count(), k_seeded);
    // As devices' watches go in: many small hand-overs, each saved behind the window.
    for (size_t done = 0; done < k_added;) {
        std::vector<OwnerHistoryAction> batch;
        for (; batch.size() < 1000 / k_scale && done < k_added; ++done) batch.push_back(watches.next("device-sync"));
        size_t applied = 0;
        ASSERT_TRUE(store.apply_all(host_, batch, applied));
        host_.take_output();
    }
    ASSERT_TRUE(store.save());
    EXPECT_FALSE(store.save_problem());
    EXPECT_LE(fs::file_size(history_path()), reko::k_history_size_limit / k_scale);
    EXPECT_EQ(store.index().let_go(), 0u) << "it all fits";
    HistoryStore reopened = HistoryStore::open_at(history_path(), scaled_access());
    EXPECT_EQ(reopened.index().visible_count(), k_seeded + k_added);
}

// 300,000 watches brought by device syncs, three passes of 100,000, into a saved history of 70,000
// watches that also holds one removed and one cleared video: every save works, the file stays
// within its limit, the newest watches stay and the oldest go (the saved ones first), nothing
// removed or cleared shows again, every video stays known (so a device syncing them again brings
// nothing back), and the store says how much it keeps.
TEST_F(HistoryStoreFile, ThreeHundredThousandWatchesFromDevicesStaySavable) {
    constexpr size_t k_seeded = 70'000 / k_scale;
    constexpr size_t k_pass = 100'000 / k_scale;
    Watches watches;
    {
        reko::HistoryState seeded;
        seeded.apply(watch("cleared", 1000, "m-cleared"));
        seeded.apply(OwnerHistoryAction::Clear{2000, "clear"});
        seeded.apply(watch("removed", 3000, "m-removed-1"));
        seeded.apply(watch("removed", 4000, "m-removed-2", false));
        for (size_t i = 0; i < k_seeded; ++i) seeded.apply(watches.next("watch"));
        auto bytes = reko::write_history(seeded);
        ASSERT_TRUE(bytes) << bytes.error();
        write_file(history_path(), *bytes);
        fs::permissions(history_path(), fs::perms(0600));
    }
    HistoryStore store = HistoryStore::open_at(history_path(), scaled_access());
    ASSERT_EQ(store.index().visible_count(), k_seeded);
    std::vector<std::string> sent;
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<OwnerHistoryAction> batch;
        for (size_t i = 0; i < k_pass; ++i) batch.push_back(watches.next("device-sync", &sent.emplace_back()));
        size_t applied = 0;
        ASSERT_TRUE(store.apply_all(host_, batch, applied));
        ASSERT_EQ(applied, k_pass);
        host_.take_output();
        ASSERT_TRUE(store.save()) << "pass " << pass;
    }
    EXPECT_FALSE(store.save_problem());
    EXPECT_LE(fs::file_size(history_path()), reko::k_history_size_limit / k_scale);

    const size_t kept = store.index().visible_count();
    EXPECT_GT(kept, 50'000u / k_scale);
    EXPECT_LT(kept, sent.size()) << "the seeded watches went first, then the oldest sent";
    EXPECT_EQ(store.index().let_go(), k_seeded + sent.size() - kept + 2) << "the cleared and the removed went too";
    const auto newest = store.index().newest(kept);
    for (size_t i = 0; i < kept; ++i) ASSERT_EQ(newest[i].video_id, sent[sent.size() - 1 - i]) << "the newest stay";
    for (const std::string& id : sent) ASSERT_TRUE(store.index().records(id)) << id;
    for (const char* hidden : {"cleared", "removed"}) {
        EXPECT_TRUE(store.index().records(hidden));
        EXPECT_FALSE(store.index().shown_at(hidden));
    }

    HistoryStore reopened = HistoryStore::open_at(history_path(), scaled_access());
    EXPECT_EQ(reopened.index().visible_count(), kept);
    EXPECT_EQ(reopened.index().let_go(), store.index().let_go()) << "and says so after reopening";
    EXPECT_EQ(reopened.index().newest(1).front().video_id, sent.back());
    size_t known = 0;
    for (const std::string& id : sent)
        if (reopened.index().records(id)) ++known;
    EXPECT_EQ(known, sent.size()) << "what was let go is still known after reopening";
    EXPECT_TRUE(reopened.index().records("removed"));
    EXPECT_TRUE(reopened.index().records("cleared"));
}

// The writer lets the oldest watches go while the window goes on changing the history: what the
// window applied after the writer took its last batch goes on top of what the writer tells, before
// the writer has written it.
TEST_F(HistoryStoreFile, ChangesMadeWhileTheWriterLetsWatchesGoAreKept) {
    FakeFolder folder;
    reko::HistoryFolderAccess access = folder.access();
    access.size_limit = 16u << 10;
    Watches watches;
    reko::HistoryState seeded;
    for (int i = 0; i < 2000; ++i) seeded.apply(watches.next("watch"));
    write_file(history_path(), *reko::write_history(seeded));
    fs::permissions(history_path(), fs::perms(0600));
    HistoryStore store = HistoryStore::open_at(history_path(), access);
    WriterNews news(store);
    ASSERT_TRUE(store.apply(host_, watch("new", 1'900'000'000'000, "m-new")));
    ASSERT_TRUE(news.told()) << "the writer let watches go and said so";
    folder.hold(true);
    const size_t tries = folder.tries();
    ASSERT_TRUE(store.apply(host_, watch("meanwhile", 1'900'000'000'001, "m-meanwhile")));
    ASSERT_TRUE(folder.tried(tries + 1)) << "the writer holds the change, unwritten";

    ASSERT_TRUE(store.take_writer_news());
    EXPECT_GT(store.index().let_go(), 0u);
    const auto newest = store.index().newest(2);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].video_id, "meanwhile");
    EXPECT_EQ(newest[1].video_id, "new");
    const size_t kept = store.index().visible_count();

    folder.hold(false);
    ASSERT_TRUE(store.save());
    ASSERT_TRUE(store.save());
    EXPECT_LE(fs::file_size(history_path()), access.size_limit);
    HistoryStore reopened = HistoryStore::open_at(history_path(), access);
    EXPECT_EQ(reopened.index().newest(2), newest);
    EXPECT_EQ(reopened.index().visible_count(), kept);
}

// What waits for the writer is bounded: a store whose writer is held up has no room for more, and
// its writer wakes the window once it has caught up.
TEST_F(HistoryStoreFile, AStoreWaitingForItsWriterHasNoRoomUntilTheWriterSaysSo) {
    FakeFolder folder;
    HistoryStore store = HistoryStore::open_at(history_path(), folder.access());
    const size_t room = store.room();
    ASSERT_GT(room, 0u);
    folder.hold(true);
    Watches watches;
    std::vector<OwnerHistoryAction> batch;
    for (size_t i = 0; i < room; ++i) batch.push_back(watches.next("device-sync"));
    size_t applied = 0;
    ASSERT_TRUE(store.apply_all(host_, batch, applied));
    EXPECT_EQ(store.room(), 0u);
    EXPECT_EQ(store.index().visible_count(), room) << "the window shows them all the same";

    WriterNews news(store);
    folder.hold(false);
    ASSERT_TRUE(news.until([](const HistoryStore& s) { return s.room() > 0; })) << "the writer says it caught up";
    EXPECT_EQ(store.room(), room);
}

// A save that failed is tried again on its own, without waiting for the next change, after a pause
// that doubles up to its longest; once one works the problem is gone and the file holds the change.
TEST_F(HistoryStoreFile, AFailedSaveIsTriedAgainOnItsOwnWithAGrowingPause) {
    FakeFolder folder;
    reko::HistoryFolderAccess access = folder.access();
    access.first_retry_pause = std::chrono::milliseconds(1);
    access.longest_retry_pause = std::chrono::milliseconds(8);
    folder.fail("the disk is full");
    mavo::log::Capture capture;
    HistoryStore store = HistoryStore::open_at(history_path(), access);
    WriterNews news(store);
    ASSERT_TRUE(store.apply(host_, watch("v1", 1000, "m1")));
    ASSERT_TRUE(news.until([](const HistoryStore& s) { return s.save_problem() == "the disk is full"; }));
    ASSERT_TRUE(folder.tried(6)) << "tried again with nothing new to save";

    std::vector<std::string> pauses;
    for (const auto& e : capture.events())
        if (e.message == "could not persist owner-local Reko history")
            if (const auto* pause = field(e, "retry_in_ms")) pauses.push_back(pause->value);
    ASSERT_GE(pauses.size(), 5u);
    pauses.resize(5);
    EXPECT_EQ(pauses, (std::vector<std::string>{"1", "2", "4", "8", "8"}));

    folder.heal();
    ASSERT_TRUE(news.until([](const HistoryStore& s) { return !s.save_problem(); })) << "the next try saves it";
    EXPECT_EQ(listing(HistoryStore::open_at(history_path())), (Listing{{"v1", 1000}}));
}

// A history file on a disk that is mounted read-only (a restored backup, a live system): shown,
// kept in memory as it changes, and said at once that it cannot be saved; the file stays as it was.
TEST_F(HistoryStoreFile, ReadOnlyDiskShowsTheHistoryAndSaysItCannotBeSaved) {
    write_file(history_path(), valid_document({watch("v1", 5, "m")}));
    fs::permissions(history_path(), fs::perms(0644));
    const std::string bytes_before = read_file(history_path());
    const auto seen = reko::test_support::with_read_only_folder(dir_.path(), [&] {
        mavo_actions::ActionHost host;
        HistoryStore store = HistoryStore::open_at(history_path());
        std::string out =
            fmt::format("recovery {}; problem {};", store.recovery_required(), store.save_problem().value_or("none"));
        const bool applied = store.apply(host, watch("v2", 10, "m2"));
        auto saved = store.save();
        const auto shown = listing(store).value_or(Listing{});
        out += fmt::format(
            " applied {}; shown {}; saved {}", applied, shown.size(),
            saved ? "yes" : (saved.error().find(".tmp") == std::string::npos ? "no" : "no, naming a temporary file"));
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine lets no test mount a folder read-only";
    EXPECT_EQ(*seen,
              fmt::format("recovery false; problem {} is on a read-only file system; applied true; shown 2; saved no",
                          history_path().string()));
    EXPECT_EQ(read_file(history_path()), bytes_before);
    EXPECT_EQ(mode_of(history_path()), 0644u);
}

}  // namespace
