/*
 * Checks that atomic_file writes put exactly the given bytes and mode in place of the target, and
 * leave no temporary file behind, whether they succeed or fail. The helpers read a file back byte
 * for byte, report its permission bits without following links, and list a folder's names in
 * sorted order, so expected listings can be compared directly. UmaskGuard sets the process umask
 * for one test and restores the old mask when the test ends, so the mode checks do not depend on
 * the environment. Failures are provoked through the shape of the tree or a read-only mount, and
 * the last tests plant old leftover temporary files to see which ones a write removes.
 */
#include "platform/sys/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/read_only_view.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using reko::test_support::TempDir;

// Reads in binary mode so that embedded NULs and newlines come back unchanged.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat reports a symlink's own mode instead of its target's; the 07777 mask drops the file-type
// bits, so a regular file with st_mode 0100600 gives 0600.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sorting makes the result independent of the order in which the directory is iterated.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The umask must not loosen or tighten the mode the caller asked for.
class UmaskGuard {
public:
    // umask returns the previous mask; it is stored here so the destructor can put it back.
    explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(AtomicFile, WritesPrivateFileWithExactContent) {
    TempDir dir;
    UmaskGuard umask(0);
    const fs::path path = dir.path() / "peers.json";
    // The length is given because the literal holds a NUL, and without it the string would stop at
    // "binary".
    const std::string bytes("binary\0content\n", 15);
    ASSERT_TRUE(atomic_file::write_private(path, bytes));
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_EQ(mode_of(path), 0600u);
    // Only the target is left, which shows that the temporary file was renamed into place and not
    // kept.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"peers.json"});
}

TEST(AtomicFile, ReplacesExistingFileAndTightensItsMode) {
    TempDir dir;
    const fs::path path = dir.path() / "state";
    { std::ofstream(path) << "an older and much longer content"; }
    // Starting from 0644 shows that the replacement gets 0600 and does not inherit the old mode.
    fs::permissions(path, fs::perms(0644));
    ASSERT_TRUE(atomic_file::write_private(path, "new"));
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state"});
}

TEST(AtomicFile, CreatesMissingParentsPrivately) {
    TempDir dir;
    UmaskGuard umask(0);
    const fs::path path = dir.path() / "a" / "b" / "c" / "file";
    // With umask 0, the file must get exactly 0640 and each created folder exactly 0700.
    ASSERT_TRUE(atomic_file::write_creating_parent_with_mode(path, "x", 0640));
    EXPECT_EQ(read_file(path), "x");
    EXPECT_EQ(mode_of(path), 0640u);
    for (const auto& d : {dir.path() / "a", dir.path() / "a" / "b", dir.path() / "a" / "b" / "c"}) {
        EXPECT_EQ(mode_of(d), 0700u) << d;
    }
}

TEST(AtomicFile, WritePrivateDoesNotCreateParents) {
    TempDir dir;
    auto st = atomic_file::write_private(dir.path() / "missing" / "file", "x");
    ASSERT_FALSE(st);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(AtomicFile, ReplacesSymlinkInsteadOfWritingThroughIt) {
    TempDir dir;
    const fs::path victim = dir.path() / "victim";
    { std::ofstream(victim) << "keep me"; }
    const fs::path link = dir.path() / "link";
    fs::create_symlink(victim, link);
    // The link is replaced by a regular file, and the file it pointed to keeps its content.
    ASSERT_TRUE(atomic_file::write_private(link, "new"));
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read_file(link), "new");
}

// Root ignores permission bits, so failures are provoked through the shape of the tree.
TEST(AtomicFile, FailuresLeaveNoTemporaryFileBehind) {
    struct Case {
        const char* name;
        fs::path target;  // relative to the test directory
        bool create_parents;
    };
    const Case cases[] = {
        {"target is a directory", "dir", false},
        {"parent is a regular file", "plain/file", false},
        {"parent is a regular file, creating parents", "plain/sub/file", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path() / "dir");
        fs::create_directory(dir.path() / "dir" / "inside");
        { std::ofstream(dir.path() / "plain") << "p"; }
        // This listing is taken before the write; after the write fails, the same listing shows
        // that no temporary file was left beside the target.
        const auto before = names_in(dir.path());
        atomic_file::WriteOptions options;
        options.create_parents = c.create_parents;
        auto st = atomic_file::write(dir.path() / c.target, "bytes", options);
        EXPECT_FALSE(st) << c.name;
        EXPECT_EQ(names_in(dir.path()), before) << c.name;
        // The directory case must leave the directory and its one entry untouched.
        EXPECT_EQ(names_in(dir.path() / "dir"), std::vector<std::string>{"inside"}) << c.name;
        EXPECT_EQ(read_file(dir.path() / "plain"), "p") << c.name;
    }
}

// The temporary file beside the target is ours, not the reader's: a failed write names the file
// the caller asked for.
TEST(AtomicFile, AFailedWriteNamesTheFileNotItsTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "library.automerge";
    EXPECT_FALSE(atomic_file::on_read_only_file_system(target));
    // The lambda gives one string that records whether the folder looked read-only and, on
    // failure, the error text; an empty result means the folder could not be made read-only.
    const auto seen = reko::test_support::with_read_only_folder(dir.path(), [&] {
        auto written = atomic_file::write_private(target, "bytes");
        return std::string(atomic_file::on_read_only_file_system(target) ? "read-only; " : "writable; ") +
               (written ? std::string("written") : written.error());
    });
    if (!seen) GTEST_SKIP() << "this machine lets no test mount a folder read-only";
    // The error text must name the target path, not the temporary file's name.
    EXPECT_EQ(*seen, "read-only; could not write " + target.string() + ": Read-only file system");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace

namespace {

// A writer killed with -9 between creating its temporary file and renaming it leaves the file
// behind. The next write of the same file removes those left before this process began, and
// nothing else: not a writer's file of now, not another file's, not a name that only looks alike.
TEST(AtomicFile, AWriteRemovesTheTemporaryFilesAKilledWriterLeft) {
    TempDir dir;
    const fs::path target = dir.path() / "abc.automerge";
    // With old set, plant gives the file access and modification times of 1,000,000 seconds after
    // the epoch, which is before this process began.
    const auto plant = [&](const std::string& name, bool old) {
        std::ofstream(dir.path() / name) << "half";
        if (!old) return;
        const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / name).c_str(), times, 0), 0);
    };
    // Of the names planted here, only this one and the next are old and match a dot, the target's
    // name, a hex id and ".tmp". The expected listing below is missing just these two.
    plant(".abc.automerge.0123456789ab.tmp", true);
    plant(".abc.automerge.4242.tmp", true);
    // This name has the right form but a current time, so it stands for a writer that may still be
    // running.
    plant(".abc.automerge.fedcba987654.tmp", false);
    plant(".other.automerge.0123456789ab.tmp", true);
    plant(".abc.automerge.not-hex.tmp", true);
    plant(".abc.automerge.0123456789xy.tmp", true);
    plant("abc.automerge.0123456789ab.tmp", true);
    plant(".abc.automerge.0123456789ab.tmp.keep", true);

    ASSERT_TRUE(atomic_file::write_private(target, "new").has_value());
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".abc.automerge.0123456789ab.tmp.keep", ".abc.automerge.0123456789xy.tmp",
                                        ".abc.automerge.fedcba987654.tmp", ".abc.automerge.not-hex.tmp",
                                        ".other.automerge.0123456789ab.tmp", "abc.automerge",
                                        "abc.automerge.0123456789ab.tmp"}));
    EXPECT_EQ(read_file(target), "new");
}

// In a folder others can write to, a file named like a killed writer's may be someone else's: it
// is not ours to remove, however old.
TEST(AtomicFile, AWriteLeavesAnotherUsersTemporaryFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a test's file to another user";
    TempDir dir;
    const fs::path target = dir.path() / "abc.automerge";
    const fs::path theirs = dir.path() / ".abc.automerge.0123456789ab.tmp";
    std::ofstream(theirs) << "half";
    // This is any uid other than root's own, so the planted file has a different owner.
    constexpr uid_t k_someone_else = 65534;
    ASSERT_EQ(::chown(theirs.c_str(), k_someone_else, k_someone_else), 0);
    // The old times would make the file removable, so the only thing keeping it is its owner.
    const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, theirs.c_str(), times, 0), 0);

    ASSERT_TRUE(atomic_file::write_private(target, "new").has_value());
    // The other user's file stays beside the new target.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".abc.automerge.0123456789ab.tmp", "abc.automerge"}));
}

}  // namespace
