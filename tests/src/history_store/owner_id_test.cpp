/*
 * Tests owner_id, which picks the id that history is stored under from OwnerIdSources, a bundle of
 * injectable inputs: a runtime identity, a data directory, a temporary directory, an environment
 * lookup and a user id. The fixture makes the runtime identity fail and serves the environment
 * from a map, so each test reaches the later sources. The order checked is the runtime identity,
 * then an id stored in history-owner under the data directory, else a fresh random id written
 * there, else one hashed from user and host names, else a fresh id on each call. Without a data
 * directory, a per-user directory under the temporary directory takes its place, and a link, a
 * directory owned by another user or one open to others is refused.
 */
#include "history_store/owner_id.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/base/fnv.h"
#include "platform/base/log.h"
#include "files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using reko::history_store::OwnerIdSources;
using reko::test_support::TempDir;

using reko::history_test::read_file;
using reko::history_test::write_file;

// A fresh id is user: followed by exactly 32 lowercase hex digits; the stored and hashed ids used
// in these tests do not match.
bool is_fresh_id(const std::string& id) { return std::regex_match(id, std::regex("user:[0-9a-f]{32}")); }

class OwnerId : public ::testing::Test {
protected:
    OwnerId() {
        // Fails by default, so owner_id falls through to the file and environment sources.
        sources_.runtime_identity = [] {
            return mavo::Result<runtime_identity::RuntimeIdentity>(mavo::err("no identity"));
        };
        sources_.data_local_dir = dir_.path() / "data";
        sources_.temp_dir = dir_.path() / "tmp";
        fs::create_directories(sources_.temp_dir);
        // Looks names up in env_, which each test sets, so the real environment never reaches
        // owner_id.
        sources_.env = [this](const char* name) -> std::optional<std::string> {
            auto it = env_.find(name);
            if (it == env_.end()) return std::nullopt;
            return it->second;
        };
        sources_.uid = ::geteuid();
    }

    // Where the id file is kept: mavo/reko/history-owner under the data directory.
    fs::path owner_file() const { return dir_.path() / "data" / "mavo" / "reko" / "history-owner"; }

    // A data home that cannot hold the file: a path under a regular file.
    void make_data_home_unwritable() {
        write_file(dir_.path() / "plain", "x");
        sources_.data_local_dir = dir_.path() / "plain" / "data";
    }

    TempDir dir_;
    OwnerIdSources sources_;
    std::map<std::string, std::string> env_;
};

TEST_F(OwnerId, RuntimeIdentityWinsAndTouchesNoFile) {
    runtime_identity::RuntimeIdentity identity;
    // Byte i holds i*8, so the expected id is user: followed by those bytes in lowercase hex (00,
    // 08, 10, up to f8), with no hashing.
    for (size_t i = 0; i < identity.identifier.size(); ++i) identity.identifier[i] = uint8_t(i * 8);
    sources_.runtime_identity = [identity] { return mavo::Result<runtime_identity::RuntimeIdentity>(identity); };
    write_file(owner_file(), "user:stored");
    // A stored id exists, yet the runtime identity comes first and the file is left unchanged.
    EXPECT_EQ(reko::history_store::owner_id(sources_),
              "user:0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8");
    EXPECT_EQ(read_file(owner_file()), "user:stored");
}

// A file saved by an editor or written with `echo` ends in a line break: the same owner, and so
// the same history, not a new one. The file itself is left as the user wrote it.
TEST_F(OwnerId, StoredIdIsTheSameIdWhateverWhiteSpaceSurroundsIt) {
    const struct {
        const char* name;
        const char* content;
        const char* id;
    } cases[] = {
        {"plain", "user:abc", "user:abc"},
        {"with a line break", "user:abc\n", "user:abc"},
        {"with a carriage return and line break", "user:abc\r\n", "user:abc"},
        {"indented, with trailing spaces", " \tuser:abc  \n\n", "user:abc"},
        {"white space inside is part of the id", "user:a b\n", "user:a b"},
        {"shortest", "user:x\n", "user:x"},
    };
    for (const auto& c : cases) {
        write_file(owner_file(), c.content);
        EXPECT_EQ(reko::history_store::owner_id(sources_), c.id) << c.name;
        EXPECT_EQ(read_file(owner_file()), c.content) << c.name;
    }
}

TEST_F(OwnerId, UnusableStoredIdIsReplacedByAFreshOne) {
    const std::pair<const char*, std::string> cases[] = {
        {"missing", ""},
        {"prefix only", "user:"},
        {"prefix and white space only", "user: \n"},
        {"other prefix", "owner:abc"},
        {"invalid UTF-8", "user:\xff\xfe"},
        {"too large", "user:" + std::string(8192, 'a')},
    };
    for (const auto& [name, content] : cases) {
        fs::remove_all(dir_.path() / "data");
        // Only the missing case has a name starting with m; that case leaves no file at all.
        if (*name != 'm') write_file(owner_file(), content);
        const std::string id = reko::history_store::owner_id(sources_);
        EXPECT_TRUE(is_fresh_id(id)) << name << ": " << id;
        EXPECT_EQ(read_file(owner_file()), id) << name;
        struct stat st {};
        ASSERT_EQ(::stat(owner_file().c_str(), &st), 0);
        // The new file is readable and writable by its owner only.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        EXPECT_EQ(reko::history_store::owner_id(sources_), id) << name << ": the stored id is found next time";
    }
}

// Replacing the id cuts the user off from the history stored under the old one: the log must say
// which file was passed over and why.
TEST_F(OwnerId, PassedOverOwnerFileIsNamedInAWarning) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        const char* found;  // none: no warning
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, nullptr},
        {"usable", [](const fs::path& p) { write_file(p, "user:abc"); }, nullptr},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"directory", [](const fs::path& p) { fs::create_directories(p); }, "a directory"},
        {"invalid UTF-8", [](const fs::path& p) { write_file(p, "user:\xff\xfe"); }, "not valid UTF-8"},
        {"oversized", [](const fs::path& p) { write_file(p, "user:" + std::string(8192, 'a')); },
         "more than 4096 bytes"},
        {"other prefix", [](const fs::path& p) { write_file(p, "owner:abc"); }, "no id beginning"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_.path() / "data");
        // Each case starts from an empty mavo/reko directory, so the planted object sits exactly
        // where the id file goes.
        fs::create_directories(owner_file().parent_path());
        c.plant(owner_file());
        mavo::log::Capture capture;
        (void)reko::history_store::owner_id(sources_);
        std::vector<mavo::log::Event> warnings;
        for (const auto& e : capture.events())
            if (e.level == mavo::log::Level::Warn) warnings.push_back(e);
        // A missing file is simply created and a usable one simply read, so neither case may warn.
        if (!c.found) {
            EXPECT_TRUE(warnings.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        std::map<std::string, std::string> fields;
        // Warnings carry structured fields: path names the file and found says what was there.
        for (const auto& f : warnings[0].fields) fields[f.name] = f.value;
        EXPECT_EQ(fields["path"], owner_file().string()) << c.name;
        EXPECT_NE(fields["found"].find(c.found), std::string::npos) << c.name << ": " << fields["found"];
    }
}

TEST_F(OwnerId, LinkInPlaceOfTheFileIsNotFollowed) {
    // The link points at a file that holds a usable id; reading through the link would adopt that
    // id.
    write_file(dir_.path() / "elsewhere", "user:planted");
    fs::create_directories(owner_file().parent_path());
    fs::create_symlink(dir_.path() / "elsewhere", owner_file());
    const std::string id = reko::history_store::owner_id(sources_);
    EXPECT_TRUE(is_fresh_id(id)) << id;
    EXPECT_EQ(read_file(dir_.path() / "elsewhere"), "user:planted");
    // The link is replaced by a regular file that holds the new id, while its target keeps its
    // content.
    EXPECT_FALSE(fs::is_symlink(owner_file()));
}

TEST_F(OwnerId, WithoutStorageTheIdComesFromUserAndHost) {
    make_data_home_unwritable();
    // With nowhere to store an id, the id is user: followed by the 64-bit FNV-1a hash of user@host
    // as 16 hex digits.
    const std::string expected = fmt::format("user:{:016x}", mavo::fnv1a_64("alice@box"));
    env_ = {{"USER", "alice"}, {"HOSTNAME", "box"}};
    EXPECT_EQ(reko::history_store::owner_id(sources_), expected);
    // USERNAME stands in for USER when USER is absent.
    env_ = {{"USERNAME", "alice"}, {"HOSTNAME", "box"}};
    EXPECT_EQ(reko::history_store::owner_id(sources_), expected);
    env_ = {{"USER", "\xff"}, {"USERNAME", "alice"}, {"HOSTNAME", "box"}};
    EXPECT_EQ(reko::history_store::owner_id(sources_), expected) << "a USER that is not text counts as unset";
    // Without HOSTNAME the host part is empty, which leaves alice@.
    env_ = {{"USER", "alice"}};
    EXPECT_EQ(reko::history_store::owner_id(sources_), fmt::format("user:{:016x}", mavo::fnv1a_64("alice@")));
    // Zero padding.
    EXPECT_EQ(fmt::format("{:016x}", uint64_t(0xabc)), "0000000000000abc");
}

// With no storage and no USER, USERNAME or HOSTNAME there is nothing to hash, so the id differs
// from call to call.
TEST_F(OwnerId, WithNothingAtAllEachCallMakesANewId) {
    make_data_home_unwritable();
    const std::string first = reko::history_store::owner_id(sources_);
    const std::string second = reko::history_store::owner_id(sources_);
    EXPECT_TRUE(is_fresh_id(first)) << first;
    EXPECT_TRUE(is_fresh_id(second)) << second;
    EXPECT_NE(first, second);
}

TEST_F(OwnerId, WithoutDataHomeUsesAPrivateDirectoryInTheTemporaryDirectory) {
    // With no data directory, the file goes into mavo-<euid> under the temporary directory.
    sources_.data_local_dir.reset();
    const std::string id = reko::history_store::owner_id(sources_);
    const fs::path private_dir = sources_.temp_dir / fmt::format("mavo-{}", ::geteuid());
    EXPECT_EQ(read_file(private_dir / "mavo" / "reko" / "history-owner"), id);
    struct stat st {};
    // lstat reports a link in that place as a link; the directory must be accessible to its owner
    // only.
    ASSERT_EQ(::lstat(private_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The second call finds the file in the private directory and returns the same id.
    EXPECT_EQ(reko::history_store::owner_id(sources_), id);
}

TEST_F(OwnerId, PlantedTemporaryDirectoryIsRefused) {
    sources_.data_local_dir.reset();
    env_ = {{"USER", "alice"}, {"HOSTNAME", "box"}};
    // Each refused directory falls back to the id hashed from user and host.
    const std::string derived = fmt::format("user:{:016x}", mavo::fnv1a_64("alice@box"));
    const fs::path private_dir = sources_.temp_dir / fmt::format("mavo-{}", ::geteuid());
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"link to another directory",
         [&] {
             fs::create_directories(dir_.path() / "attacker");
             fs::create_directory_symlink(dir_.path() / "attacker", private_dir);
         }},
        {"owned by another user",
         [&] {
             fs::create_directory(private_dir);
             fs::permissions(private_dir, fs::perms(0700));
             // The directory has the right mode but belongs to a uid other than the process's.
             ASSERT_EQ(::chown(private_dir.c_str(), ::geteuid() + 4242, ::getegid()), 0);
         }},
        {"open to others",
         [&] {
             fs::create_directory(private_dir);
             fs::permissions(private_dir, fs::perms(0777));
         }},
    };
    for (const auto& c : cases) {
        // Cleared before each case so that one case's planted directory does not meet the next.
        fs::remove_all(private_dir);
        fs::remove_all(dir_.path() / "attacker");
        c.plant();
        EXPECT_EQ(reko::history_store::owner_id(sources_), derived) << c.name;
        // Nothing was written through the link into its target.
        EXPECT_FALSE(fs::exists(dir_.path() / "attacker" / "mavo")) << c.name;
    }
}

}  // namespace
