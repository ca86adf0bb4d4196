/*
 * Checks the BLAKE3 implementation in four ways. One-shot hashes of a fixed byte pattern are
 * compared with known digests. Incremental feeding, split at many offsets and byte by byte, is
 * compared with the one-shot digest. The hasher keeps accepting input after digest(). When the
 * reference tool is installed, its output is compared over random inputs. pattern_input supplies
 * the input for the first three, so in each vector only the length varies.
 */
#include "platform/base/blake3.h"

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

// Byte i is i mod 251, so byte 251 wraps back to 0 and any prefix of a longer input equals the
// shorter input of that length.
std::string pattern_input(size_t len) {
    std::string s(len, '\0');
    for (size_t i = 0; i < len; ++i) s[i] = char(i % 251);
    return s;
}

struct Vector {
    size_t len;
    const char* hex;
};

// Published vectors (input byte i is i mod 251); the lengths straddle block, chunk and
// subtree boundaries, where a chaining mistake shows first.
constexpr Vector k_vectors[] = {
    {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
    {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
    {63, "e9bc37a594daad83be9470df7f7b3798297c3d834ce80ba85d6e207627b7db7b"},
    {64, "4eed7141ea4a5cd4b788606bd23f46e212af9cacebacdc7d1f4c6dc7f2511b98"},
    {65, "de1e5fa0be70df6d2be8fffd0e99ceaa8eb6e8c93a63f2d8d1c30ecb6b263dee"},
    {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
    {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
    {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
    {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
    {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
    {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
    {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
    {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
    {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
    {5120, "9cadc15fed8b5d854562b26a9536d9707cadeda9b143978f319ab34230535833"},
    {5121, "628bd2cb2004694adaab7bbd778a25df25c47b9d4155a55f8fbd79f2fe154cff"},
    {6144, "3e2e5b74e048f3add6d21faab3f83aa44d3b2278afb83b80b3c35164ebeca205"},
    {6145, "f1323a8631446cc50536a9f705ee5cb619424d46887f3c376c695b70e0f0507f"},
    {7168, "61da957ec2499a95d6b8023e2b0e604ec7f6b50e80a9678b89d2628e99ada77a"},
    {7169, "a003fc7a51754a9b3c7fae0367ab3d782dccf28855a03d435f8cfe74605e7817"},
    {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
    {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
    {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
    {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
    {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
};

TEST(Blake3, MatchesPublishedVectors) {
    for (const auto& v : k_vectors) {
        EXPECT_EQ(mavo::blake3::hash_hex(pattern_input(v.len)), v.hex) << "length " << v.len;
    }
}

TEST(Blake3, IncrementalFeedingMatchesOneShot) {
    // Splits land on and next to block and chunk edges, where buffered input must not be
    // finalised too early.
    const std::string input = pattern_input(5121);
    // Splits at 0 and 5121 put the whole input in one update beside an empty one, so empty updates
    // are exercised too.
    const size_t splits[] = {0, 1, 63, 64, 65, 1023, 1024, 1025, 2048, 4096, 5120, 5121};
    const auto whole = mavo::blake3::hash(input);
    for (size_t a : splits) {
        mavo::blake3::Hasher h;
        h.update(std::string_view(input).substr(0, a));
        h.update(std::string_view(input).substr(a));
        EXPECT_EQ(h.digest(), whole) << "split at " << a;
    }
    mavo::blake3::Hasher bytewise;
    // One byte per update crosses every block and chunk edge inside update, the hardest case for
    // buffering.
    for (char c : input) bytewise.update(&c, 1);
    EXPECT_EQ(bytewise.digest(), whole);
}

TEST(Blake3, DigestLeavesHasherUsable) {
    mavo::blake3::Hasher h;
    h.update(pattern_input(1024));
    (void)h.digest();
    // Byte 1024 mod 251 continues the pattern, so the input is now the 1025-byte one whose digest
    // is k_vectors[7]; the earlier digest() must not have finalised or consumed the state.
    h.update(std::string(1, char(1024 % 251)));
    EXPECT_EQ(mavo::blake3::to_hex(h.digest()), k_vectors[7].hex);
}

// The reference tool, when installed, over random inputs of random lengths.
TEST(Blake3, AgreesWithReferenceTool) {
    // The test is skipped, not failed, when the tool is missing or not executable.
    if (access("/usr/bin/b3sum", X_OK) != 0) GTEST_SKIP() << "b3sum is not installed";
    // A fixed seed makes every run produce the same lengths and bytes, so a failure recurs.
    std::mt19937_64 rng(42);
    // mkstemp fills in the XXXXXX in place and creates the file; the descriptor is closed at once
    // because each round reopens the file by name.
    char path[] = "/tmp/reko-b3-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    for (int round = 0; round < 12; ++round) {
        // Lengths run from 0 to 39999 bytes, covering empty, single-chunk and multi-chunk inputs.
        std::string input(rng() % 40000, '\0');
        for (auto& c : input) c = char(rng());
        FILE* f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
        std::string cmd = std::string("/usr/bin/b3sum --no-names ") + path;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[128] = {};
        ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
        pclose(p);
        // --no-names makes the tool print the digest alone, so the first 64 characters are the hex
        // digest and the trailing newline is ignored.
        EXPECT_EQ(mavo::blake3::hash_hex(input), std::string(line, 64)) << "length " << input.size();
    }
    unlink(path);
}

}  // namespace
