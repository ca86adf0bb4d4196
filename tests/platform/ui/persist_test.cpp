#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <optional>
#include <thread>
#include <vector>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/ui/persist.h"
#include "tests/support/read_only_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/held_folder.h"

namespace mavo_ui::persist {
namespace {

namespace fs = std::filesystem;
using reko::test_support::TempDir;

void write_file(const fs::path& path, std::string_view bytes, mode_t mode = 0600) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

bool flag_at(const mavo::doc::Document& doc, std::string_view key) {
    auto v = doc.get(mavo::doc::ROOT, key);
    return v && v->has_value() && mavo::doc::as_bool(**v) == true;
}

// A saved document holding one flag, as bytes.
std::string saved_document() {
    mavo::doc::Document doc;
    EXPECT_TRUE(doc.put(mavo::doc::ROOT, "liked", true).has_value());
    return doc.save();
}

TEST(PersistedDocument, SavedChangesAreThereAtTheNextStart) {
    TempDir dir;
    fs::path path = dir.path() / "data" / "mavo" / "app" / "library.automerge";
    {
        PersistedDocument first = PersistedDocument::open_at(path);
        EXPECT_TRUE(first.is_persistent());
        EXPECT_FALSE(fs::exists(path)) << "opening writes nothing";
        ASSERT_TRUE(first.document().put(mavo::doc::ROOT, "liked", true).has_value());
        ASSERT_TRUE(first.save().has_value());
    }
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path.parent_path()), 0700u);

    PersistedDocument second = PersistedDocument::open_at(path);
    EXPECT_TRUE(flag_at(second.document(), "liked"));
    EXPECT_FALSE(second.set_aside().has_value());
}

TEST(PersistedDocument, SavesOnlyWhenChanged) {
    TempDir dir;
    fs::path path = dir.path() / "library.automerge";
    PersistedDocument store = PersistedDocument::open_at(path);
    ASSERT_TRUE(store.save_if_changed().has_value());
    EXPECT_FALSE(fs::exists(path));

    ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "a", true).has_value());
    ASSERT_TRUE(store.save_if_changed().has_value());
    ASSERT_TRUE(fs::exists(path));

    fs::remove(path);
    ASSERT_TRUE(store.save_if_changed().has_value());
    EXPECT_FALSE(fs::exists(path)) << "nothing changed since the last save";
}

TEST(PersistedDocument, UnreadableFilesAreSetAsideAndTheDocumentStartsEmpty) {
    const std::string good = saved_document();
    struct Case {
        const char* name;
        std::string bytes;
        size_t max_bytes;
    };
    const Case cases[] = {
        {"corrupt", "not a document at all", k_max_document_bytes},
        {"truncated", good.substr(0, good.size() / 2), k_max_document_bytes},
        {"one byte over the limit", good, good.size() - 1},
        {"empty", "", k_max_document_bytes},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::path path = dir.path() / "library.automerge";
        write_file(path, c.bytes);
        mavo::log::Capture logs;
        PersistedDocument store = PersistedDocument::open_at(path, Options{c.max_bytes});

        EXPECT_TRUE(store.is_persistent()) << c.name;
        EXPECT_FALSE(flag_at(store.document(), "liked")) << c.name;
        ASSERT_TRUE(store.set_aside().has_value()) << c.name;
        EXPECT_EQ(read_file(*store.set_aside()), c.bytes) << c.name << ": the bad file keeps its bytes";
        EXPECT_FALSE(fs::exists(path)) << c.name;
        ASSERT_EQ(logs.events().size(), 1u) << c.name;
        EXPECT_EQ(logs.events()[0].level, mavo::log::Level::Warn) << c.name;

        // The fresh document takes the file's place and opens cleanly next time.
        ASSERT_TRUE(store.save().has_value()) << c.name;
        EXPECT_FALSE(PersistedDocument::open_at(path, Options{c.max_bytes}).set_aside().has_value()) << c.name;
    }
}

TEST(PersistedDocument, AFileExactlyAtTheLimitOpens) {
    TempDir dir;
    fs::path path = dir.path() / "library.automerge";
    const std::string good = saved_document();
    write_file(path, good);
    PersistedDocument store = PersistedDocument::open_at(path, Options{good.size()});
    EXPECT_TRUE(flag_at(store.document(), "liked"));
    EXPECT_FALSE(store.set_aside().has_value());
}

TEST(PersistedDocument, ASymlinkIsSetAsideWithoutTouchingItsTarget) {
    TempDir dir;
    fs::path target = dir.path() / "elsewhere.automerge";
    const std::string good = saved_document();
    write_file(target, good);
    fs::path path = dir.path() / "library.automerge";
    fs::create_symlink(target, path);

    PersistedDocument store = PersistedDocument::open_at(path);
    EXPECT_FALSE(flag_at(store.document(), "liked"));
    ASSERT_TRUE(store.set_aside().has_value());
    EXPECT_TRUE(fs::is_symlink(*store.set_aside()));
    ASSERT_TRUE(store.save().has_value());
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_file(target), good);
}

TEST(PersistedDocument, ALooseModeIsMadePrivate) {
    TempDir dir;
    fs::path path = dir.path() / "library.automerge";
    write_file(path, saved_document(), 0644);
    PersistedDocument store = PersistedDocument::open_at(path);
    EXPECT_TRUE(flag_at(store.document(), "liked"));
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST(PersistedDocument, AnOversizedSaveIsRefusedAndTheFileKept) {
    TempDir dir;
    fs::path path = dir.path() / "library.automerge";
    const std::string good = saved_document();
    write_file(path, good);
    PersistedDocument store = PersistedDocument::open_at(path, Options{good.size()});
    ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "big", std::string(4096, 'x')).has_value());
    EXPECT_FALSE(store.save().has_value());
    EXPECT_EQ(read_file(path), good);
}

// Two windows on one profile: each saves its whole document, and the one that saves last must
// not wipe what the other saved.
TEST(PersistedDocument, TwoWindowsOnOneFileKeepBothChanges) {
    TempDir dir;
    fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
    PersistedDocument first = PersistedDocument::open_at(path);
    PersistedDocument second = PersistedDocument::open_at(path);
    ASSERT_TRUE(first.document().put(mavo::doc::ROOT, "queued_in_first", true).has_value());
    ASSERT_TRUE(second.document().put(mavo::doc::ROOT, "queued_in_second", true).has_value());
    ASSERT_TRUE(first.save_if_changed().has_value());
    ASSERT_TRUE(second.save_if_changed().has_value());

    PersistedDocument restarted = PersistedDocument::open_at(path);
    EXPECT_TRUE(flag_at(restarted.document(), "queued_in_first"));
    EXPECT_TRUE(flag_at(restarted.document(), "queued_in_second"));
    EXPECT_TRUE(flag_at(second.document(), "queued_in_first")) << "the later window sees the earlier one's change";

    // The earlier window's next save keeps the later one's change too.
    ASSERT_TRUE(first.document().put(mavo::doc::ROOT, "later_in_first", true).has_value());
    ASSERT_TRUE(first.save_if_changed().has_value());
    PersistedDocument again = PersistedDocument::open_at(path);
    EXPECT_TRUE(flag_at(again.document(), "queued_in_second"));
    EXPECT_TRUE(flag_at(again.document(), "later_in_first"));
}

TEST(PersistedDocument, AFileDamagedSinceOpeningIsSetAsideBeforeSaving) {
    TempDir dir;
    fs::path path = dir.path() / "library.automerge";
    PersistedDocument store = PersistedDocument::open_at(path);
    ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "liked", true).has_value());
    write_file(path, "damaged by someone else");

    ASSERT_TRUE(store.save().has_value());
    ASSERT_TRUE(store.health().set_aside.has_value());
    EXPECT_EQ(read_file(*store.health().set_aside), "damaged by someone else");
    EXPECT_TRUE(flag_at(PersistedDocument::open_at(path).document(), "liked"));
}

// What the application is told about keeping its document, case by case.
TEST(PersistedDocument, HealthSaysWhatWentWrong) {
    TempDir dir;
    {
        SCOPED_TRACE("a data folder that is a regular file");
        write_file(dir.path() / "plain", "x");
        PersistedDocument store = PersistedDocument::open_at(dir.path() / "plain" / "mavo" / "library.automerge");
        EXPECT_FALSE(store.is_persistent());
        EXPECT_TRUE(store.health().memory_only.has_value());
        EXPECT_FALSE(store.health().set_aside.has_value()) << "nothing was moved";
    }
    {
        SCOPED_TRACE("an unreadable file");
        fs::path path = dir.path() / "unreadable" / "library.automerge";
        write_file(path, "garbage");
        PersistedDocument store = PersistedDocument::open_at(path);
        EXPECT_TRUE(store.health().set_aside.has_value());
        EXPECT_FALSE(store.health().memory_only.has_value());
    }
    {
        SCOPED_TRACE("a save that fails, then one that works");
        fs::path folder = dir.path() / "blocked";
        PersistedDocument store = PersistedDocument::open_at(folder / "library.automerge");
        EXPECT_TRUE(store.health().ok());
        write_file(folder, "in the way");
        ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "liked", true).has_value());
        EXPECT_FALSE(store.save_if_changed().has_value());
        EXPECT_TRUE(store.health().save_error.has_value());
        fs::remove(folder);
        EXPECT_TRUE(store.save_if_changed().has_value());
        EXPECT_TRUE(store.health().ok());
    }
    EXPECT_TRUE(PersistedDocument::in_memory().health().ok()) << "memory only by choice is no trouble";
}

// Another program holding the folder's lock (a second window stuck mid-save) must not freeze this
// one: each save tries the lock once and fails at once, says it waits only once it has waited a
// while (by the clock it is given), never that changes are lost, and goes through once the lock is
// let go.
TEST(PersistedDocument, ASaveNeverWaitsForAFolderLockedByAnotherProgram) {
    TempDir dir;
    const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
    fs::create_directories(path.parent_path());
    struct Folder {
        bool held = true;
        int tries = 0;
    };
    auto folder = std::make_shared<Folder>();
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(1));
    Options options;
    options.lock_patience = std::chrono::milliseconds(2000);
    options.lock_folder = [folder](const fs::path& at) -> mavo::Result<std::optional<mavo::sys::UniqueFd>> {
        ++folder->tries;
        if (folder->held) return std::optional<mavo::sys::UniqueFd>();
        return mavo::sys::try_lock_directory(at, true);
    };
    options.now = [clock] { return *clock; };
    PersistedDocument store = PersistedDocument::open_at(path, options);
    ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "liked", true).has_value());

    struct Step {
        std::chrono::milliseconds later;
        bool told;
    };
    for (const Step& step : {Step{std::chrono::milliseconds(0), false}, Step{std::chrono::milliseconds(1999), false},
                             Step{std::chrono::milliseconds(1), true}, Step{std::chrono::milliseconds(60'000), true}}) {
        SCOPED_TRACE(step.later.count());
        *clock += step.later;
        const int tries_before = folder->tries;
        EXPECT_FALSE(store.save_if_changed().has_value());
        EXPECT_EQ(folder->tries, tries_before + 1) << "one try, no waiting";
        EXPECT_TRUE(store.waiting_for_lock());
        EXPECT_FALSE(store.health().save_error) << "nothing failed: the save waits";
        EXPECT_EQ(store.health().waiting_for_lock.has_value(), step.told) << "told only once it has waited long";
        if (store.health().waiting_for_lock) {
            EXPECT_NE(store.health().waiting_for_lock->find(path.string()), std::string::npos);
        }
    }

    folder->held = false;
    EXPECT_TRUE(store.save_if_changed().has_value());
    EXPECT_FALSE(store.waiting_for_lock());
    EXPECT_TRUE(store.health().ok());
    EXPECT_TRUE(flag_at(PersistedDocument::open_at(path).document(), "liked"));
}

// The real lock: a folder another program holds makes the save fail at once, as waiting.
TEST(PersistedDocument, TheFolderLockOfAnotherProgramIsSeen) {
    TempDir dir;
    const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
    fs::create_directories(path.parent_path());
    PersistedDocument store = PersistedDocument::open_at(path);
    ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "liked", true).has_value());
    const int other = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(store.save_if_changed().has_value());
    EXPECT_TRUE(store.waiting_for_lock());
    ::close(other);
    EXPECT_TRUE(store.save_if_changed().has_value());
    EXPECT_TRUE(flag_at(PersistedDocument::open_at(path).document(), "liked"));
}

// A library on a disk mounted read-only: its content is shown, kept in memory as it changes, and
// the application is told at once, naming the library file, that it cannot be saved there.
TEST(PersistedDocument, AReadOnlyDiskShowsTheLibraryAndSaysItCannotBeSaved) {
    TempDir dir;
    const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
    write_file(path, saved_document(), 0644);
    const std::string bytes_before = read_file(path);
    const auto seen = reko::test_support::with_read_only_folder(dir.path(), [&] {
        PersistedDocument store = PersistedDocument::open_at(path);
        std::string out = std::string("liked ") + (flag_at(store.document(), "liked") ? "shown" : "missing");
        out += "; told: " + store.health().save_error.value_or("nothing");
        (void)store.document().put(mavo::doc::ROOT, "queued", true);
        auto saved = store.save_if_changed();
        out += saved ? "; saved" : "; not saved: " + saved.error();
        out += std::string("; queued ") + (flag_at(store.document(), "queued") ? "kept" : "lost");
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine lets no test mount a folder read-only";
    EXPECT_EQ(*seen, "liked shown; told: " + path.string() +
                         " is on a read-only file system; not saved: could not write " + path.string() +
                         ": Read-only file system; queued kept");
    EXPECT_EQ(read_file(path), bytes_before);
    EXPECT_EQ(mode_of(path), 0644u) << "the file is left as it was";
}

// A library file as the window writes one: a like a change, and one like changed many times.
std::string library_file(size_t likes) {
    mavo::doc::Document doc;
    auto lib = doc.put_map(mavo::doc::ROOT, "lib");
    EXPECT_TRUE(lib.has_value());
    auto liked = doc.put_map(*lib, "likes");
    EXPECT_TRUE(liked.has_value());
    for (size_t i = 0; i < likes; ++i) {
        EXPECT_TRUE(doc.put(*liked, "v" + std::to_string(i), true).has_value());
        doc.commit();
    }
    for (int round = 0; round < 20; ++round) {
        EXPECT_TRUE(doc.put(*liked, "v7", round % 2 == 1).has_value());
        doc.commit();
    }
    return doc.save();
}

// The value at a path of map keys, when it is a yes or no.
std::optional<bool> bool_at(const mavo::doc::Document& doc, const std::vector<std::string>& path) {
    mavo::doc::ObjId map = mavo::doc::ROOT;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        auto v = doc.get(map, path[i]);
        if (!v || !*v || !mavo::doc::as_map(**v)) return std::nullopt;
        map = *mavo::doc::as_map(**v);
    }
    auto v = doc.get(map, path.back());
    if (!v || !*v) return std::nullopt;
    return mavo::doc::as_bool(**v);
}

// The map at a path, made where missing, as the window's actions make theirs.
mavo::doc::ObjId map_at(mavo::doc::Document& doc, const std::vector<std::string>& path) {
    mavo::doc::ObjId map = mavo::doc::ROOT;
    for (const std::string& key : path) {
        auto v = doc.get(map, key);
        if (v && *v && mavo::doc::as_map(**v)) {
            map = *mavo::doc::as_map(**v);
            continue;
        }
        auto made = doc.put_map(map, key);
        EXPECT_TRUE(made.has_value());
        map = *made;
    }
    return map;
}

bool wait_for(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The window shows the library before its file is read, and the user may change it meanwhile:
// nothing is written before the file is in, every entry of the file is kept, and the user's word
// wins where both wrote a key, however many times the file had written it.
TEST(PersistedDocument, ChangesMadeWhileTheFileIsReadKeepEveryEntryOfIt) {
    constexpr size_t k_likes = 50;
    struct Case {
        const char* name;
        std::vector<std::string> map;  // where the change goes
        std::string key;
        bool value;
    };
    const Case cases[] = {
        {"nothing changed meanwhile", {}, "", false},
        {"a new key in a map the file has", {"lib", "likes"}, "new", true},
        {"a key the file wrote many times", {"lib", "likes"}, "v7", false},
        {"a key at the root", {}, "flag", true},
        {"a map the file lacks", {"lib", "queue"}, "q1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "library.automerge";
        const std::string file = library_file(k_likes);
        write_file(path, file);
        PersistedDocument store = PersistedDocument::open_in_background(path);
        std::atomic<bool> told{false};
        store.on_loaded([&] { told = true; });
        ASSERT_TRUE(store.loading());
        EXPECT_TRUE(store.health().loading);
        EXPECT_TRUE(store.health().ok()) << "loading is no trouble to tell";
        EXPECT_EQ(bool_at(store.document(), {"lib", "likes", "v0"}), std::nullopt) << "nothing read before asked";

        if (!c.key.empty()) {
            ASSERT_TRUE(store.document().put(map_at(store.document(), c.map), c.key, c.value).has_value());
            store.document().commit();
        }
        ASSERT_TRUE(store.save_if_changed().has_value());
        EXPECT_EQ(read_file(path), file) << "held while the file is read";

        (void)store.take_loaded();
        ASSERT_TRUE(wait_for([&] { return told.load(); })) << "the reading thread tells the window";
        if (store.loading()) {
            EXPECT_TRUE(store.take_loaded());
        }
        EXPECT_FALSE(store.loading());
        EXPECT_FALSE(store.health().loading);
        ASSERT_TRUE(store.save_if_changed().has_value());

        PersistedDocument reopened = PersistedDocument::open_at(path);
        for (size_t i = 0; i < k_likes; ++i) {
            const std::string id = "v" + std::to_string(i);
            if (id == c.key) continue;
            EXPECT_EQ(bool_at(reopened.document(), {"lib", "likes", id}), true) << id;
        }
        if (c.key.empty()) {
            EXPECT_EQ(read_file(path), file) << "nothing to write";
            continue;
        }
        std::vector<std::string> at = c.map;
        at.push_back(c.key);
        EXPECT_EQ(bool_at(store.document(), at), c.value) << "shown";
        EXPECT_EQ(bool_at(reopened.document(), at), c.value) << "saved";
    }
}

// What the application prepares of the file's document is made on the reading thread, from the
// file's document alone, and comes with that document: not before it is taken in, and never for
// a document that starts empty.
TEST(PersistedDocument, WhatIsPreparedOfTheFileComesWithItsDocument) {
    struct Likes final : Prepared {
        explicit Likes(std::optional<bool> seen, std::thread::id by) : v3(seen), thread(by) {}
        std::optional<bool> v3;
        std::thread::id thread;
    };
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool prepared;
    };
    const Case cases[] = {
        {"a library file", library_file(5), true},
        {"no file yet", std::nullopt, false},
        {"an empty file", std::string(), false},
        {"an unreadable file, set aside", std::string("not a document"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "library.automerge";
        if (c.file) write_file(path, *c.file);
        std::atomic<int> runs{0};
        Options options;
        options.prepare = [&](const mavo::doc::Document& doc) -> std::unique_ptr<Prepared> {
            ++runs;
            return std::make_unique<Likes>(bool_at(doc, {"lib", "likes", "v3"}), std::this_thread::get_id());
        };
        PersistedDocument store = PersistedDocument::open_in_background(path, options);
        // The user writes meanwhile: the prepared read sees the file alone.
        ASSERT_TRUE(store.document().put(map_at(store.document(), {"lib", "likes"}), "v3", false).has_value());
        store.document().commit();
        EXPECT_EQ(store.prepared(), nullptr);
        store.finish_loading();
        EXPECT_EQ(runs.load(), c.prepared ? 1 : 0);
        if (!c.prepared) {
            EXPECT_EQ(store.prepared(), nullptr);
            continue;
        }
        auto* likes = dynamic_cast<Likes*>(store.prepared().get());
        ASSERT_NE(likes, nullptr);
        EXPECT_EQ(likes->v3, true) << "the file's value";
        EXPECT_NE(likes->thread, std::this_thread::get_id());
        EXPECT_EQ(bool_at(store.document(), {"lib", "likes", "v3"}), false) << "the user's word still wins";
    }
}

// A window closed before its file was read still keeps every entry: the last save waits for it.
TEST(PersistedDocument, SavingBeforeTheFileIsReadWaitsForIt) {
    TempDir dir;
    const fs::path path = dir.path() / "library.automerge";
    write_file(path, library_file(10));
    {
        PersistedDocument store = PersistedDocument::open_in_background(path);
        ASSERT_TRUE(store.document().put(map_at(store.document(), {"lib", "likes"}), "v3", false).has_value());
        ASSERT_TRUE(store.save().has_value());
    }
    PersistedDocument reopened = PersistedDocument::open_at(path);
    EXPECT_EQ(bool_at(reopened.document(), {"lib", "likes", "v0"}), true);
    EXPECT_EQ(bool_at(reopened.document(), {"lib", "likes", "v3"}), false);
}

// A file that cannot be read is never written over by the document shown while it was read: it
// is set aside (the window is told where), or, where it cannot be moved, nothing is saved at all.
TEST(PersistedDocument, AFileThatCannotBeReadBehindTheWindowIsNeverOverwritten) {
    TempDir dir;
    const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
    write_file(path, "not a document at all");
    {
        PersistedDocument store = PersistedDocument::open_in_background(path);
        ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "queued", true).has_value());
        store.finish_loading();
        ASSERT_TRUE(store.health().set_aside.has_value());
        EXPECT_EQ(read_file(*store.health().set_aside), "not a document at all");
        ASSERT_TRUE(store.save_if_changed().has_value());
        EXPECT_TRUE(flag_at(PersistedDocument::open_at(path).document(), "queued")) << "saved beside it";
    }

    write_file(path, "still not a document");
    const auto seen = reko::test_support::with_read_only_folder(dir.path(), [&] {
        PersistedDocument store = PersistedDocument::open_in_background(path);
        (void)store.document().put(mavo::doc::ROOT, "queued", true);
        store.finish_loading();
        std::string out = "kept: " + store.health().memory_only.value_or("no");
        auto saved = store.save();
        out += saved ? "; saved" : "; not saved: " + saved.error();
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine lets no test mount a folder read-only";
    EXPECT_TRUE(seen->starts_with("kept: ")) << *seen;
    EXPECT_NE(*seen, "kept: no; saved") << "the window is told";
    EXPECT_EQ(read_file(path), "still not a document");
}

TEST(PersistOpen, PlacesTheDocumentUnderTheDataDirectoryByApplicationId) {
    TempDir dir;
    const char* previous = std::getenv("XDG_DATA_HOME");
    std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);

    struct Case {
        const char* app_id;
        bool persistent;
    };
    const Case cases[] = {
        {"org.reko.app", true}, {"app", true},      {"../escape", false}, {"org/reko", false},
        {"org..reko", false},   {".hidden", false}, {"", false},          {"org.reko.", false},
    };
    for (const Case& c : cases) {
        auto path = library_path(c.app_id);
        EXPECT_EQ(path.has_value(), c.persistent) << c.app_id;
        PersistedDocument store = open(c.app_id);
        EXPECT_EQ(store.is_persistent(), c.persistent) << c.app_id;
        ASSERT_TRUE(store.save().has_value());
    }
    EXPECT_EQ(*library_path("org.reko.app"), dir.path() / "mavo" / "org.reko.app" / "library.automerge");
    EXPECT_TRUE(fs::exists(dir.path() / "mavo" / "org.reko.app" / "library.automerge"));

    if (previous) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

// ---- saving behind the window ----

// Takes in the save under way once it has ended: the outcome of the call that took it in.
mavo::Status settle_behind(PersistedDocument& store) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (store.saving_behind() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(store.saving_behind()) << "the save behind never ended";
    return store.save_behind();
}

// Saves behind until all is written and taken in; a save that found the folder locked (by another
// window's save) is tried again. A save a call starts may end before anyone looks, and only the
// next call takes it in: done once two calls in a row left none under way and took in nothing new.
void save_all_behind(PersistedDocument& store) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    mavo::Status saved = mavo::Ok{};
    for (int quiet = 0; quiet < 2 && std::chrono::steady_clock::now() < deadline;) {
        const size_t known = store.document().change_count();
        saved = settle_behind(store);
        const bool under_way = store.saving_behind() || (!saved && store.waiting_for_lock());
        quiet = under_way || store.document().change_count() != known ? 0 : quiet + 1;
    }
    EXPECT_TRUE(saved.has_value()) << saved.error();
    EXPECT_FALSE(store.saving_behind());
}

TEST(SaveBehind, WritesWhatChangedAndTakesInWhatAnotherWindowSaved) {
    TempDir dir;
    const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
    PersistedDocument window = PersistedDocument::open_at(path);
    PersistedDocument other = PersistedDocument::open_at(path);

    ASSERT_TRUE(window.save_behind().has_value());
    EXPECT_FALSE(window.saving_behind()) << "nothing changed, nothing to save";

    ASSERT_TRUE(window.document().put(mavo::doc::ROOT, "first", true).has_value());
    ASSERT_TRUE(window.save_behind().has_value());
    // Written while the first save is under way: the next save takes it.
    ASSERT_TRUE(window.document().put(mavo::doc::ROOT, "meanwhile", true).has_value());
    ASSERT_TRUE(settle_behind(window).has_value());
    ASSERT_TRUE(settle_behind(window).has_value());
    EXPECT_FALSE(window.saving_behind());
    {
        PersistedDocument read = PersistedDocument::open_at(path);
        EXPECT_TRUE(flag_at(read.document(), "first"));
        EXPECT_TRUE(flag_at(read.document(), "meanwhile"));
    }

    ASSERT_TRUE(other.document().put(mavo::doc::ROOT, "from_the_other_window", true).has_value());
    ASSERT_TRUE(other.save().has_value());
    ASSERT_TRUE(window.document().put(mavo::doc::ROOT, "later", true).has_value());
    ASSERT_TRUE(window.save_behind().has_value());
    ASSERT_TRUE(settle_behind(window).has_value());
    EXPECT_TRUE(flag_at(window.document(), "from_the_other_window")) << "the file's changes come into the window";
    EXPECT_FALSE(window.saving_behind()) << "taking them in is no change of the window's to save";
    PersistedDocument read = PersistedDocument::open_at(path);
    for (const char* key : {"first", "meanwhile", "from_the_other_window", "later"})
        EXPECT_TRUE(flag_at(read.document(), key)) << key;
}

// The disk may take its time (here: a folder lock that is granted only when the test says so);
// the window's call returns at once all the same.
TEST(SaveBehind, TheWindowNeverWaitsForTheDisk) {
    TempDir dir;
    const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
    auto gate = mavo_ui::testing::HeldFolder::make(true);
    Options options;
    options.lock_folder = gate->lock_folder();
    PersistedDocument store = PersistedDocument::open_at(path, options);
    ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "liked", true).has_value());
    ASSERT_TRUE(store.save_behind().has_value());
    ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "again", true).has_value());
    ASSERT_TRUE(store.save_behind().has_value()) << "returns while the first save still waits";
    EXPECT_TRUE(store.saving_behind());
    EXPECT_FALSE(fs::exists(path));
    gate->let_go();
    ASSERT_TRUE(settle_behind(store).has_value());
    ASSERT_TRUE(settle_behind(store).has_value());
    PersistedDocument read = PersistedDocument::open_at(path);
    EXPECT_TRUE(flag_at(read.document(), "liked"));
    EXPECT_TRUE(flag_at(read.document(), "again"));
}

// What the window does while a save is under way is saved by the next: a change committed then
// (as every action is) as much as one still pending, even when the save under way brings another
// window's changes along.
TEST(SaveBehind, AChangeMadeWhileASaveIsUnderWayIsSavedNext) {
    for (const bool committed : {false, true}) {
        for (const bool other_saved : {false, true}) {
            SCOPED_TRACE(fmt::format("committed {}, another window saved {}", committed, other_saved));
            TempDir dir;
            const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
            auto gate = mavo_ui::testing::HeldFolder::make(true);
            Options options;
            options.lock_folder = gate->lock_folder();
            PersistedDocument store = PersistedDocument::open_at(path, options);
            // Never leaves a save waiting at the gate: the store waits for it as it goes.
            const std::shared_ptr<void> opened_at_the_end(nullptr, [gate](void*) { gate->let_go(); });
            if (other_saved) {
                PersistedDocument other = PersistedDocument::open_at(path);
                ASSERT_TRUE(other.document().put(mavo::doc::ROOT, "other_window", true).has_value());
                ASSERT_TRUE(other.save().has_value());
            }
            ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "liked", true).has_value());
            ASSERT_TRUE(store.save_behind().has_value());
            ASSERT_TRUE(store.saving_behind());
            ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "meanwhile", true).has_value());
            if (committed) store.document().commit();
            gate->let_go();
            save_all_behind(store);
            PersistedDocument read = PersistedDocument::open_at(path);
            EXPECT_TRUE(flag_at(read.document(), "liked"));
            EXPECT_TRUE(flag_at(read.document(), "meanwhile"));
        }
    }
}

// A library read behind the window: its saves start from a replica made while reading.
TEST(SaveBehind, ALibraryReadBehindTheWindowKeepsWhatTheFileHeld) {
    TempDir dir;
    const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
    write_file(path, saved_document());
    PersistedDocument window = PersistedDocument::open_in_background(path);
    ASSERT_TRUE(window.document().put(mavo::doc::ROOT, "while_reading", true).has_value());
    window.finish_loading();
    {
        PersistedDocument other = PersistedDocument::open_at(path);
        ASSERT_TRUE(other.document().put(mavo::doc::ROOT, "other_window", true).has_value());
        ASSERT_TRUE(other.save().has_value());
    }
    ASSERT_TRUE(window.document().put(mavo::doc::ROOT, "after_reading", true).has_value());
    ASSERT_TRUE(window.save_behind().has_value());
    ASSERT_TRUE(settle_behind(window).has_value());
    EXPECT_TRUE(flag_at(window.document(), "other_window"));
    PersistedDocument read = PersistedDocument::open_at(path);
    for (const char* key : {"liked", "while_reading", "other_window", "after_reading"})
        EXPECT_TRUE(flag_at(read.document(), key)) << key;
}

// What went wrong reaches health() as it does for a save that waits, once the save is taken in.
TEST(SaveBehind, TellsWhatWentWrongAsTheSaveThatWaits) {
    struct Case {
        const char* name;
        size_t max_bytes;
        // Done after opening, before the change; the file's bytes are then kept to compare.
        std::function<void(const fs::path& path)> before;
        bool held = false;
        bool saved;
        std::function<void(PersistedDocument&, const fs::path& path)> check;
    };
    const Case cases[] = {
        {"a folder another program holds",
         k_max_document_bytes,
         {},
         true,
         false,
         [](PersistedDocument& store, const fs::path&) {
             EXPECT_TRUE(store.waiting_for_lock());
             EXPECT_FALSE(store.health().save_error);
         }},
        {"a file damaged since opening", k_max_document_bytes,
         [](const fs::path& path) { write_file(path, "damaged by someone else"); }, false, true,
         [](PersistedDocument& store, const fs::path& path) {
             ASSERT_TRUE(store.health().set_aside.has_value());
             EXPECT_EQ(read_file(*store.health().set_aside), "damaged by someone else");
             EXPECT_TRUE(flag_at(PersistedDocument::open_at(path).document(), "liked"));
         }},
        {"a document over the size limit",
         16,
         {},
         false,
         false,
         [](PersistedDocument& store, const fs::path& path) {
             EXPECT_TRUE(store.health().save_error.has_value());
             EXPECT_FALSE(fs::exists(path)) << "nothing is written";
         }},
        {"a file where the folder belongs", k_max_document_bytes,
         [](const fs::path& path) {
             fs::remove_all(path.parent_path());
             write_file(path.parent_path(), "in the way");
         },
         false, false,
         [](PersistedDocument& store, const fs::path&) { EXPECT_TRUE(store.health().save_error.has_value()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
        fs::create_directories(path.parent_path());
        Options options;
        options.max_bytes = c.max_bytes;
        options.lock_patience = std::chrono::milliseconds(0);
        const bool held = c.held;
        options.lock_folder = [held](const fs::path& at) -> mavo::Result<std::optional<mavo::sys::UniqueFd>> {
            if (held) return std::optional<mavo::sys::UniqueFd>();
            return mavo::sys::try_lock_directory(at, true);
        };
        PersistedDocument store = PersistedDocument::open_at(path, options);
        if (c.before) c.before(path);
        ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "liked", true).has_value());
        ASSERT_TRUE(store.save_behind().has_value()) << "the window is told nothing before the save ends";
        EXPECT_EQ(settle_behind(store).has_value(), c.saved);
        c.check(store, path);
    }
}

// Another window saves again and again while this one saves behind in a tight loop, asking all
// the while whether its save has ended: a save that ends just as it asks must still be taken in,
// or what it brought of the other window never reaches this one, and every later save of the
// other window builds on what is missing.
TEST(SaveBehind, EverySaveThatEndsIsTakenInWhileAnotherWindowSaves) {
    constexpr int k_rounds = 3;
    constexpr int k_other_saves = 60;
    for (int round = 0; round < k_rounds; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
        PersistedDocument window = PersistedDocument::open_at(path);
        PersistedDocument other = PersistedDocument::open_at(path);
        mavo::log::Capture log;

        std::atomic<bool> other_done{false};
        std::thread other_window([&] {
            for (int i = 0; i < k_other_saves; ++i) {
                EXPECT_TRUE(other.document().put(mavo::doc::ROOT, fmt::format("other_{}", i), true).has_value());
                // The window's save holds the folder for a moment: the other tries again.
                while (!other.save().has_value() && other.waiting_for_lock()) std::this_thread::yield();
            }
            other_done = true;
        });
        int64_t written = 0;
        while (!other_done) {
            if (!window.saving_behind()) {
                ASSERT_TRUE(window.document().put(mavo::doc::ROOT, "window", ++written).has_value());
            }
            (void)window.save_behind();
        }
        other_window.join();
        // One more change brings in what the other window saved last.
        ASSERT_TRUE(window.document().put(mavo::doc::ROOT, "window", ++written).has_value());
        save_all_behind(window);

        int missing = 0;
        for (int i = 0; i < k_other_saves; ++i)
            missing += flag_at(window.document(), fmt::format("other_{}", i)) ? 0 : 1;
        EXPECT_EQ(missing, 0) << "of the other window's keys, in this one";
        std::vector<std::string> errors;
        for (const mavo::log::Event& event : log.events())
            if (event.level == mavo::log::Level::Error) errors.push_back(event.message);
        EXPECT_TRUE(errors.empty()) << errors.size() << " errors, the first: " << errors.front();
        if (HasFailure()) break;
    }
}

// A window whose document lacks changes the saving side holds (here: put back to what it held
// before it took in another window's save) cannot take in what later saves bring, for that builds
// on what it lacks. It is not left behind: the next save brings everything, unasked.
TEST(SaveBehind, AWindowThatCannotTakeInASaveCatchesUpWithTheWholeFile) {
    TempDir dir;
    const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
    PersistedDocument window = PersistedDocument::open_at(path);
    ASSERT_TRUE(window.document().put(mavo::doc::ROOT, "window_first", true).has_value());
    save_all_behind(window);
    const std::string before_the_other = window.document().save();

    PersistedDocument other = PersistedDocument::open_at(path);
    ASSERT_TRUE(other.document().put(mavo::doc::ROOT, "other_first", true).has_value());
    ASSERT_TRUE(other.save().has_value());
    ASSERT_TRUE(window.document().put(mavo::doc::ROOT, "window_second", true).has_value());
    save_all_behind(window);
    ASSERT_TRUE(flag_at(window.document(), "other_first"));

    auto lacking = mavo::doc::Document::load(before_the_other);
    ASSERT_TRUE(lacking.has_value());
    window.document() = std::move(*lacking);
    ASSERT_TRUE(other.document().put(mavo::doc::ROOT, "other_second", true).has_value());
    ASSERT_TRUE(other.save().has_value());
    mavo::log::Capture log;
    ASSERT_TRUE(window.save_behind().has_value());
    save_all_behind(window);

    for (const char* key : {"window_first", "window_second", "other_first", "other_second"})
        EXPECT_TRUE(flag_at(window.document(), key)) << key;
    size_t refused = 0;
    for (const mavo::log::Event& event : log.events()) refused += event.level == mavo::log::Level::Error ? 1 : 0;
    EXPECT_EQ(refused, 1u) << "the save that could not be taken in, told once";
}

TEST(SaveBehind, TheEndAndASaveThatWaitsWaitForTheSaveUnderWay) {
    TempDir dir;
    const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
    {
        PersistedDocument store = PersistedDocument::open_at(path);
        ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "behind", true).has_value());
        ASSERT_TRUE(store.save_behind().has_value());
        ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "waited_for", true).has_value());
        ASSERT_TRUE(store.save_if_changed().has_value());
        EXPECT_FALSE(store.saving_behind());
        PersistedDocument read = PersistedDocument::open_at(path);
        EXPECT_TRUE(flag_at(read.document(), "behind"));
        EXPECT_TRUE(flag_at(read.document(), "waited_for"));

        ASSERT_TRUE(store.document().put(mavo::doc::ROOT, "at_the_end", true).has_value());
        ASSERT_TRUE(store.save_behind().has_value());
    }
    EXPECT_TRUE(flag_at(PersistedDocument::open_at(path).document(), "at_the_end"));
}

}  // namespace
}  // namespace mavo_ui::persist
