/*
 * Exercises the replicated document: local writes, commit and rollback, round trips through save
 * and load, merges between replicas that wrote concurrently, incremental hand-over through
 * change_count and changes_since, and the loader's refusal of damaged or inconsistent bytes. The
 * small helpers wrap the fallible accessors, so a failed lookup records a test failure and returns
 * a neutral value instead of stopping the test. Replicas are forked by saving and loading, which
 * keeps the history but gives the copy its own actor id. Hand-built bodies are written with
 * codec::Writer and sealed with codec::seal, so they pass the checksum and reach the loader's
 * history checks.
 */
#include "platform/doc/document.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "platform/doc/codec.h"

namespace {

using mavo::doc::Bytes;
using mavo::doc::Document;
using mavo::doc::Null;
using mavo::doc::ObjId;
using mavo::doc::ROOT;
using mavo::doc::Scalar;
using mavo::doc::Value;

// The lookup can fail outright or succeed with an empty optional when the key is unset; both cases
// come back as Null so callers can compare directly, but only the failure marks the test.
Value get(const Document& d, ObjId obj, std::string_view key) {
    auto v = d.get(obj, key);
    EXPECT_TRUE(v) << key;
    if (!v || !v->has_value()) return Null{};
    return **v;
}

// Returns every value kept under the key in the document's order, which the merge tests below
// expect to end with the winning write; empty on failure.
std::vector<Value> get_all(const Document& d, ObjId obj, std::string_view key) {
    auto v = d.get_all(obj, key);
    EXPECT_TRUE(v);
    return v ? *v : std::vector<Value>{};
}

std::vector<std::string> keys(const Document& d, ObjId obj) {
    auto k = d.keys(obj);
    EXPECT_TRUE(k);
    return k ? *k : std::vector<std::string>{};
}

// Falls back to ROOT when the key does not hold a map, so a mismatch is recorded as a failure
// rather than stopping the test.
ObjId map_at(const Document& d, ObjId obj, std::string_view key) {
    auto m = mavo::doc::as_map(get(d, obj, key));
    EXPECT_TRUE(m.has_value()) << key;
    return m.value_or(ROOT);
}

// A failed load records its error and yields a fresh empty document, so later checks fail visibly
// instead of crashing.
Document reload(Document& d) {
    auto loaded = Document::load(d.save());
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error());
    return loaded ? std::move(*loaded) : Document();
}

// A second replica that shares the first one's history so far.
Document fork(Document& d) { return reload(d); }

TEST(Document, ScalarsAndNestedMapsSurviveSaveAndLoad) {
    // Boundary values of each scalar kind: both int64 extremes, the uint64 maximum, infinity, text
    // with an embedded zero byte, empty text and bytes containing a zero byte, so each type must
    // survive encoding exactly.
    const std::pair<const char*, Scalar> values[] = {
        {"null", Null{}},
        {"false", false},
        {"true", true},
        {"int_min", std::numeric_limits<int64_t>::min()},
        {"int_neg", int64_t(-1)},
        {"int_max", std::numeric_limits<int64_t>::max()},
        {"uint_max", std::numeric_limits<uint64_t>::max()},
        {"f64", -0.125},
        {"f64_inf", std::numeric_limits<double>::infinity()},
        {"text", std::string("h\xc3\xa9llo")},
        {"text_nul", std::string("a\0b", 3)},
        {"empty_text", std::string()},
        {"bytes", Bytes{std::string("\xff\x00\x01", 3)}},
    };
    Document d;
    auto inner = d.put_map(ROOT, "inner");
    ASSERT_TRUE(inner);
    auto deeper = d.put_map(*inner, "deeper");
    ASSERT_TRUE(deeper);
    // Every value goes both at the root and two maps deep, so nested objects are round-tripped
    // too.
    for (const auto& [key, value] : values) {
        ASSERT_TRUE(d.put(ROOT, key, value));
        ASSERT_TRUE(d.put(*deeper, key, value));
    }
    Document loaded = reload(d);
    const ObjId loaded_deeper = map_at(loaded, map_at(loaded, ROOT, "inner"), "deeper");
    for (const auto& [key, value] : values) {
        // The table holds Scalars while get returns Values, hence the to_value conversion before
        // comparing.
        EXPECT_EQ(get(loaded, ROOT, key), mavo::doc::to_value(value)) << key;
        EXPECT_EQ(get(loaded, loaded_deeper, key), mavo::doc::to_value(value)) << key;
    }
    // Loading keeps the history, so the heads match, but the loaded copy writes as a new actor.
    EXPECT_EQ(loaded.heads(), d.heads());
    EXPECT_NE(loaded.actor_id(), d.actor_id());
}

TEST(Document, OverwriteKeepsOnlyTheNewValue) {
    Document d;
    ASSERT_TRUE(d.put(ROOT, "k", std::string("one")));
    // The first two puts replace each other inside one transaction; the third replaces the
    // committed value, and in each case only the latest remains.
    ASSERT_TRUE(d.put(ROOT, "k", int64_t(2)));
    d.commit();
    ASSERT_TRUE(d.put(ROOT, "k", true));
    EXPECT_EQ(get_all(d, ROOT, "k"), std::vector<Value>{true});
    Document loaded = reload(d);
    EXPECT_EQ(get_all(loaded, ROOT, "k"), std::vector<Value>{true});
}

TEST(Document, KeysListsPopulatedKeysInByteOrder) {
    Document d;
    for (const char* k : {"b", "a", "B", "\xc3\xa9", "aa"}) ASSERT_TRUE(d.put(ROOT, k, true));
    // Order is by raw bytes: "B" (0x42) sorts before any lower-case letter, "a" before "aa" as a
    // prefix, and the two-byte key last because its first byte 0xc3 is above every ASCII byte.
    EXPECT_EQ(keys(d, ROOT), (std::vector<std::string>{"B", "a", "aa", "b", "\xc3\xa9"}));
}

TEST(Document, RefusesInvalidWrites) {
    Document d;
    // A key that is not valid UTF-8, then a text value cut inside a multi-byte sequence, then an
    // object id that was never created.
    EXPECT_FALSE(d.put(ROOT, "\xff", true));
    EXPECT_FALSE(d.put(ROOT, "k", std::string("\xc3")));
    EXPECT_FALSE(d.put(ObjId{42}, "k", true));
    EXPECT_FALSE(d.put_map(ObjId{42}, "k"));
    EXPECT_FALSE(d.get(ObjId{42}, "k"));
    EXPECT_FALSE(d.keys(ObjId{42}));
    // None of the refused calls may leave an operation pending.
    EXPECT_EQ(d.pending_ops(), 0u);
}

TEST(Document, RollbackRestoresTheLastCommit) {
    Document d;
    auto m = d.put_map(ROOT, "m");
    ASSERT_TRUE(m);
    ASSERT_TRUE(d.put(*m, "kept", int64_t(1)));
    d.commit();
    // Heads and saved bytes at the last commit, to compare against after the rollback.
    const auto heads = d.heads();
    const std::string saved = d.save();

    ASSERT_TRUE(d.put(*m, "kept", int64_t(2)));
    ASSERT_TRUE(d.put(*m, "added", true));
    auto fresh = d.put_map(ROOT, "fresh");
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(d.put(*fresh, "x", true));
    // put_map on an existing key makes a new empty map instead of reusing the old one.
    auto replaced = d.put_map(ROOT, "m");  // a new, empty map over the old one
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(keys(d, *replaced).empty());
    EXPECT_GT(d.pending_ops(), 0u);

    // Discards every uncommitted operation: the overwrite, the added key, the new map and the map
    // that replaced m.
    d.rollback();
    EXPECT_EQ(d.pending_ops(), 0u);
    EXPECT_EQ(keys(d, ROOT), std::vector<std::string>{"m"});
    EXPECT_EQ(keys(d, *m), std::vector<std::string>{"kept"});
    EXPECT_EQ(get_all(d, *m, "kept"), std::vector<Value>{int64_t(1)});
    EXPECT_FALSE(d.get(*fresh, "x")) << "a map made in the undone transaction is gone";
    EXPECT_EQ(d.heads(), heads);
    // Rollback must restore the committed state byte for byte, not just the visible keys.
    EXPECT_EQ(d.save(), saved);

    // Writing goes on normally after a rollback.
    ASSERT_TRUE(d.put(*m, "after", true));
    d.commit();
    Document loaded = reload(d);
    EXPECT_EQ(keys(loaded, map_at(loaded, ROOT, "m")), (std::vector<std::string>{"after", "kept"}));
}

TEST(Document, CommitMovesTheHeads) {
    Document d;
    // A new document has no heads, and a commit with nothing pending adds none.
    EXPECT_TRUE(d.heads().empty());
    d.commit();
    EXPECT_TRUE(d.heads().empty()) << "an empty commit makes no change";
    ASSERT_TRUE(d.put(ROOT, "a", true));
    d.commit();
    auto first = d.heads();
    ASSERT_EQ(first.size(), 1u);
    // A head names an actor and the sequence number of its latest change, counted from 1 per
    // actor.
    EXPECT_EQ(first[0].actor, d.actor_id());
    EXPECT_EQ(first[0].seq, 1u);
    ASSERT_TRUE(d.put(ROOT, "a", false));
    d.commit();
    ASSERT_EQ(d.heads().size(), 1u);
    EXPECT_EQ(d.heads()[0].seq, 2u);
}

TEST(Document, ConcurrentWritesAreAllKeptWinnerLast) {
    Document a;
    ASSERT_TRUE(a.put(ROOT, "base", true));
    Document b = fork(a);
    ASSERT_TRUE(a.put(ROOT, "k", std::string("from a")));
    ASSERT_TRUE(b.put(ROOT, "k", std::string("from b")));
    // Copies of both sides taken before merging, so the merge is checked in both directions and
    // must give the same result.
    Document a2 = fork(a);
    Document b2 = fork(b);
    ASSERT_TRUE(a.merge(b));
    ASSERT_TRUE(b2.merge(a2));

    // Equal counters: the actor id decides, the same way on both sides.
    const bool a_wins = a.actor_id() > b.actor_id();
    const Value va = std::string("from a"), vb = std::string("from b");
    const std::vector<Value> expected = a_wins ? std::vector<Value>{vb, va} : std::vector<Value>{va, vb};
    EXPECT_EQ(get_all(a, ROOT, "k"), expected);
    EXPECT_EQ(get_all(b2, ROOT, "k"), expected);
    EXPECT_EQ(get(a, ROOT, "k"), expected.back());
    // One head per actor, since neither side had seen the other's change before the merge.
    EXPECT_EQ(a.heads().size(), 2u);
    EXPECT_EQ(a.heads(), b2.heads());

    // Survives a save and load, and a later write replaces both.
    Document c = reload(a);
    EXPECT_EQ(get_all(c, ROOT, "k"), expected);
    // The new write has seen both concurrent values, so it replaces both.
    ASSERT_TRUE(c.put(ROOT, "k", std::string("resolved")));
    EXPECT_EQ(get_all(c, ROOT, "k"), std::vector<Value>{std::string("resolved")});
}

TEST(Document, HigherCounterWinsOverActorOrder) {
    Document a;
    Document b = fork(a);
    // b has written more, so its next counter is higher than a's.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(b.put(ROOT, "other", int64_t(i)));
    ASSERT_TRUE(b.put(ROOT, "k", std::string("late")));
    ASSERT_TRUE(a.put(ROOT, "k", std::string("early")));
    ASSERT_TRUE(a.merge(b));
    EXPECT_EQ(get_all(a, ROOT, "k"), (std::vector<Value>{std::string("early"), std::string("late")}));
    // A write made after the merge outranks everything it has seen.
    ASSERT_TRUE(a.put(ROOT, "other", int64_t(99)));
    ASSERT_TRUE(b.merge(a));
    EXPECT_EQ(get_all(b, ROOT, "other"), std::vector<Value>{int64_t(99)});
}

TEST(Document, SameMapCreatedOnBothSidesKeepsBothSidesKeys) {
    Document a;
    // The two maps named "reko" are created separately, yet merging combines their contents
    // instead of one map hiding the other.
    Document b;  // no shared history at all
    auto ma = a.put_map(ROOT, "reko");
    auto la = a.put_map(*ma, "likes");
    ASSERT_TRUE(a.put(*la, "video-a", true));
    auto mb = b.put_map(ROOT, "reko");
    auto lb = b.put_map(*mb, "likes");
    ASSERT_TRUE(b.put(*lb, "video-b", true));
    auto sb = b.put_map(*mb, "settings");
    ASSERT_TRUE(b.put(*sb, "autoplay", false));

    // Forked before the merge so the merge can be run from both sides and both results checked.
    Document b_copy = fork(b);
    ASSERT_TRUE(a.merge(b));
    ASSERT_TRUE(b_copy.merge(a));
    for (Document* d : {&a, &b_copy}) {
        const ObjId reko = map_at(*d, ROOT, "reko");
        EXPECT_EQ(keys(*d, reko), (std::vector<std::string>{"likes", "settings"}));
        EXPECT_EQ(keys(*d, map_at(*d, reko, "likes")), (std::vector<std::string>{"video-a", "video-b"}));
        EXPECT_EQ(get(*d, map_at(*d, reko, "settings"), "autoplay"), Value(false));
    }
    // Writing through the merged map reaches everything both sides wrote.
    const ObjId likes = map_at(a, map_at(a, ROOT, "reko"), "likes");
    // The ObjId read from the merged document reaches the keys from both sides, as the reload
    // shows.
    ASSERT_TRUE(a.put(likes, "video-c", true));
    Document loaded = reload(a);
    EXPECT_EQ(keys(loaded, map_at(loaded, map_at(loaded, ROOT, "reko"), "likes")),
              (std::vector<std::string>{"video-a", "video-b", "video-c"}));
}

TEST(Document, NewMapOverOldOneStartsEmptyButKeepsConcurrentWrites) {
    Document a;
    auto m = a.put_map(ROOT, "m");
    ASSERT_TRUE(a.put(*m, "old", true));
    Document b = fork(a);
    // a overwrites m with text and then puts a new map, which starts empty; b meanwhile writes
    // into the old map.
    ASSERT_TRUE(a.put(ROOT, "m", std::string("not a map")));
    auto again = a.put_map(ROOT, "m");
    ASSERT_TRUE(again);
    EXPECT_TRUE(keys(a, *again).empty());
    ASSERT_TRUE(b.put(map_at(b, ROOT, "m"), "concurrent", true));
    ASSERT_TRUE(a.merge(b));
    // After the merge only b's concurrent key shows under m; "old", which a had already replaced,
    // does not come back.
    EXPECT_EQ(keys(a, map_at(a, ROOT, "m")), std::vector<std::string>{"concurrent"});
}

TEST(Document, MergeIsIdempotent) {
    Document a;
    ASSERT_TRUE(a.put(ROOT, "x", int64_t(1)));
    Document b = fork(a);
    ASSERT_TRUE(b.put(ROOT, "y", int64_t(2)));
    ASSERT_TRUE(a.merge(b));
    const std::string once = a.save();
    // Merging the same changes again, or the document into itself, must change nothing down to the
    // saved bytes.
    ASSERT_TRUE(a.merge(b));
    ASSERT_TRUE(a.merge(a));
    EXPECT_EQ(a.save(), once);
    EXPECT_EQ(keys(a, ROOT), (std::vector<std::string>{"x", "y"}));
}

// ---- refusing bad input ------------------------------------------------------------------------

TEST(DocumentLoad, RefusesNonDocuments) {
    Document d;
    ASSERT_TRUE(d.put(ROOT, "k", true));
    const std::string good = d.save();
    std::string wrong_version = good;
    // Byte 4 follows the four magic bytes and is the version byte.
    wrong_version[4] = 2;
    std::string trailing = good + "x";
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"text", "hello, this is not a document"},
        {"magic only", good.substr(0, 4)},
        {"wrong version", wrong_version},
        {"bytes after the stream", trailing},
    };
    // Covers empty input, non-document text, the magic alone, an unknown version and one extra
    // byte after a valid stream.
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(Document::load(bytes)) << name;
}

// The stream's checksum is checked before inflating, so a damaged file is refused whatever byte
// of the stream changed, and a file of the earlier layout is told apart by its version.
TEST(DocumentLoad, RefusesDamagedStreamsAndEarlierVersions) {
    Document d;
    // A long value makes the stream long enough to flip many separate bytes.
    ASSERT_TRUE(d.put(ROOT, "k", std::string(300, 'x')));
    const std::string good = d.save();
    // Header: magic, version, announced length (two bytes here), four checksum bytes.
    const size_t stream_at = 4 + 1 + 2 + 4;
    ASSERT_GT(good.size(), stream_at);
    // Every flipped byte of the stream must be reported as a checksum mismatch, so the checksum
    // covers the whole stream and is checked before inflating.
    for (size_t at = stream_at; at < good.size(); ++at) {
        std::string damaged = good;
        damaged[at] ^= 0x10;
        auto loaded = Document::load(damaged);
        ASSERT_FALSE(loaded) << "byte " << at;
        EXPECT_EQ(loaded.error(), "corrupt document: checksum mismatch") << "byte " << at;
    }
    std::string damaged_checksum = good;
    // Damaging the last checksum byte instead must also fail.
    damaged_checksum[stream_at - 1] ^= 0x01;
    EXPECT_FALSE(Document::load(damaged_checksum));

    std::string earlier = good;
    // Version 1 gets its own message rather than a generic refusal.
    earlier[4] = 1;
    auto loaded = Document::load(earlier);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "unsupported document version 1");
}

// Loaded texts stay inside the decoded body while later writes, rollbacks and merges add their
// own; every value must come back whole after all of them and another save and load.
TEST(DocumentLoad, TextsSurviveWritesRollbackAndMergeAfterLoading) {
    Document original;
    auto m = original.put_map(ROOT, "m");
    ASSERT_TRUE(m);
    ASSERT_TRUE(original.put(*m, "text", std::string("first text")));
    ASSERT_TRUE(original.put(*m, "bytes", Bytes{std::string("\0\xff\x01", 3)}));
    ASSERT_TRUE(original.put(*m, "empty", std::string()));
    auto loaded = Document::load(original.save());
    ASSERT_TRUE(loaded) << loaded.error();

    ASSERT_TRUE(loaded->put(*m, "later", std::string(1000, 'L')));  // grows past the loaded body
    loaded->commit();
    ASSERT_TRUE(loaded->put(*m, "undone", std::string("never kept")));
    ASSERT_TRUE(loaded->put(*m, "text", std::string("overwritten, then undone")));
    // Undoes both the new key and the overwrite of a text that came from the loaded body, so
    // "text" must still read "first text".
    loaded->rollback();

    Document other;
    auto theirs = other.put_map(ROOT, "m");
    ASSERT_TRUE(theirs);
    ASSERT_TRUE(other.put(*theirs, "merged", Bytes{std::string(40, 'B')}));
    // other's m is a separate map with the same key, so its contents merge into m as in the test
    // above.
    ASSERT_TRUE(loaded->merge(other));

    auto again = Document::load(loaded->save());
    ASSERT_TRUE(again) << again.error();
    const ObjId mm = map_at(*again, ROOT, "m");
    const std::pair<const char*, Value> expected[] = {
        {"text", std::string("first text")}, {"bytes", Bytes{std::string("\0\xff\x01", 3)}}, {"empty", std::string()},
        {"later", std::string(1000, 'L')},   {"merged", Bytes{std::string(40, 'B')}},
    };
    for (const auto& [key, value] : expected) {
        // Checked both in the merged document itself and after another save and load.
        EXPECT_EQ(get(*loaded, *m, key), value) << key;
        EXPECT_EQ(get(*again, mm, key), value) << key;
    }
    EXPECT_EQ(keys(*again, mm), (std::vector<std::string>{"bytes", "empty", "later", "merged", "text"}));
}

TEST(DocumentLoad, RefusesEveryTruncation) {
    Document d;
    auto m = d.put_map(ROOT, "m");
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(d.put(*m, "k" + std::to_string(i), std::string(size_t(i), 'x')));
    const std::string good = d.save();
    // Every strict prefix fails, including the empty one, the bare magic and a header without its
    // stream.
    for (size_t len = 0; len < good.size(); ++len) {
        EXPECT_FALSE(Document::load(std::string_view(good).substr(0, len))) << "length " << len;
    }
    EXPECT_TRUE(Document::load(good));
}

TEST(DocumentLoad, EnforcesByteLimits) {
    Document d;
    ASSERT_TRUE(d.put(ROOT, "k", std::string(10000, 'a')));  // compresses very well
    const std::string bytes = d.save();
    // The limits read as maximum input size, then maximum decoded size: exact sizes pass, one byte
    // less of input fails, and a decoded limit of 2 fails.
    EXPECT_TRUE(Document::load(bytes, {bytes.size(), 1000}));
    EXPECT_FALSE(Document::load(bytes, {bytes.size() - 1, 1000})) << "input over the limit";
    EXPECT_FALSE(Document::load(bytes, {bytes.size(), 2})) << "decoded size over the limit";
}

// A few bytes whose header announces an enormous body are refused before any room is set aside
// for it; a body of the greatest size deflate can reach from its stream still unseals.
TEST(DocumentLoad, RefusesAnnouncedLengthsTheStreamCannotHold) {
    // A megabyte of zeros deflates to a very short stream, so the body is as large as possible for
    // its stream, and it must still unseal with limits equal to the real sizes.
    const std::string body(1 << 20, '\0');
    const std::string sealed = mavo::doc::codec::seal(body);
    ASSERT_TRUE(mavo::doc::codec::unseal(sealed, sealed.size(), body.size()));

    // Header: four magic bytes, the version, then the announced length; the stream follows.
    mavo::doc::codec::Reader header(std::string_view(sealed).substr(5));
    // The announced length is a varint right after the magic and version.
    ASSERT_EQ(header.uvar().value_or(0), body.size());
    // The stream is whatever follows the length, found from the end using the reader's remaining
    // count.
    const std::string_view stream = std::string_view(sealed).substr(sealed.size() - header.remaining());
    mavo::doc::codec::Writer lying;
    lying.bytes(std::string_view(sealed).substr(0, 5));
    // The forged header announces 2^50 bytes in front of the real stream.
    lying.uvar(uint64_t(1) << 50);
    lying.bytes(stream);
    const std::string forged = lying.out();

    // With no decoded-size limit, only the check that the stream can hold the announced length
    // refuses the input.
    auto unsealed = mavo::doc::codec::unseal(forged, forged.size(), std::numeric_limits<size_t>::max());
    ASSERT_FALSE(unsealed);
    EXPECT_EQ(unsealed.error(), "corrupt document: length does not match its content");
}

// Hand-made bodies that are well-formed bytes but not a consistent history.
std::string sealed_body(const std::function<void(mavo::doc::codec::Writer&)>& fill) {
    mavo::doc::codec::Writer w;
    fill(w);
    return mavo::doc::codec::seal(w.out());
}

// A fixed 16-byte actor id, so separately built documents claim the same actor.
constexpr char k_actor_x[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// One change of actor X: seq, start op, then `ops` writes of true to ROOT keys.
void write_change(mavo::doc::codec::Writer& w, uint64_t seq, uint64_t start, const std::vector<std::string>& ops,
                  std::vector<std::pair<uint64_t, uint64_t>> preds = {}) {
    w.uvar(0);
    w.uvar(seq);
    w.uvar(start);
    w.uvar(0);  // deps
    w.uvar(ops.size());
    for (const auto& key : ops) {
        w.uvar(0);
        w.str(key);
        w.u8(2);  // true
        // Each write lists the values it overwrites as pairs of counter and actor.
        w.uvar(preds.size());
        for (auto [counter, actor] : preds) {
            w.uvar(counter);
            w.uvar(actor);
        }
    }
}

// An actor table with one entry followed by an empty object table.
void one_actor(mavo::doc::codec::Writer& w) {
    w.uvar(1);
    w.bytes(std::string_view(k_actor_x, 16));
    w.uvar(0);  // objects
}

TEST(DocumentLoad, RefusesInconsistentHistories) {
    struct Case {
        const char* expected_error;
        std::function<void(mavo::doc::codec::Writer&)> fill;
    };
    // Each builder breaks one rule, and load must fail with an error containing the given text.
    const Case cases[] = {
        {"change by an unknown actor",
         [](auto& w) {
             // Empty actor and object tables, then one change, so the change's actor is not
             // listed.
             w.uvar(0);
             w.uvar(0);
             w.uvar(1);
             w.uvar(0);
             w.uvar(1);
             w.uvar(0);
             w.uvar(0);
             w.uvar(0);
         }},
        {"out of sequence",
         [](auto& w) {
             one_actor(w);
             w.uvar(1);
             // The actor's first change is numbered 2.
             write_change(w, 2, 1, {"k"});
         }},
        {"write ids out of order",
         [](auto& w) {
             one_actor(w);
             w.uvar(2);
             // Both changes start at write 5, so the second's ids do not come after the first's.
             write_change(w, 1, 5, {"k"});
             write_change(w, 2, 5, {"j"});
         }},
        {"overwrites an unknown value",
         [](auto& w) {
             one_actor(w);
             w.uvar(1);
             // The only write is counter 2, but it claims to overwrite counter 1, which nothing
             // wrote.
             write_change(w, 1, 2, {"k"}, {{1, 0}});
         }},
        {"overwrites a later one",
         [](auto& w) {
             one_actor(w);
             w.uvar(2);
             write_change(w, 1, 1, {"k"});
             // Write 2 claims to overwrite counter 9, which comes after it.
             write_change(w, 2, 2, {"k"}, {{9, 0}});
         }},
        {"empty change",
         [](auto& w) {
             one_actor(w);
             w.uvar(1);
             write_change(w, 1, 1, {});
         }},
        {"not valid UTF-8",
         [](auto& w) {
             one_actor(w);
             w.uvar(1);
             write_change(w, 1, 1, {"\xff"});
         }},
        {"actor is listed twice",
         [](auto& w) {
             // The same 16 bytes appear twice in the actor table.
             w.uvar(2);
             w.bytes(std::string_view(k_actor_x, 16));
             w.bytes(std::string_view(k_actor_x, 16));
             w.uvar(0);
             w.uvar(0);
         }},
        {"inside an unknown map",
         [](auto& w) {
             // An object entry that refers to a map the body never defines.
             w.uvar(0);
             w.uvar(1);
             w.uvar(5);
             w.str("m");
             w.uvar(0);
         }},
        {"truncated",
         [](auto& w) {
             w.uvar(0);
             w.uvar(0);
             w.uvar(1u << 30);
         }},  // a count larger than the input
        {"trailing bytes",
         [](auto& w) {
             w.uvar(0);
             w.uvar(0);
             w.uvar(0);
             // One extra byte after an otherwise complete empty body.
             w.u8(0);
         }},
    };
    for (const auto& c : cases) {
        auto loaded = Document::load(sealed_body(c.fill));
        ASSERT_FALSE(loaded) << c.expected_error;
        EXPECT_NE(loaded.error().find(c.expected_error), std::string::npos) << loaded.error();
    }
    // The same builder makes a loadable document when nothing is wrong.
    auto good = Document::load(sealed_body([](auto& w) {
        one_actor(w);
        w.uvar(2);
        write_change(w, 1, 1, {"k"});
        write_change(w, 2, 2, {"k"}, {{1, 0}});
    }));
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(get_all(*good, ROOT, "k"), std::vector<Value>{true});
}

TEST(DocumentLoad, SurvivesRandomAndMutatedInput) {
    Document d;
    auto m = d.put_map(ROOT, "m");
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(d.put(*m, "k" + std::to_string(i % 7), int64_t(i)));
    const std::string good = d.save();
    // A fixed seed keeps the inputs the same on every run; every third round is random bytes and
    // the others flip 1 to 4 bytes of a valid save.
    std::mt19937_64 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        if (round % 3 == 0) {
            input.resize(rng() % 200);
            for (auto& c : input) c = char(rng());
        } else {
            input = good;
            int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) input[rng() % input.size()] ^= char(1 + rng() % 255);
        }
        auto loaded = Document::load(input);
        // The only requirement is no crash, plus anything accepted must save and load again.
        if (loaded) {
            // Whatever loads must also save and load again.
            EXPECT_TRUE(Document::load(loaded->save()));
        }
    }
}

// Bodies written by the engine itself, changed after compression, are checked the same way.
TEST(DocumentLoad, SurvivesMutatedBodies) {
    Document d;
    auto m = d.put_map(ROOT, "m");
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(d.put(*m, "k" + std::to_string(i % 7), int64_t(i)));
    // Unsealed with 1 MiB limits to get the raw body the engine wrote.
    auto body = mavo::doc::codec::unseal(d.save(), 1 << 20, 1 << 20);
    ASSERT_TRUE(body);
    std::mt19937_64 rng(11);
    for (int round = 0; round < 3000; ++round) {
        std::string input = *body;
        int flips = 1 + int(rng() % 3);
        for (int f = 0; f < flips; ++f) input[rng() % input.size()] ^= char(1 + rng() % 255);
        // Every fifth round also truncates the body.
        if (round % 5 == 0) input.resize(rng() % input.size());
        // Resealing gives a matching checksum, so the body's own checks are what must refuse or
        // accept.
        auto loaded = Document::load(mavo::doc::codec::seal(input));
        if (loaded) {
            EXPECT_TRUE(Document::load(loaded->save()));
        }
    }
}

TEST(DocumentMerge, FailedMergeLeavesTheDocumentUnchanged) {
    // Two histories that both claim actor X's first change: the other side's second change
    // overwrites a value this side never saw, so the merge must fail and undo itself.
    auto mine = Document::load(sealed_body([](auto& w) {
        one_actor(w);
        w.uvar(1);
        write_change(w, 1, 1, {"j"});
    }));
    auto theirs = Document::load(sealed_body([](auto& w) {
        one_actor(w);
        w.uvar(2);
        write_change(w, 1, 1, {"k"});
        write_change(w, 2, 2, {"k"}, {{1, 0}});
    }));
    ASSERT_TRUE(mine && theirs);
    Document other;
    ASSERT_TRUE(other.put(ROOT, "fresh", true));
    ASSERT_TRUE(theirs->merge(other));  // a new actor and a change that does apply, before the failing one
    const std::string before = mine->save();
    const auto heads = mine->heads();
    // The merge fails partway, after applying other's change; the document must come back exactly
    // as it was.
    EXPECT_FALSE(mine->merge(*theirs));
    EXPECT_EQ(mine->save(), before);
    EXPECT_EQ(mine->heads(), heads);
    EXPECT_EQ(keys(*mine, ROOT), std::vector<std::string>{"j"});
}

// Two replicas that keep each other up to date by handing over only what the other has not seen:
// after each exchange both read and save the same as a full merge would give.
TEST(DocumentMerge, ChangesSinceACountCarryOnlyTheLaterChanges) {
    Document a;
    ASSERT_TRUE(a.put(ROOT, "text", std::string("first")));
    auto history = a.put_map(ROOT, "history");
    ASSERT_TRUE(history);
    ASSERT_TRUE(a.put(*history, "v1", Bytes{std::string("\x00\x01", 2)}));
    a.commit();
    Document b = fork(a);
    size_t a_sent = a.change_count();
    size_t b_sent = b.change_count();
    ASSERT_EQ(a_sent, b_sent) << "a replica loaded from another's bytes holds the same changes in the same order";

    // Each side writes, including over the value the other saw and into a map made on one side.
    ASSERT_TRUE(a.put(ROOT, "text", std::string("from a")));
    auto later = a.put_map(*history, "nested");
    ASSERT_TRUE(later);
    ASSERT_TRUE(a.put(*later, "deep", uint64_t(7)));
    a.commit();
    ASSERT_TRUE(a.put(*history, "v2", int64_t(-2)));
    a.commit();
    ASSERT_TRUE(b.put(ROOT, "text", std::string("from b")));
    ASSERT_TRUE(b.put(map_at(b, ROOT, "history"), "v3", 3.5));
    b.commit();

    // Holds only a's changes after the count taken at the fork: the two commits made since.
    Document from_a = a.changes_since(a_sent);
    EXPECT_EQ(from_a.change_count(), 2u);
    Document from_b = b.changes_since(b_sent);
    ASSERT_TRUE(b.merge(from_a));
    ASSERT_TRUE(a.merge(from_b));
    // The marks move past everything exchanged, so the next hand-over carries only newer changes.
    a_sent = a.change_count();
    b_sent = b.change_count();

    EXPECT_EQ(a.heads(), b.heads()) << "both replicas hold the same changes";
    EXPECT_EQ(a.change_count(), b.change_count());
    EXPECT_EQ(get_all(a, ROOT, "text"), get_all(b, ROOT, "text"));
    EXPECT_EQ(get_all(b, ROOT, "text").size(), 2u) << "the concurrent writes are both kept";
    const ObjId b_history = map_at(b, ROOT, "history");
    EXPECT_EQ(keys(b, b_history), (std::vector<std::string>{"nested", "v1", "v2", "v3"}));
    EXPECT_EQ(get(b, map_at(b, b_history, "nested"), "deep"), Value(uint64_t(7)));
    EXPECT_EQ(get(b, b_history, "v1"), Value(Bytes{std::string("\x00\x01", 2)}));

    // Nothing new: an empty hand-over that merges as nothing.
    Document nothing = a.changes_since(a_sent);
    EXPECT_EQ(nothing.change_count(), 0u);
    const std::string before = b.save();
    ASSERT_TRUE(b.merge(nothing));
    EXPECT_EQ(b.save(), before);
}

TEST(DocumentMerge, ChangesWhoseEarlierChangesAreMissingAreRefused) {
    Document a;
    ASSERT_TRUE(a.put(ROOT, "x", int64_t(1)));
    a.commit();
    Document b;  // never saw a's first change
    ASSERT_TRUE(a.put(ROOT, "x", int64_t(2)));
    a.commit();
    const std::string before = b.save();
    // Holds only a's second change, whose earlier change b never saw.
    Document later = a.changes_since(1);
    EXPECT_FALSE(b.merge(later));
    // The refused merge must leave b's saved bytes untouched.
    EXPECT_EQ(b.save(), before);
}

TEST(Document, KeysWrittenSinceACountNameEachWrite) {
    Document d;
    ASSERT_TRUE(d.put(ROOT, "a", true));
    d.commit();
    const size_t mark = d.change_count();
    auto m = d.put_map(ROOT, "m");
    ASSERT_TRUE(m);
    ASSERT_TRUE(d.put(*m, "b", true));
    d.commit();
    Document other = fork(d);
    ASSERT_TRUE(other.put(ROOT, "c", true));
    ASSERT_TRUE(d.merge(other));
    using Written = std::vector<std::pair<ObjId, std::string>>;
    // One (object, key) pair per write in the changes after the mark, including those brought in
    // by the merge, in order.
    EXPECT_EQ(d.keys_written_since(mark), (Written{{ROOT, "m"}, {*m, "b"}, {ROOT, "c"}}));
    // A mark at the current count lists nothing.
    EXPECT_EQ(d.keys_written_since(d.change_count()), Written{});
}

// Integers are decoded on a short inline path when four bytes remain and on the general one
// otherwise; both must agree at every width, at the end of the input and when cut short.
TEST(CodecReader, IntegersRoundTripAtEveryWidthAndPosition) {
    // Values on each side of the 7-bit width steps, up to the largest 64-bit value.
    const uint64_t values[] = {0,
                               1,
                               127,
                               128,
                               (1u << 14) - 1,
                               1u << 14,
                               (1u << 21) - 1,
                               1u << 21,
                               (1u << 28) - 1,
                               1u << 28,
                               uint64_t(1) << 63,
                               std::numeric_limits<uint64_t>::max()};
    for (uint64_t v : values) {
        // Padding of 0 to 3 bytes leaves too little for the inline path, while 8 bytes reaches it.
        for (size_t padding : {0u, 1u, 2u, 3u, 8u}) {
            mavo::doc::codec::Writer w;
            w.uvar(v);
            const size_t width = w.out().size();
            // Padding bytes of 0x7f have no continuation bit, so they cannot extend the integer
            // being read.
            w.bytes(std::string(padding, '\x7f'));
            mavo::doc::codec::Reader r(w.out());
            auto read = r.uvar();
            ASSERT_TRUE(read) << v << " padding " << padding;
            EXPECT_EQ(*read, v) << "padding " << padding;
            EXPECT_EQ(r.remaining(), padding) << v;

            // Dropping the final byte leaves an unfinished integer, which must be refused.
            mavo::doc::codec::Reader cut(std::string_view(w.out()).substr(0, width - 1));
            EXPECT_FALSE(cut.uvar()) << v << " cut short";
        }
    }
    // Eleven continuation bytes cannot be a 64-bit integer.
    const std::string eleven = std::string(11, '\x80') + '\x01';
    mavo::doc::codec::Reader overlong(eleven);
    EXPECT_FALSE(overlong.uvar());
}

}  // namespace
