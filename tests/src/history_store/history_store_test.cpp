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
std::optional<Listing> listing(const Document& doc) {
    auto visible = reko::visible_history(doc);
    if (!visible) return std::nullopt;
    Listing out;
    for (const auto& e : *visible) out.emplace_back(e.video_id, e.watched_at_ms);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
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
    EXPECT_EQ(listing(reopened.doc()), (Listing{{"v1", 1000}}));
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
        EXPECT_EQ(listing(store.doc()), std::nullopt);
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
    EXPECT_EQ(listing(store.doc()), (Listing{{"v1", 5}}));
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
    EXPECT_EQ(listing(store.doc()), (Listing{{"v1", 5}}));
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
    EXPECT_EQ(listing(store.doc()), (Listing{{"v2", 2000}, {"v1", 1000}}));
    auto events = store_events(capture);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with("could not persist owner-local Reko history | ")) << events[0];

    fs::remove(history_path().parent_path());
    EXPECT_TRUE(store.apply(host_, watch("v3", 3000, "m3")));
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(store.save_problem());
    EXPECT_EQ(listing(HistoryStore::open_at(history_path()).doc()),
              (Listing{{"v3", 3000}, {"v2", 2000}, {"v1", 1000}}));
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
    EXPECT_EQ(listing(HistoryStore::open_at(history_path()).doc()), both);
    EXPECT_EQ(listing(first.doc()), both) << "the window also sees what its writer merged";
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
    EXPECT_EQ(listing(store.doc()), (Listing{{"v2", 2000}, {"v1", 1000}}));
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
    EXPECT_EQ(listing(store.doc()), (Listing{{"v1", 1000}}));
    EXPECT_EQ(listing(HistoryStore::open_at(history_path()).doc()), (Listing{{"v1", 1000}}));
}

TEST_F(HistoryStoreFile, ManyActionsAreOneWriteAndRefusalsAreLeftOut) {
    HistoryStore store = HistoryStore::open_at(history_path());
    size_t applied = 0;
    ASSERT_TRUE(store.apply_all(host_, {watch("v1", 1000, "m1"), watch("bad\xff", 2000, "m2"), watch("v3", 3000, "m3")},
                                applied));
    EXPECT_EQ(applied, 2u);
    ASSERT_TRUE(store.save());
    EXPECT_EQ(listing(HistoryStore::open_at(history_path()).doc()), (Listing{{"v3", 3000}, {"v1", 1000}}));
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
    EXPECT_EQ(listing(store.doc()), (Listing{{"v1", 1000}}));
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
    EXPECT_EQ(listing(HistoryStore::open_at(history_path()).doc()), (Listing{{"v2", 2000}, {"v1", 1000}}));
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
        EXPECT_EQ(listing(mine.doc()), (Listing{{"mine", 3000}, {"theirs", 2000}}));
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
            EXPECT_EQ(listing(store.doc()), (Listing{{"new", 9000}, {"a", 8000}})) << "shown at once";
            EXPECT_EQ(read_file(history_path()), c.file) << "nothing written before the file is read";

            ASSERT_TRUE(news.until([](const HistoryStore& s) { return !s.opening(); }));
            EXPECT_EQ(store.recovery_required(), !c.readable);
            EXPECT_EQ(listing(store.doc()).value_or(Listing{}), c.shown);
            EXPECT_EQ(store.index().visible_count(), c.shown.size());
            EXPECT_EQ(store.save().has_value(), c.readable);
        }
        if (c.readable)
            EXPECT_EQ(listing(HistoryStore::open_at(history_path()).doc()), c.shown);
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
    EXPECT_EQ(listing(HistoryStore::open_at(history_path()).doc()), (Listing{{"new", 9000}, {"a", 1000}}));
}

TEST(HistoryStore, MemoryOnlyStoreWorksWithoutWriting) {
    mavo_actions::ActionHost host;
    HistoryStore store = HistoryStore::in_memory();
    EXPECT_TRUE(store.save());
    EXPECT_TRUE(store.apply(host, watch("v1", 7, "m")));
    EXPECT_TRUE(store.apply(host, OwnerHistoryAction::LegacyMigrationComplete{}));
    EXPECT_EQ(listing(store.doc()), (Listing{{"v1", 7}}));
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

// ---- compaction --------------------------------------------------------------------------------

struct CompactionFixture {
    std::string bytes;
    Listing expected;  // the visible history after one more watch of "new" at 9000
};

// 80 visible entries, each written twice, with equal times, entries removed or cleared that must
// not come back, and a padding key that pushes the saved size past the threshold.
CompactionFixture compaction_fixture(size_t padding) {
    Document doc;
    Listing visible;
    for (int i = 0; i < 80; ++i) {
        // Times 1000..1079, except four entries sharing 1030.
        uint64_t at = (i >= 28 && i < 32) ? 1030 : 1000 + uint64_t(i);
        std::string id = "v" + std::to_string(100 + i);
        apply_directly(doc, watch(id, at - 1, "old-" + id));
        apply_directly(doc, watch(id, at, "m-" + id));
        visible.emplace_back(id, at);
    }
    apply_directly(doc, watch("removed", 5000, "r1"));
    apply_directly(doc, watch("removed", 5001, "r2", false));
    apply_directly(doc, watch("cleared", 400, "c1"));
    apply_directly(doc, OwnerHistoryAction::Clear{500, "clear-a"});
    apply_directly(doc, OwnerHistoryAction::Clear{300, "clear-b"});
    apply_directly(doc, OwnerHistoryAction::LegacyMigrationComplete{});
    std::mt19937_64 rng(9);
    std::string pad(padding, '\0');
    for (auto& c : pad) c = char(rng());
    EXPECT_TRUE(doc.put(mavo::doc::ROOT, "padding", mavo::doc::Bytes{pad}));

    visible.emplace_back("new", 9000);
    std::sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return {doc.save(), visible};
}

// Compaction keeps what the page shows and the record of every video the store has seen, and
// drops what nothing shows: the records that lost, the clears one stands for, other keys.
TEST_F(HistoryStoreFile, CompactionKeepsEveryEntryAndDropsWhatNothingShows) {
    auto fixture = compaction_fixture(reko::k_history_compaction_threshold + 1024);
    write_file(history_path(), fixture.bytes);
    HistoryStore store = HistoryStore::open_at(history_path());
    ASSERT_FALSE(store.recovery_required());
    ASSERT_TRUE(store.apply(host_, watch("new", 9000, "m-new")));
    ASSERT_TRUE(store.save());

    const Document& doc = store.doc();
    EXPECT_EQ(listing(doc), fixture.expected);
    EXPECT_EQ(*doc.keys(mavo::doc::ROOT), std::vector<std::string>{"owner_history"});
    auto owner_history = reko::child_map(doc, mavo::doc::ROOT, "owner_history");
    ASSERT_TRUE(owner_history);
    auto entries = reko::child_map(doc, *owner_history, "entries");
    ASSERT_TRUE(entries);
    EXPECT_EQ(doc.keys(*entries)->size(), 83u) << "every video seen, shown or not";
    const struct {
        const char* id;
        reko::HistoryEntryRecord record;
    } kept[] = {
        {"v179", {true, 1079, "m-v179"}},
        {"removed", {false, 5001, "r2"}},
        {"cleared", {true, 400, "c1"}},
    };
    for (const auto& k : kept) {
        auto values = doc.get_all(*entries, k.id);
        ASSERT_TRUE(values);
        EXPECT_EQ(values->size(), 1u) << k.id << ": only the record that won";
        EXPECT_EQ(reko::history_entry_reader(doc, *entries, k.id), k.record) << k.id;
        EXPECT_TRUE(store.index().records(k.id)) << k.id;
    }
    auto clears = reko::child_map(doc, *owner_history, "clears");
    ASSERT_TRUE(clears);
    EXPECT_EQ(*doc.keys(*clears), std::vector<std::string>{"compacted-clear:500"});
    EXPECT_EQ(reko::max_decimal_value(doc, *clears, "compacted-clear:500"), 500u);
    EXPECT_TRUE(store.legacy_migrated());

    EXPECT_LT(fs::file_size(history_path()), reko::k_history_compaction_threshold);
    HistoryStore reopened = HistoryStore::open_at(history_path());
    EXPECT_EQ(listing(reopened.doc()), fixture.expected);
}

// A history long enough to stay over the threshold once compacted: all of it shows after the
// compaction and after reopening, and the next writes do not compact it again.
TEST_F(HistoryStoreFile, ALongHistoryKeepsEveryEntryThroughACompaction) {
    constexpr size_t k_entries = 300;
    // A writer that compacts early, so that a short history is long enough.
    reko::HistoryFolderAccess compacts_early;
    compacts_early.compact_above = 4u << 10;
    Document doc;
    // Mutation ids as unlike each other as the owner's random ones, which no compression shrinks.
    std::mt19937_64 rng(30);
    for (size_t i = 0; i < k_entries; ++i) {
        const std::string id = fmt::format("video{:05}", i);
        apply_directly(
            doc, watch(id, 1'700'000'000'000 + i, fmt::format("user:{:016x}{:016x}:watch:{}:{}", rng(), rng(), id, i)));
        doc.commit();
    }
    write_file(history_path(), doc.save());
    fs::permissions(history_path(), fs::perms(0600));

    HistoryStore store = HistoryStore::open_at(history_path(), compacts_early);
    WriterNews news(store);
    const size_t changes_before = store.doc().change_count();
    ASSERT_TRUE(store.apply(host_, watch("new", 1'800'000'000'000, "m-new")));
    ASSERT_TRUE(news.until([&](const HistoryStore& s) { return s.doc().change_count() < changes_before; }))
        << "the history is compacted";
    ASSERT_TRUE(store.save());
    EXPECT_EQ(store.index().visible_count(), k_entries + 1);
    const size_t compacted_size = fs::file_size(history_path());
    ASSERT_GT(compacted_size, compacts_early.compact_above) << "still over the threshold";

    const size_t compacted_changes = store.doc().change_count();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(store.apply(
            host_, watch(fmt::format("later{}", i), 1'900'000'000'000 + uint64_t(i), fmt::format("m-later{}", i))));
        ASSERT_TRUE(store.save());
    }
    EXPECT_EQ(store.doc().change_count(), compacted_changes + 3) << "not compacted again at every write";

    HistoryStore reopened = HistoryStore::open_at(history_path(), compacts_early);
    EXPECT_EQ(reopened.index().visible_count(), k_entries + 4);
    EXPECT_EQ(reopened.index().newest(1).front().video_id, "later2");
}

// The writer compacts while the window goes on changing the history: what the window applied to
// the document the writer has just compacted away is applied again to the compacted one as the
// window takes it in, before the writer has written it.
TEST_F(HistoryStoreFile, ChangesMadeWhileTheWriterCompactsAreKept) {
    auto fixture = compaction_fixture(reko::k_history_compaction_threshold + 1024);
    write_file(history_path(), fixture.bytes);
    FakeFolder folder;
    HistoryStore store = HistoryStore::open_at(history_path(), folder.access());
    WriterNews news(store);
    ASSERT_TRUE(store.apply(host_, watch("new", 9000, "m-new")));
    // The writer has compacted and said so; the window has not taken it in yet.
    ASSERT_TRUE(news.told());
    folder.hold(true);
    const size_t tries = folder.tries();
    ASSERT_TRUE(store.apply(host_, watch("meanwhile", 9500, "m-meanwhile")));
    ASSERT_TRUE(folder.tried(tries + 1)) << "the writer holds the change, unwritten";

    auto expected = fixture.expected;
    expected.insert(expected.begin(), {"meanwhile", 9500});
    ASSERT_TRUE(store.take_writer_news());
    EXPECT_EQ(*store.doc().keys(mavo::doc::ROOT), std::vector<std::string>{"owner_history"})
        << "the window holds the compacted document";
    EXPECT_EQ(listing(store.doc()), expected);
    EXPECT_TRUE(store.index().shown_at("meanwhile"));

    folder.hold(false);
    ASSERT_TRUE(store.save());
    ASSERT_TRUE(store.save()) << "what was applied again is written too";
    EXPECT_EQ(listing(store.doc()), expected);
    EXPECT_EQ(listing(HistoryStore::open_at(history_path()).doc()), expected);
    EXPECT_LT(fs::file_size(history_path()), reko::k_history_compaction_threshold);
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
        const auto shown = listing(store.doc()).value_or(Listing{});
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

TEST_F(HistoryStoreFile, SmallDocumentIsNotCompacted) {
    auto fixture = compaction_fixture(0);
    write_file(history_path(), fixture.bytes);
    HistoryStore store = HistoryStore::open_at(history_path());
    ASSERT_TRUE(store.apply(host_, watch("new", 9000, "m-new")));
    ASSERT_TRUE(store.save());
    EXPECT_EQ(listing(store.doc())->size(), 81u);
    auto clears =
        reko::child_map(store.doc(), *reko::child_map(store.doc(), mavo::doc::ROOT, "owner_history"), "clears");
    EXPECT_EQ(*store.doc().keys(*clears), (std::vector<std::string>{"clear-a", "clear-b"}));
}

}  // namespace
