/*
 * Checks try_lock_directory, whose outer result is an error when the path cannot be opened as a
 * lockable directory, and whose inner optional is empty when another descriptor already holds the
 * exclusive lock. The first test takes the lock itself through a separate descriptor with flock,
 * releases it, and then races two calls against each other. The second runs a table of symlink and
 * missing-path cases against the follow-link flag.
 */
#include "platform/sys/fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using reko::test_support::TempDir;

// A lock someone else holds is reported at once, never waited for; once let go it is taken, and
// held until the descriptor closes.
TEST(LockDirectory, ALockHeldElsewhereIsReportedWithoutWaiting) {
    TempDir dir;
    // A separate open file description is needed, because flock locks belong to the description. A
    // lock taken here therefore conflicts with the one try_lock_directory takes.
    const int other = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // LOCK_NB keeps this setup from blocking, and it must succeed because nothing else holds the
    // fresh directory.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    auto busy = mavo::sys::try_lock_directory(dir.path(), false);
    ASSERT_TRUE(busy) << busy.error();
    // Success with an empty inner value is the busy report, which is distinct from an error.
    EXPECT_FALSE(busy->has_value());

    ::close(other);
    // Closing the only descriptor on that description releases its flock, so the next attempt must
    // get the lock.
    auto taken = mavo::sys::try_lock_directory(dir.path(), false);
    ASSERT_TRUE(taken) << taken.error();
    ASSERT_TRUE(taken->has_value());
    // The lock held in taken is still alive here. This call opens its own description and so must
    // see that lock as held.
    auto again = mavo::sys::try_lock_directory(dir.path(), false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->has_value()) << "held while the first descriptor is open";
}

TEST(LockDirectory, RefusesWhatIsNotADirectoryOfItsOwn) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    // A link that is not followed must give an error, a followed link must lock the real directory
    // behind it, and a missing path must give an error.
    const struct {
        const char* name;
        fs::path path;
        bool follow_link;
        bool locks;
    } cases[] = {
        {"a link, not followed", dir.path() / "link", false, false},
        {"a link, followed", dir.path() / "link", true, true},
        {"missing", dir.path() / "missing", true, false},
    };
    for (const auto& c : cases) {
        auto locked = mavo::sys::try_lock_directory(c.path, c.follow_link);
        // A case counts as locking only when the outer result succeeds and carries a lock. The
        // next check requires the non-locking cases to fail outright rather than report busy.
        EXPECT_EQ(locked.has_value() && locked->has_value(), c.locks) << c.name;
        if (!c.locks) {
            EXPECT_FALSE(locked.has_value()) << c.name << ": an error, not a busy lock";
        }
    }
}

}  // namespace
