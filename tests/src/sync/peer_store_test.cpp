// The peer store: what it reads back, the bounds it refuses with, files it does not trust, and
// the file it writes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "sync/peer_store.h"
#include "tests/support/temp_dir.h"

namespace reko {
namespace {

namespace fs = std::filesystem;

// Builds one peer record as JSON text, using the id both as the record id and as the descriptor's
// public key, and naming it after the id's first eight characters. `extra` is spliced in after
// `pending_approval`, so it must start with a comma. `addresses` is raw JSON, which lets a case
// pass a malformed or oversized list.
std::string record_json(const std::string& id, const std::string& extra = "",
                        const std::string& addresses = R"(["10.0.0.2"])") {
    // Doubled braces are literal braces for fmt; single braces take the four arguments in order.
    return fmt::format(
        R"({{"id":"{}","name":"Grayjay {}","descriptor":{{"public_key":"{}","addresses":{},"port":12315}},)"
        R"("approved_at":5,"pending_approval":false{}}})",
        id, id.substr(0, 8), id, addresses, extra);
}

// Builds a version 1 store holding `records` peers with ids key0000, key0001 and so on, appending
// `record_extra` to each one.
std::string file_with(size_t records, const std::string& record_extra = "") {
    std::string peers;
    for (size_t i = 0; i < records; ++i) {
        // A comma goes only between records, so zero records gives `"peers":[]` and three give
        // `rec,rec,rec`.
        if (i) peers += ",";
        peers += record_json(fmt::format("key{:04}", i), record_extra);
    }
    return fmt::format(R"({{"version":1,"peers":[{}]}})", peers);
}

// The temporary stream is flushed and closed at the end of its statement, before the chmod.
// Because chmod runs after the write, the file ends with exactly `mode` whatever the umask was.
void put(const fs::path& path, const std::string& text, mode_t mode = 0600) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Fills every optional field with a value, so a round trip covers all of them; `revoked_at` is
// left unset.
PeerRecord sample_record() {
    PeerRecord r;
    r.id = "AAAAC3NzaC1lZDI1NTE5AAAAIK0sample0key0text00=";
    r.name = "Grayjay AAAAC3Nz";
    r.descriptor = PeerDescriptor{r.id, {"192.168.1.20", "phone.local"}, 12315};
    r.approved_at = 1700000000;
    r.pending_approval = true;
    r.last_sync_at = 1700000100;
    r.last_error = "transport error: io: timed out";
    return r;
}

// Each case's expected error is compared as a prefix. A case that expects only "peer store error:
// " therefore checks only that the load failed with a store error, not why.
TEST(PeerStore, FilesLoadOrAreRefusedWithTheirText) {
    struct Case {
        const char* name;
        std::string text;
        size_t records;     // when it loads
        const char* error;  // when it does not; empty: loads
    };
    // The store text is valid JSON, and its trailing spaces push it past 1 MiB, so only the size
    // limit can refuse it.
    const std::string over_size = std::string(R"({"version":1,"peers":[]})") + std::string(1024 * 1024, ' ');
    const Case cases[] = {
        {"64 records", file_with(64), 64, ""},
        {"65 records", file_with(65), 0, "peer store error: peer store exceeds its structural bounds"},
        {"no optional keys", file_with(1), 1, ""},
        {"nulls for the optional keys", file_with(1, R"(,"revoked_at":null,"last_sync_at":null,"last_error":null)"), 1,
         ""},
        {"unknown keys", file_with(1, R"(,"colour":"blue")"), 1, ""},
        {"version 2", R"({"version":2,"peers":[]})", 0, "peer store error: unsupported peer store version"},
        {"over 1 MiB", over_size, 0, "peer store error: invalid peer store"},
        {"id over 256 bytes", fmt::format(R"({{"version":1,"peers":[{}]}})", record_json(std::string(257, 'k'))), 0,
         "peer store error: peer store exceeds its structural bounds"},
        {"9 addresses",
         fmt::format(R"({{"version":1,"peers":[{}]}})",
                     record_json("k1", "", R"(["a","b","c","d","e","f","g","h","i"])")),
         0, "peer store error: peer store exceeds its structural bounds"},
        {"an empty address", fmt::format(R"({{"version":1,"peers":[{}]}})", record_json("k1", "", R"([""])")), 0,
         "peer store error: peer store exceeds its structural bounds"},
        {"no addresses", fmt::format(R"({{"version":1,"peers":[{}]}})", record_json("k1", "", "[]")), 1, ""},
        {"port out of range still reads", file_with(1).replace(file_with(1).find("12315"), 5, "0"), 1, ""},
        {"port wider than 32 bits", file_with(1).replace(file_with(1).find("12315"), 5, "3000000000"), 0,
         "peer store error: "},
        {"missing pending_approval",
         R"({"version":1,"peers":[{"id":"k","name":"n","descriptor":{"public_key":"k","addresses":["a"],"port":1},"approved_at":1}]})",
         0, "peer store error: missing field `pending_approval`"},
        {"not JSON", "{\"version\":1,", 0, "peer store error: "},
    };
    // One directory serves every case, so each `put` overwrites the file the previous case left.
    test_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "mavo-reko" / "grayjay-peers.json";
        put(path, c.text);
        auto loaded = peer_store::load(path);
        // An empty expected error means the case must load.
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(loaded) << loaded.error().text();
            EXPECT_EQ(loaded->size(), c.records);
        } else {
            ASSERT_FALSE(loaded);
            // `rfind(prefix, 0)` returns 0 only when the text starts with the prefix.
            EXPECT_EQ(loaded.error().text().rfind(c.error, 0), 0u) << loaded.error().text();
        }
    }
}

// Unlike `load`, `open` checks who owns the file and who may change it, and its message includes
// the path and what to do.
TEST(PeerStore, FilesOthersCouldChangeAreRefusedWithWhatToDo) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& path)> make;
        // The message has two `{}`, and both are filled with the same path.
        std::string error;  // with the file's path for {}
    };
    const std::string good = file_with(2);
    const Case cases[] = {
        {"writable by the group", [&](const fs::path& path) { put(path, good, 0620); },
         "peer store error: {} can be changed by other users. Make it private (chmod 600 {}), then reopen Reko."},
        {"writable by anyone", [&](const fs::path& path) { put(path, good, 0602); },
         "peer store error: {} can be changed by other users. Make it private (chmod 600 {}), then reopen Reko."},
        {"another user's",
         [&](const fs::path& path) {
             put(path, good);
             // Giving the file to uid 4242 needs the right to chown, so this case runs only with
             // that privilege. A failed assert here ends only this lambda, but it still fails the
             // test.
             ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
         },
         "peer store error: {} belongs to another user. Move it aside, then reopen Reko."},
        {"a directory", [&](const fs::path& path) { fs::create_directories(path); },
         "peer store error: invalid peer store"},
    };
    // Each case gets a fresh directory, since the directory case leaves a folder where the file
    // would be.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        const fs::path path = dir.path() / "mavo-reko" / "grayjay-peers.json";
        c.make(path);
        auto loaded = peer_store::open(path);
        ASSERT_FALSE(loaded);
        // The expected text is only known at run time, so it goes through `fmt::runtime`.
        EXPECT_EQ(loaded.error().text(), fmt::format(fmt::runtime(c.error), path.string(), path.string()));
    }
}

TEST(PeerStore, ARestoredOrLinkedFileLoadsAndItsNextWriteIsPrivate) {
    struct Case {
        const char* name;
        mode_t mode;
        bool linked;
    };
    const Case cases[] = {
        {"readable by others", 0644, false},
        {"readable by the group", 0640, false},
        {"reached through a link", 0600, true},
        {"a link to a file others can read", 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        const fs::path path = dir.path() / "mavo-reko" / "grayjay-peers.json";
        // For linked cases the real file lives in a separate folder and `path` becomes a symlink
        // to it. Otherwise both names are the same file.
        const fs::path real = c.linked ? dir.path() / "dotfiles" / "peers.json" : path;
        put(real, file_with(2), c.mode);
        if (c.linked) {
            fs::create_directories(path.parent_path());
            fs::create_symlink(real, path);
        }

        // A store that others can read, or one reached through a link, still opens. It is only
        // flagged to be made private at the next write.
        auto loaded = peer_store::open(path);
        ASSERT_TRUE(loaded) << loaded.error().text();
        EXPECT_EQ(loaded->peers.size(), 2u);
        EXPECT_TRUE(loaded->made_private_at_next_write);
        // Writing to the resolved target, rather than to `path`, replaces the file the link leads
        // to and leaves the link itself in place.
        ASSERT_TRUE(peer_store::write(loaded->location.target, loaded->peers));

        // The link stays where it is; the file it leads to is now private and still reads back.
        EXPECT_EQ(fs::is_symlink(path), c.linked);
        struct stat st {};
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        auto again = peer_store::open(path);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->peers, loaded->peers);
        // After the write an unlinked file is private, so the flag clears. A linked file stays
        // flagged, because it is still reached through a link.
        EXPECT_EQ(again->made_private_at_next_write, c.linked);
    }
}

TEST(PeerStore, MissingFileIsAnEmptyList) {
    test_support::TempDir dir;
    auto loaded = peer_store::load(dir.path() / "mavo-reko" / "grayjay-peers.json");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->empty());
}

TEST(PeerStore, WrittenFileIsPrivatePrettyAndReadsBack) {
    test_support::TempDir dir;
    // The first write on a new machine also makes the folder.
    const fs::path path = dir.path() / "state" / "mavo-reko" / "grayjay-peers.json";
    // A second record with its own id and a revocation time, with the last sync and last error
    // cleared, so the absent optionals get written too.
    PeerRecord revoked = sample_record();
    revoked.id = revoked.descriptor.public_key = "second";
    revoked.pending_approval = false;
    revoked.revoked_at = 1700000200;
    revoked.last_sync_at.reset();
    revoked.last_error.reset();
    const std::vector<PeerRecord> peers{sample_record(), revoked};

    ASSERT_TRUE(peer_store::write(path, peers));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits and keeps only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Pins the pretty layout: two-space indent, `version` before `peers`, and `id` as each
    // record's first key.
    EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"peers\": [\n    {\n      \"id\": ", 0), 0u) << text;
    // The first record never had `revoked_at` set, so an absent optional is written as an explicit
    // null rather than left out.
    EXPECT_NE(text.find("\"revoked_at\": null"), std::string::npos);

    auto loaded = peer_store::load(path);
    ASSERT_TRUE(loaded) << loaded.error().text();
    // Comparing whole records shows every field, including the optional ones, survives the round
    // trip.
    EXPECT_EQ(*loaded, peers);
}

}  // namespace
}  // namespace reko
