// Reading a saved document write by write, and writing one change straight to bytes: both must
// agree with what a loaded document holds.

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/doc/document.h"
#include "platform/doc/snapshot_writer.h"

namespace {

using mavo::doc::ActorId;
using mavo::doc::Bytes;
using mavo::doc::BytesView;
using mavo::doc::Document;
using mavo::doc::Null;
using mavo::doc::ObjId;
using mavo::doc::ROOT;
using mavo::doc::ScalarView;
using mavo::doc::ScannedMap;
using mavo::doc::ScannedWrite;
using mavo::doc::TextView;
using mavo::doc::Value;
using mavo::doc::WriteId;

// A value as a listing shows it; a map as the path it names.
std::string shown(const Value& value, const Document& doc, const std::map<uint32_t, std::string>& paths) {
    (void)doc;
    // std::visit turns each Value alternative into the listing's text form. The last branch covers
    // the numeric kinds through fmt, so int64_t(-5) prints "-5" and 0.5 prints "0.5". paths.at
    // throws for a map whose path was never recorded, which is why list_loaded records a child's
    // path before it shows the value that names it.
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Null>)
                return "null";
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::string>)
                return "text:" + v;
            else if constexpr (std::is_same_v<T, Bytes>)
                return "bytes:" + v.data;
            else if constexpr (std::is_same_v<T, ObjId>)
                return "map:" + paths.at(v.index);
            else
                return fmt::format("{}", v);
        },
        value);
}

// Every key of every map, with every value that is still visible, in write order (the winner
// last), as a loaded document lists them.
using Listing = std::map<std::string, std::vector<std::string>>;

// Walks a loaded document depth first and appends every value get_all returns under "path/key".
// The root's path is empty, so its key "m" lists as "/m" and that map's key "inner" as "/m/inner".
void list_loaded(const Document& doc, ObjId map, const std::string& path, std::map<uint32_t, std::string>& paths,
                 Listing& out) {
    // Recorded by index before this map's keys are listed, so shown can print "map:" plus this
    // path when the holder lists the value.
    paths[map.index] = path;
    const std::vector<std::string> keys = *doc.keys(map);
    for (const std::string& key : keys) {
        const std::vector<Value> values = *doc.get_all(map, key);
        for (const Value& value : values) {
            // The child is listed before its own value is shown, so paths already holds the
            // child's index when shown looks it up on the next line.
            if (auto child = mavo::doc::as_map(value)) list_loaded(doc, *child, path + "/" + key, paths, out);
            out[path + "/" + key].push_back(shown(value, doc, paths));
        }
    }
}

// A failed load is a test failure and yields an empty listing, so the comparison that follows
// still fails instead of dereferencing nothing.
Listing loaded_listing(const std::string& bytes) {
    auto doc = Document::load(bytes);
    EXPECT_TRUE(doc) << (doc ? "" : doc.error());
    Listing out;
    std::map<uint32_t, std::string> paths;
    if (doc) list_loaded(*doc, ROOT, "", paths, out);
    return out;
}

// Keeps what a scan says is still visible: each write drops the values it overwrites.
class VisibleValues : public mavo::doc::DocumentScan {
public:
    // Map 0 is the root, whose path already sits in paths_. Each later map's path is built from
    // its parent's, so a parent must come before its children: {parent 0, "m"} gives "/m", then
    // {parent 1, "inner"} gives "/m/inner".
    mavo::Status header(std::span<const ActorId> actors, std::span<const ScannedMap> maps) override {
        actors_.assign(actors.begin(), actors.end());
        for (size_t i = 1; i < maps.size(); ++i)
            paths_.push_back(paths_[maps[i].parent] + "/" + std::string(maps[i].key));
        return mavo::Ok{};
    }

    mavo::Status write(const ScannedWrite& write) override {
        // Keyed by the full path of the written key, the same form list_loaded uses, so the two
        // listings compare key for key.
        auto& values = visible_[paths_[write.map] + "/" + std::string(write.key)];
        // Overwritten values are dropped before the delete check, so a delete still removes what
        // it overwrote. An id that is no longer present matches nothing and is ignored.
        for (const WriteId& gone : write.overwrites)
            std::erase_if(values, [&](const auto& v) { return v.first == gone; });
        if (write.kind == ScannedWrite::Kind::Delete) return mavo::Ok{};
        std::string value;
        // A new map is shown by its own path, matching shown's "map:" form for an ObjId.
        if (write.kind == ScannedWrite::Kind::MakeMap) {
            value = "map:" + paths_[write.map] + "/" + std::string(write.key);
        } else {
            // Gives the same text forms as shown, but over the scan's view types TextView and
            // BytesView instead of owned strings.
            value = std::visit(
                [](const auto& v) -> std::string {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, Null>)
                        return "null";
                    else if constexpr (std::is_same_v<T, bool>)
                        return v ? "true" : "false";
                    else if constexpr (std::is_same_v<T, TextView>)
                        return "text:" + std::string(v.text);
                    else if constexpr (std::is_same_v<T, BytesView>)
                        return "bytes:" + std::string(v.bytes);
                    else
                        return fmt::format("{}", v);
                },
                write.value);
        }
        // Kept in arrival order. listing() sorts, so the order in which the scan delivers writes
        // does not matter.
        values.emplace_back(write.id, std::move(value));
        return mavo::Ok{};
    }

    // In write order, as a loaded document lists them: keys without a visible value, and keys of
    // maps that no visible value names any more, left out.
    Listing listing() const {
        Listing out;
        // Walks up the key's ancestors, for example "/m/inner/flag" checks "/m/inner", then "/m".
        // Each ancestor must still hold a visible "map:" value naming that same path. A top-level
        // key such as "/x" has an empty prefix and is always reachable.
        const auto reachable = [&](const std::string& key) {
            for (std::string map = key.substr(0, key.rfind('/')); !map.empty(); map = map.substr(0, map.rfind('/'))) {
                const auto holder = visible_.find(map);
                if (holder == visible_.end() ||
                    std::ranges::none_of(holder->second, [&](const auto& v) { return v.second == "map:" + map; }))
                    return false;
            }
            return true;
        };
        // Binding by value copies each entry, so the sort works on a copy and visible_ keeps its
        // arrival order.
        for (auto [key, values] : visible_) {
            if (values.empty() || !reachable(key)) continue;
            // Orders by counter, then by the actor's id looked up in header's table rather than by
            // its index. This matches the load's write order, with the winner last.
            std::sort(values.begin(), values.end(), [&](const auto& a, const auto& b) {
                if (a.first.counter != b.first.counter) return a.first.counter < b.first.counter;
                return actors_[a.first.actor] < actors_[b.first.actor];
            });
            for (auto& [id, value] : values) out[key].push_back(value);
        }
        return out;
    }

private:
    std::vector<ActorId> actors_;
    // Starts with the root's empty path at index 0; header appends one path for each further map,
    // in the order the maps are given.
    std::vector<std::string> paths_{""};
    // Each entry pairs a write's id, which later overwrites are matched against, with its shown
    // text.
    std::map<std::string, std::vector<std::pair<WriteId, std::string>>> visible_;
};

Listing scanned_listing(const std::string& bytes) {
    VisibleValues visible;
    auto scanned = Document::scan(bytes, {}, visible);
    EXPECT_TRUE(scanned) << (scanned ? "" : scanned.error());
    return visible.listing();
}

// Step by step, what a scan tells of a document's writes shows what a load shows: overwrites,
// concurrent values from merged replicas, a map replaced by a value and by a new map, deletes.
TEST(DocumentScan, ItShowsWhatALoadShows) {
    Document doc;
    Document other;
    // Steps run in order on the same two documents, so each builds on the last. After every step
    // the saved bytes are scanned and loaded, and the two listings must agree.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"scalars and maps",
         [&] {
             auto m = doc.put_map(ROOT, "m");
             ASSERT_TRUE(doc.put(*m, "text", std::string("hello")));
             // The explicit length keeps the leading NUL byte, so a value with a zero byte and a
             // 0xff byte is carried.
             ASSERT_TRUE(doc.put(*m, "bytes", Bytes{std::string("\0\xff", 2)}));
             ASSERT_TRUE(doc.put(*m, "int", int64_t(-5)));
             ASSERT_TRUE(doc.put(*m, "uint", uint64_t(7)));
             ASSERT_TRUE(doc.put(*m, "double", 0.5));
             ASSERT_TRUE(doc.put(*m, "null", Null{}));
             auto inner = doc.put_map(*m, "inner");
             ASSERT_TRUE(doc.put(*inner, "flag", true));
             doc.commit();
         }},
        {"overwrites",
         [&] {
             ASSERT_TRUE(doc.put(ROOT, "x", int64_t(1)));
             doc.commit();
             // The second write to x overwrites the committed first one, so only 2 stays visible.
             ASSERT_TRUE(doc.put(ROOT, "x", int64_t(2)));
         }},
        {"fork", [&] { other = *Document::load(doc.save()); }},
        {"concurrent values",
         [&] {
             // Both replicas write x from the same state. Neither write overwrites the other, so
             // after the merge both 3 and 4 stay visible, ordered by counter and then by actor id.
             ASSERT_TRUE(doc.put(ROOT, "x", int64_t(3)));
             ASSERT_TRUE(other.put(ROOT, "x", int64_t(4)));
             ASSERT_TRUE(doc.merge(other));
         }},
        {"a map replaced by a value, then by a new map",
         [&] {
             auto m = *mavo::doc::as_map(**doc.get(ROOT, "m"));
             // other writes into its copy of the old map while doc replaces that map, so after the
             // merge the key "late" sits in a map that no visible value names.
             ASSERT_TRUE(other.put(*mavo::doc::as_map(**other.get(ROOT, "m")), "late", true));
             ASSERT_TRUE(doc.put(ROOT, "m", std::string("gone")));
             ASSERT_TRUE(doc.put_map(ROOT, "m"));
             (void)m;
             ASSERT_TRUE(doc.merge(other));
         }},
    };
    // SCOPED_TRACE adds the step's name to any failure. A failing ASSERT only leaves its own
    // lambda, so the remaining steps still run and are compared.
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        const std::string bytes = doc.save();
        EXPECT_EQ(scanned_listing(bytes), loaded_listing(bytes));
    }
}

TEST(DocumentScan, RefusesWhatALoadRefusesAndStopsAtTheVisitorsError) {
    Document doc;
    ASSERT_TRUE(doc.put(ROOT, "a", int64_t(1)));
    ASSERT_TRUE(doc.put(ROOT, "b", int64_t(2)));
    const std::string bytes = doc.save();
    // The saved bytes cut at 0 bytes, 5 bytes, half length and one byte short must all be refused.
    for (size_t cut : {size_t(0), size_t(5), bytes.size() / 2, bytes.size() - 1}) {
        VisibleValues visible;
        EXPECT_FALSE(Document::scan(bytes.substr(0, cut), {}, visible)) << cut;
    }
    VisibleValues visible;
    // The first option is one byte below the document's size, so the scan must refuse the whole
    // document as over its byte limit.
    EXPECT_FALSE(Document::scan(bytes, {bytes.size() - 1, 16}, visible)) << "over the byte limit";

    // Counts every write call and fails on the key "a"; any other key is recorded as usual.
    class StopsAtB : public VisibleValues {
    public:
        mavo::Status write(const ScannedWrite& write) override {
            ++seen;
            if (write.key == "a") return mavo::err("stop");
            return VisibleValues::write(write);
        }
        int seen = 0;
    } stops;
    auto scanned = Document::scan(bytes, {}, stops);
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error(), "stop");
    // seen is 1, so "a" came first and the scan made no further write calls after the visitor's
    // error.
    EXPECT_EQ(stops.seen, 1);
}

// A snapshot loads as a document holding its writes; large enough to be compressed in parts.
TEST(SnapshotWriter, ItsBytesLoadAsADocumentOfItsWrites) {
    // A fixed seed gives the same texts on every run.
    std::mt19937_64 rng(5);
    mavo::doc::SnapshotWriter writer;
    // Maps are declared before begin_writes, as the "a map declared late" case requires. The ids
    // returned here are what the later writes target.
    const ObjId outer = writer.declare_map(ROOT, "outer");
    const ObjId inner = writer.declare_map(outer, "inner");
    constexpr size_t k_texts = 20'000;
    // Announces the exact count: 20,000 texts plus seven other writes (two put_map calls and five
    // puts). finish refuses any other count.
    writer.begin_writes(k_texts + 7);
    writer.put_map(outer);
    writer.put_map(inner);
    writer.put(ROOT, "null", Null{});
    writer.put(outer, "flag", false);
    // The value is above 2^32, so a full 64-bit unsigned value must survive.
    writer.put(outer, "count", uint64_t(12345678901));
    writer.put(outer, "delta", int64_t(-3));
    writer.put(inner, "bytes", BytesView{std::string_view("\0\x01\xfe", 3)});
    Listing expected = {{"/null", {"null"}},
                        {"/outer", {"map:/outer"}},
                        {"/outer/flag", {"false"}},
                        {"/outer/count", {"12345678901"}},
                        {"/outer/delta", {"-3"}},
                        {"/outer/inner", {"map:/outer/inner"}},
                        {"/outer/inner/bytes", {"bytes:" + std::string("\0\x01\xfe", 3)}}};
    for (size_t i = 0; i < k_texts; ++i) {
        // Zero-padded keys k000000 to k019999.
        const std::string key = fmt::format("k{:06}", i);
        // Sixteen hex digits plus "-é", so every text carries a multibyte UTF-8 character.
        const std::string text = fmt::format("{:016x}-é", rng());
        writer.put(inner, key, TextView{text});
        expected["/outer/inner/" + key] = {"text:" + text};
    }
    auto bytes = writer.finish();
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(loaded_listing(*bytes), expected);

    auto loaded = Document::load(*bytes);
    ASSERT_TRUE(loaded);
    // All the writes load as a single change.
    EXPECT_EQ(loaded->change_count(), 1u) << "one change";
    // The loaded snapshot takes a further write, and saving it must give bytes that load again.
    ASSERT_TRUE(loaded->put(ROOT, "later", true)) << "and it can be written on";
    EXPECT_TRUE(Document::load(loaded->save()));
}

TEST(SnapshotWriter, RefusesWhatADocumentCannotHold) {
    // Each case fills a fresh writer, and finish must then fail.
    const std::pair<const char*, std::function<void(mavo::doc::SnapshotWriter&)>> cases[] = {
        {"more writes than announced",
         [](auto& w) {
             w.begin_writes(1);
             w.put(ROOT, "a", true);
             w.put(ROOT, "b", true);
         }},
        {"fewer writes than announced",
         [](auto& w) {
             w.begin_writes(2);
             w.put(ROOT, "a", true);
         }},
        {"a key that is not UTF-8",
         [](auto& w) {
             w.begin_writes(1);
             w.put(ROOT, "bad\xff", true);
         }},
        {"a text that is not UTF-8",
         [](auto& w) {
             w.begin_writes(1);
             w.put(ROOT, "a", TextView{"bad\xff"});
         }},
        {"a write to an undeclared map",
         [](auto& w) {
             w.begin_writes(1);
             // This writer declared no maps, so ObjId{3} names nothing.
             w.put(ObjId{3}, "a", true);
         }},
        {"a map declared late",
         [](auto& w) {
             // Even with zero writes announced, declaring a map after begin_writes is refused.
             w.begin_writes(0);
             w.declare_map(ROOT, "late");
         }},
    };
    for (const auto& [name, fill] : cases) {
        mavo::doc::SnapshotWriter writer;
        fill(writer);
        EXPECT_FALSE(writer.finish()) << name;
    }
    // A writer with no declarations and no begin_writes still finishes, and its bytes load as an
    // empty document.
    mavo::doc::SnapshotWriter empty;
    auto bytes = empty.finish();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(loaded_listing(*bytes), Listing{}) << "no writes: an empty document";
}

}  // namespace
