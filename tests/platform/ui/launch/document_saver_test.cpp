// The window's saver: a save that failed is tried again on its own, with a pause that grows while
// it keeps failing, and the timer is gone once a save goes through.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/doc/document.h"
#include "platform/sys/fd.h"
#include "platform/ui/launch/document_saver.h"
#include "platform/ui/persist.h"
#include "tests/support/temp_dir.h"

namespace mavo_ui::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using persist::PersistedDocument;

// Disk states that the test switches between frames to make saves fail in two different ways.
enum class Disk { Fine, Full, HeldByAnotherProgram };

struct Fixture {
    Fixture() {
        persist::Options options;
        // Captures the shared_ptr by value, so a later change to *disk is seen by the next lock
        // attempt. Full returns an error, HeldByAnotherProgram returns an empty optional (no lock
        // taken), and Fine takes a real directory lock.
        options.lock_folder = [disk = disk](const fs::path& at) -> mavo::Result<std::optional<mavo::sys::UniqueFd>> {
            if (*disk == Disk::Full) return mavo::err("No space left on device");
            if (*disk == Disk::HeldByAnotherProgram) return std::optional<mavo::sys::UniqueFd>();
            return mavo::sys::try_lock_directory(at, true);
        };
        store.emplace(PersistedDocument::open_at(path, options));
        // The saver reads time from *clock, so the test advances time by exact pauses without
        // sleeping.
        saver.emplace(*store, true, [clock = clock] { return *clock; });
    }

    // A frame ends: the saver runs, and whatever save it started is let finish.
    void frame() {
        saver->after_frame();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (store->saving_behind() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_FALSE(store->saving_behind()) << "the save behind never ended";
    }

    bool saved(const char* key) const {
        // Opens a fresh view of the file, so saved() checks what reached the disk rather than the
        // document in memory.
        PersistedDocument read = PersistedDocument::open_at(path);
        auto value = read.document().get(mavo::doc::ROOT, key);
        return value && value->has_value() && mavo::doc::as_bool(**value) == true;
    }

    reko::test_support::TempDir dir;
    // Declared after dir, so dir is constructed first and dir.path() is ready when this is
    // initialised.
    const fs::path path = dir.path() / "mavo" / "app" / "library.automerge";
    std::shared_ptr<Disk> disk = std::make_shared<Disk>(Disk::Fine);
    std::shared_ptr<std::chrono::steady_clock::time_point> clock =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(1));
    std::optional<PersistedDocument> store;
    std::optional<DocumentSaver> saver;
};

TEST(DocumentSaver, AFailedSaveIsTriedAgainOnItsOwnWithAGrowingPauseUntilItGoesThrough) {
    struct Case {
        const char* name;
        Disk trouble;
        std::vector<std::chrono::milliseconds> pauses;
    };
    // Each pause doubles the one before; for a full disk the pauses stop growing at 60 s, as the
    // last two entries show.
    const Case cases[] = {
        {"a full disk", Disk::Full, {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s}},
        {"a folder another program holds", Disk::HeldByAnotherProgram, {100ms, 200ms, 400ms, 800ms, 1600ms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.frame();
        EXPECT_EQ(f.saver->retry_in(), std::nullopt) << "no timer while nothing failed";

        *f.disk = c.trouble;
        ASSERT_TRUE(f.store->document().put(mavo::doc::ROOT, "liked", true).has_value());
        f.frame();  // starts the save
        for (const std::chrono::milliseconds pause : c.pauses) {
            SCOPED_TRACE(pause.count());
            f.frame();  // takes in its failure
            ASSERT_EQ(f.saver->retry_in(), pause);
            *f.clock += pause - 1ms;
            f.frame();
            EXPECT_FALSE(f.store->saving_behind()) << "nothing is tried before the pause ends";
            EXPECT_EQ(f.saver->retry_in(), 1ms);
            *f.clock += 1ms;
            f.frame();  // tried again, without any change of the user's
            EXPECT_EQ(f.saver->retry_in(), std::nullopt) << "no timer while the save is under way";
        }

        f.frame();  // takes in the last failure
        *f.disk = Disk::Fine;
        ASSERT_TRUE(f.saver->retry_in().has_value());
        *f.clock += *f.saver->retry_in();
        // The first frame starts the retry and the second takes in its success.
        f.frame();
        f.frame();
        EXPECT_EQ(f.saver->retry_in(), std::nullopt);
        EXPECT_FALSE(f.store->health().save_error);
        EXPECT_FALSE(f.store->waiting_for_lock());
        EXPECT_TRUE(f.saved("liked"));

        // Trouble later starts again from the first pause.
        *f.disk = c.trouble;
        ASSERT_TRUE(f.store->document().put(mavo::doc::ROOT, "queued", true).has_value());
        f.frame();
        f.frame();
        // The pause starts over at the first value, not where the earlier trouble left it.
        EXPECT_EQ(f.saver->retry_in(), c.pauses.front());
    }
}

}  // namespace
}  // namespace mavo_ui::launch
