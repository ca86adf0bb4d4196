/*
 * Checks runtime_identity::unix::load_from, which reads candidate source files in order and
 * derives an identifier from the first usable one together with a user id. The first test shows
 * the identifier is the same for the same file and id, and changes when either changes. The second
 * feeds each kind of unusable source alone, where loading fails, and then ahead of a usable file,
 * where the result must match loading that file on its own. Rejected sources are thus skipped
 * rather than fatal.
 */
#include "platform/sys/runtime_identity.h"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using reko::test_support::TempDir;

// Writes the content in binary mode and returns its path. The ofstream temporary is destroyed, and
// so flushed and closed, before the return.
fs::path write(const TempDir& dir, const char* name, const std::string& content) {
    fs::path p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

TEST(RuntimeIdentity, StablePerMachineAndUser) {
    TempDir dir;
    const std::vector<fs::path> a = {write(dir, "a", "0123456789abcdef0123456789abcdef\n")};
    const std::vector<fs::path> b = {write(dir, "b", "fedcba9876543210fedcba9876543210\n")};
    auto a1 = runtime_identity::unix::load_from(a, 1000);
    auto a1_again = runtime_identity::unix::load_from(a, 1000);
    // The same file with uid 1001 instead of 1000 must give a different identifier, so the uid
    // feeds the derivation.
    auto a2 = runtime_identity::unix::load_from(a, 1001);
    auto b1 = runtime_identity::unix::load_from(b, 1000);
    ASSERT_TRUE(a1 && a1_again && a2 && b1);
    EXPECT_EQ(a1->identifier, a1_again->identifier);
    EXPECT_NE(a1->identifier, a2->identifier);
    EXPECT_NE(a1->identifier, b1->identifier);
}

TEST(RuntimeIdentity, SkipsUnusableSourcesAndFailsWhenNoneIsLeft) {
    TempDir dir;
    const fs::path good = write(dir, "good", "0123456789abcdef0123456789abcdef\n");
    const fs::path bad[] = {
        dir.path() / "missing",
        write(dir, "empty", ""),
        write(dir, "short", "0123\n"),
        write(dir, "upper", "0123456789ABCDEF0123456789ABCDEF\n"),
        write(dir, "zeros", "00000000000000000000000000000000\n"),
        write(dir, "long", std::string(4096, 'a')),
        dir.path(),
    };
    for (const auto& b : bad) {
        const std::vector<fs::path> only_bad = {b};
        // Each unusable source on its own makes loading fail.
        EXPECT_FALSE(runtime_identity::unix::load_from(only_bad, 0)) << b;
        const std::vector<fs::path> then_good = {b, good};
        const std::vector<fs::path> just_good = {good};
        auto with_fallback = runtime_identity::unix::load_from(then_good, 0);
        ASSERT_TRUE(with_fallback) << b;
        // Matching the good file loaded alone shows the fallback took the second source, not
        // something partly read from the bad one.
        EXPECT_EQ(with_fallback->identifier, runtime_identity::unix::load_from(just_good, 0)->identifier);
    }
    // An empty list of sources is a failure, not a default identifier.
    EXPECT_FALSE(runtime_identity::unix::load_from({}, 0));
}

}  // namespace
