// The catalogue's lookups follow its record lists as they change: after each change, a record is
// found where a look through the list finds it, and the Subscriptions page's lists are the ones
// a catalogue that never looked anything up makes.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/catalogue.h"
#include "model/text_format.h"

namespace reko {
namespace {

// Tests that the catalogue's cached lookups give the same answers as plain reference walks after
// many kinds of change to its lists. Each test builds a fixed catalogue, asks every lookup once so
// that its indexes exist, applies one named change, and then asks again. The answers are checked
// against a linear scan, a freshly copied catalogue, or the helpers same_name,
// entry_names_creator, walked_entry and walked_creator, which restate the matching rules as loops
// in list order. Where a change alters elements in place rather than through the list, the change
// must call forget_lookups before anything is asked again.
Video video(std::string id, std::string channel_id) {
    Video v;
    v.id = std::move(id);
    v.title = "Video " + v.id;
    v.channel_id = std::move(channel_id);
    return v;
}

// The handle defaults to empty, and walked_creator never matches an empty handle, so such a
// creator can only be named by its id.
Channel channel(std::string id, std::string handle = {}) {
    Channel c;
    c.id = std::move(id);
    c.name = "Creator " + c.id;
    c.handle = std::move(handle);
    return c;
}

// "ch_a" and "@ALPHA" both name the first creator, "@gamma" names ch_c by its handle, and
// "@unknown" names no known creator. This lets duplicates and missing creators be tested together.
Catalogue small_catalogue() {
    Catalogue c = Catalogue::empty();
    c.videos.clear();
    c.channels = {channel("ch_a", "@alpha"), channel("ch_b"), channel("ch_c", "@gamma")};
    c.videos = {video("v1", "ch_a"), video("v2", "ch_b"), video("v3", "ch_c"), video("v4", "ch_a")};
    c.subscriptions = {"ch_a", "@gamma", "@unknown", "@ALPHA"};
    return c;
}

// The first video with the id, by a look through the whole list.
const Video* scanned(const Catalogue& c, std::string_view id) {
    // It returns the first match, so after a duplicate id is appended the lookup must still return
    // the earlier record, compared by address.
    auto found = std::find_if(c.videos.begin(), c.videos.end(), [&](const Video& v) { return v.id == id; });
    return found == c.videos.end() ? nullptr : &*found;
}

// Ids are compared rather than pointers, because a copied catalogue holds its own records at other
// addresses.
std::vector<std::string> upload_ids(const Catalogue& c) {
    std::vector<std::string> ids;
    for (const Video* v : c.subscribed_videos()) ids.push_back(v->id);
    return ids;
}

// The name labels failure messages, and apply mutates the catalogue in place.
struct Change {
    const char* name;
    std::function<void(Catalogue&)> apply;
};

TEST(CatalogueLookups, FollowTheRecordListsThroughEveryChange) {
    const std::vector<Change> changes = {
        {"one video appended", [](Catalogue& c) { c.videos.push_back(video("v5", "ch_c")); }},
        {"many appended, moving the list in memory",
         [](Catalogue& c) {
             // The ids run from n0 to n199, and both ends appear in the asked list.
             for (int i = 0; i < 200; ++i) c.videos.push_back(video("n" + std::to_string(i), "ch_b"));
         }},
        {"a video upserted new", [](Catalogue& c) { c.upsert_video(video("v6", "ch_a")); }},
        {"a known video upserted in place", [](Catalogue& c) { c.upsert_video(video("v2", "ch_b")); }},
        {"a known video upserted with another creator", [](Catalogue& c) { c.upsert_video(video("v2", "ch_a")); }},
        {"one removed from the middle", [](Catalogue& c) { c.videos.erase(c.videos.begin() + 1); }},
        {"one removed and another appended, the count unchanged",
         [](Catalogue& c) {
             // The count stays at four, so the lookup must notice the change from the contents: v1
             // must be gone and w1 found.
             c.videos.erase(c.videos.begin());
             c.videos.push_back(video("w1", "ch_c"));
         }},
        {"a second record with a known id appended", [](Catalogue& c) { c.videos.push_back(video("v1", "ch_b")); }},
        {"the whole list replaced",
         [](Catalogue& c) {
             c.videos = {video("v3", "ch_c"), video("z1", "ch_a")};
         }},
        {"emptied", [](Catalogue& c) { c.videos.clear(); }},
        {"an id changed in place, then told",
         [](Catalogue& c) {
             // Writing through the element bypasses the list, so forget_lookups tells the
             // catalogue. videos[2] is v3 here, so "renamed" must be found and v3 must not.
             c.videos[2].id = "renamed";
             c.forget_lookups();
         }},
        {"a creator appended that a handle entry names",
         [](Catalogue& c) { c.channels.push_back(channel("ch_u", "@unknown")); }},
        {"a creator's handle changed by an upsert",
         [](Catalogue& c) { c.upsert_channel(channel("ch_b", "@unknown")); }},
        {"a subscription added", [](Catalogue& c) { c.subscriptions.push_back("ch_b"); }},
        {"a subscription replaced, the count unchanged",
         [](Catalogue& c) {
             // This removes "@ALPHA", the last entry, and adds "ch_c", which names a creator
             // already listed through "@gamma".
             c.subscriptions.erase(c.subscriptions.size() - 1);
             c.subscriptions.push_back("ch_c");
         }},
        {"the subscriptions assigned from another list of the same count",
         [](Catalogue& c) {
             // The other list ends as "@gamma", "@unknown", "@ALPHA", "ch_b", the same count of
             // four with different contents.
             Catalogue other = small_catalogue();
             other.subscriptions.erase(0);
             other.subscriptions.push_back("ch_b");
             c.subscriptions = other.subscriptions;
         }},
        {"the subscriptions reordered",
         [](Catalogue& c) {
             // Reversed, "@ALPHA" comes first, so ch_a still leads and "@unknown" now comes before
             // ch_c.
             c.subscriptions =
                 std::vector<std::string>(c.subscriptions.entries().rbegin(), c.subscriptions.entries().rend());
         }},
    };
    // The list mixes ids present from the start, ids that appear only after some changes, the ends
    // of the 200 appended videos, an id never present, and the empty string.
    const std::vector<std::string> asked = {"v1", "v2", "v3",   "v4",      "v5",      "v6", "w1",
                                            "z1", "n0", "n199", "renamed", "missing", ""};

    for (const Change& change : changes) {
        // A new catalogue for each change keeps the changes from adding up.
        Catalogue c = small_catalogue();
        // Every lookup made once before the change, so that the indexes exist and must follow.
        for (const std::string& id : asked) (void)c.find_video(id);
        (void)c.subscribed_videos();
        (void)c.subscribed_creators();

        change.apply(c);
        // The pointers must be equal: the lookup has to give the very element the scan finds, or
        // null when the scan finds none.
        for (const std::string& id : asked) EXPECT_EQ(c.find_video(id), scanned(c, id)) << change.name << ": " << id;

        const Catalogue fresh = c;  // a copy makes its lists anew
        EXPECT_EQ(upload_ids(c), upload_ids(fresh)) << change.name;
        EXPECT_EQ(c.subscribed_creators(), fresh.subscribed_creators()) << change.name;
        const auto id_of = [](const Channel* found) { return found ? found->id : std::string("(none)"); };
        // These cover a handle in another case, a handle that may gain a creator, a bare id, and a
        // handle given as a full site address.
        for (const char* name : {"@alpha", "@unknown", "ch_b", "https://www.youtube.com/@gamma"})
            EXPECT_EQ(id_of(c.creators().find(name)), id_of(fresh.creators().find(name)))
                << change.name << ": " << name;
    }
}

TEST(CatalogueLookups, SubscribedCreatorsShowEachCreatorOnceInEntryOrder) {
    const Catalogue c = small_catalogue();
    // "@ALPHA" folds into ch_a at its first position. "@unknown" has no creator, so it is shown as
    // the entry itself with false.
    const std::vector<SubscribedCreator> expected = {{"ch_a", true}, {"ch_c", true}, {"@unknown", false}};
    EXPECT_EQ(c.subscribed_creators(), expected);
    // v2 belongs to ch_b, which no entry names, so it is left out. The rest keep their video-list
    // order.
    EXPECT_EQ(upload_ids(c), (std::vector<std::string>{"v1", "v3", "v4"}));
}

// A long library is read for the Subscriptions page a few reads at a time: no step reads more than
// it is given, the top of the list is right before the rest is read, and once all is read the
// lists are those a whole read makes, even when the library or the creators changed in between.
TEST(CatalogueLookups, ALibraryReadAFewEntriesAtATimeListsWhatAWholeReadLists) {
    Catalogue long_library = small_catalogue();
    // This adds "@creator00" through "@creator39", none of them a known creator, so the library
    // has 47 entries.
    for (int i = 0; i < 40; ++i) long_library.subscriptions.push_back(fmt::format("@creator{:02}", i));
    // The same creators again in other forms, and the first known one by its id: each shows once.
    long_library.subscriptions.push_back("https://www.youtube.com/@CREATOR07");
    long_library.subscriptions.push_back("@Alpha");
    long_library.subscriptions.push_back("ch_a");
    // reads_a_step is the budget given to each make_subscriptions_view call. A null midway means
    // nothing changes while reading.
    const struct {
        const char* what;
        size_t reads_a_step;
        std::function<void(Catalogue&)> midway;
    } cases[] = {
        {"one read a step", 1, nullptr},
        {"seven reads a step", 7, nullptr},
        {"all at once", 10'000, nullptr},
        {"a subscription added midway", 7, [](Catalogue& c) { c.subscriptions.push_back("ch_b"); }},
        {"a creator named by a handle entry appended midway", 7,
         [](Catalogue& c) { c.channels.push_back(channel("ch_k", "@creator03")); }},
        {"a video appended midway", 7, [](Catalogue& c) { c.videos.push_back(video("v9", "ch_c")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Catalogue read = long_library;
        // The top of the list before the rest is read.
        const std::vector<SubscribedCreator> whole = Catalogue(long_library).subscribed_creators();
        // Only the first three creators are asked for here, and the next check requires that this
        // did not build the whole view.
        const std::span<const SubscribedCreator> top = read.first_subscribed_creators(3);
        EXPECT_EQ(std::vector<SubscribedCreator>(top.begin(), top.end()),
                  std::vector<SubscribedCreator>(whole.begin(), whole.begin() + 3));
        EXPECT_FALSE(read.subscriptions_view_made());
        // Before the reading completes, the count is only an upper bound.
        EXPECT_GE(read.subscribed_creators_at_most(), whole.size());

        size_t steps = 0;
        bool changed = false;
        // A call returns true once the view is complete, and steps counts the calls that returned
        // false. The cap of 1000 stops a loop that never finishes.
        while (!read.make_subscriptions_view(c.reads_a_step) && steps < 1'000) {
            ++steps;
            // The change is applied once, after the fifth unfinished call, so the reading must
            // take it in partway through.
            if (c.midway && !changed && steps == 5) {
                c.midway(read);
                changed = true;
            }
        }
        if (!c.midway) {
            // The count assumes two reads per entry: with 47 entries that is 94 reads, less 3,
            // giving 91. At seven a step that is 13 calls, so steps is 12; at one a step it is 91
            // calls; at 10000 it is one call with steps at 0.
            const size_t reads = 2 * read.subscriptions.size() - 3;  // the top's three were read already
            EXPECT_EQ(steps + 1, (reads + c.reads_a_step - 1) / c.reads_a_step)
                << "no step reads more than it is given";
        }
        EXPECT_TRUE(read.subscriptions_view_made());
        const Catalogue fresh = read;  // a copy makes its lists anew
        EXPECT_EQ(read.subscribed_creators(), fresh.subscribed_creators());
        // Once the view is made, the bound equals the exact count.
        EXPECT_EQ(read.subscribed_creators_at_most(), fresh.subscribed_creators().size());
        EXPECT_EQ(upload_ids(read), upload_ids(fresh));
    }
}

// The rules the lookups answer by, as a walk of every entry and every creator in list order.
bool same_name(std::string_view entry, std::string_view name) {
    // Only entries that begin with '@' compare case-insensitively, so "@ALPHA" matches "@alpha"
    // while "ch_c" does not match "CH_C".
    if (!entry.starts_with('@')) return entry == name;
    return ascii_lowered(entry) == ascii_lowered(name);
}

// An entry names a creator by its exact id, by its handle, or, in the site's address form, by the
// channel path plus id or by the handle. Handles need a known channel, but ids do not.
bool entry_names_creator(std::string_view entry, std::string_view channel_id, const Channel* channel) {
    if (entry == channel_id) return true;
    if (!entry.starts_with(k_site_canonical_prefix)) return channel != nullptr && same_name(entry, channel->handle);
    const std::string_view path = entry.substr(k_site_canonical_prefix.size());
    if (path.starts_with(k_site_channel_path) && path.substr(k_site_channel_path.size()) == channel_id) return true;
    if (channel == nullptr) return false;
    std::string_view handle = channel->handle;
    // find_first_not_of returns npos for a handle that is empty or all slashes, and the min with
    // size then strips the whole handle. A handle "/@beta" becomes "@beta".
    handle.remove_prefix(std::min(handle.find_first_not_of('/'), handle.size()));
    // The exact comparison covers handles stored as full addresses, such as ch_d's.
    return entry == channel->handle || same_name(path, handle);
}

// It finds the first channel with this id, then returns the first subscription entry in list order
// that names it. A creator with no channel record can still match by id or channel path.
std::optional<std::string> walked_entry(const Catalogue& c, std::string_view channel_id) {
    const auto channel =
        std::find_if(c.channels.begin(), c.channels.end(), [&](const Channel& x) { return x.id == channel_id; });
    const Channel* known = channel == c.channels.end() ? nullptr : &*channel;
    for (const std::string& entry : c.subscriptions)
        if (entry_names_creator(entry, channel_id, known)) return entry;
    return std::nullopt;
}

// An exact id pass over all channels comes first, so "@alpha" finds the channel whose id is
// "@alpha" rather than the earlier one with handle "@Alpha". After that, ids and non-empty handles
// are compared by creator_key in list order.
std::string walked_creator(const Catalogue& c, std::string_view name) {
    for (const Channel& channel : c.channels)
        if (channel.id == name) return channel.id;
    const std::string key = creator_key(name);
    for (const Channel& channel : c.channels)
        if (creator_key(channel.id) == key || (!channel.handle.empty() && creator_key(channel.handle) == key))
            return channel.id;
    return "(none)";
}

Catalogue named_catalogue() {
    Catalogue c = Catalogue::empty();
    // Two creators share the handle "@Alpha", one creator's id equals that handle in lowercase,
    // ch_b's handle has a leading slash, ch_d's handle is a full address, and ch_c has none.
    c.channels = {
        channel("UCaaaaaaaaaaaaaaaaaaaaaa", "@Alpha"), channel("ch_b", "/@beta"),   channel("ch_c"),
        channel("ch_d", "https://youtube.com/@delta"), channel("@alpha", "@other"), channel("ch_e", "@Alpha")};
    // Several entries name the same creator in different forms, so the first-entry rule decides
    // which entry is returned.
    c.subscriptions = {"ch_c",
                       "@ALPHA",
                       "https://youtube.com/channel/ch_b",
                       "https://youtube.com/@BETA",
                       "https://youtube.com/@delta",
                       "@alpha",
                       "https://youtube.com/channel/UCaaaaaaaaaaaaaaaaaaaaaa",
                       "https://www.youtube.com/@Alpha"};
    // "v1" appears twice, so likes can hold duplicates. The checks only test membership.
    c.likes = {"v1", "v2", "v1"};
    c.queue = {"q1", "q2"};
    return c;
}

// Each way the lists change, after every lookup was asked once: the answers are the ones a walk
// of the lists as they are now gives, the first entry in list order where several name a creator.
TEST(CatalogueLookups, LibraryAnswersFollowEveryChangeToTheLists) {
    const std::vector<Change> changes = {
        {"as made", [](Catalogue&) {}},
        {"a like toggled on and off",
         [](Catalogue& c) {
             c.toggle_like("v3");
             c.toggle_like("v1");
         }},
        {"an entry inserted and another erased, the count and the last unchanged",
         [](Catalogue& c) {
             // The queue goes q1,q2 → q0,q1,q2 → q0,q2, and likes go v1,v2,v1 → v1,v4,v2,v1 →
             // v4,v2,v1. Both keep their count and last entry.
             c.queue.insert(0, "q0");
             c.queue.erase(1);
             c.likes.insert(1, "v4");
             c.likes.erase(0);
         }},
        {"the lists replaced",
         [](Catalogue& c) {
             c.likes = {"v2", "v5", "v1"};
             // Assigning from a std::vector takes a different path than the initializer lists
             // above.
             c.queue = std::vector<std::string>{"q3"};
             c.subscriptions = {"@beta", "ch_c", "@ALPHA"};
         }},
        {"emptied",
         [](Catalogue& c) {
             c.likes.clear();
             c.queue.clear();
             c.subscriptions.clear();
         }},
        {"a subscription taken out and put back at the end",
         [](Catalogue& c) {
             (void)c.subscriptions.remove("@ALPHA");
             // The entry keeps its text but moves to the end, which changes which entry comes
             // first for ch_a.
             c.subscriptions.push_back("@ALPHA");
         }},
        {"subscriptions toggled",
         [](Catalogue& c) {
             // These toggle a subscribed creator, one named only through address entries, and an
             // id no channel or entry knows.
             c.toggle_subscription("UCaaaaaaaaaaaaaaaaaaaaaa");
             c.toggle_subscription("ch_b");
             c.toggle_subscription("ch_new");
         }},
        {"a creator's handle changed by an upsert", [](Catalogue& c) { c.upsert_channel(channel("ch_c", "@delta")); }},
        {"a creator appended", [](Catalogue& c) { c.channels.push_back(channel("ch_f", "@ALPHA")); }},
        {"creators reordered and told",
         [](Catalogue& c) {
             // std::reverse works through iterators, so the catalogue must be told. Reversing
             // changes which of the two "@Alpha" creators comes first.
             std::reverse(c.channels.begin(), c.channels.end());
             c.forget_lookups();
         }},
    };
    const std::vector<std::string> videos = {"v1", "v2", "v3", "v4", "v5", "q0", "q1", "q2", "q3", ""};
    const std::vector<std::string> creators = {
        "UCaaaaaaaaaaaaaaaaaaaaaa", "ch_b", "ch_c", "ch_d", "@alpha", "ch_e", "ch_f", "ch_new", "unknown"};
    // The names include padding spaces, a mobile channel address with a trailing path, and a
    // handle with a slash. The reference leaves their folding to creator_key.
    const std::vector<std::string> names = {"@alpha",
                                            "@ALPHA",
                                            "https://www.youtube.com/@alpha",
                                            "https://m.youtube.com/channel/UCaaaaaaaaaaaaaaaaaaaaaa/videos",
                                            "/@beta",
                                            "@beta",
                                            " ch_c ",
                                            "@delta",
                                            "https://youtube.com/@delta",
                                            "@other",
                                            "ch_d",
                                            "nobody"};
    // This warms every lookup the checks below use, so that stale indexes would show.
    const auto ask_all = [&](const Catalogue& c) {
        for (const std::string& id : videos) (void)c.is_liked(id), (void)c.is_queued(id);
        for (const std::string& id : creators) (void)c.subscription_entry(id);
        for (const std::string& name : names) (void)c.find_creator(name);
    };
    for (const Change& change : changes) {
        Catalogue c = named_catalogue();
        ask_all(c);
        change.apply(c);
        for (const std::string& id : videos) {
            // The reference is membership anywhere in the list, so duplicates and order do not
            // matter.
            EXPECT_EQ(c.is_liked(id), std::ranges::find(c.likes, id) != c.likes.end()) << change.name << ": " << id;
            EXPECT_EQ(c.is_queued(id), std::ranges::find(c.queue, id) != c.queue.end()) << change.name << ": " << id;
        }
        for (const std::string& id : creators) {
            EXPECT_EQ(c.subscription_entry(id), walked_entry(c, id)) << change.name << ": " << id;
            EXPECT_EQ(c.is_subscribed(id), walked_entry(c, id).has_value()) << change.name << ": " << id;
        }
        for (const std::string& name : names) {
            const Channel* found = c.find_creator(name);
            EXPECT_EQ(found ? found->id : std::string("(none)"), walked_creator(c, name))
                << change.name << ": " << name;
        }
    }
}

// A page showing a few videos of "Up next" asks for a few: they are the first of the whole list,
// whether the site's related list or the known videos stand for it.
TEST(CatalogueLookups, AFewOfUpNextAreTheFirstOfTheWholeList) {
    Catalogue c = Catalogue::empty();
    // Repeated categories give the known-video ordering ties to break.
    const char* categories[] = {"music", "games", "music", "news", "games", "music", "news", "games"};
    for (size_t i = 0; i < std::size(categories); ++i) {
        Video v = video("v" + std::to_string(i), "ch_a");
        v.category = categories[i];
        c.videos.push_back(std::move(v));
    }
    const auto ids = [](const std::vector<const Video*>& found) {
        std::vector<std::string> out;
        for (const Video* v : found) out.push_back(v->id);
        return out;
    };
    for (const bool site_related : {false, true}) {
        // An empty related_for gives no video the site's list, and "v1" marks it as v1's. The list
        // includes an id not in the catalogue and one that never existed.
        c.related_for = site_related ? "v1" : "";
        c.related_ids = {"v7", "gone", "v3", "v0", "v5"};
        for (const char* id : {"v0", "v1", "v3", "unknown"}) {
            // The whole list is computed with no limit and then cut to each size. A size of 20 is
            // larger than any list, so min clamps it.
            const std::vector<std::string> whole = ids(c.up_next(id));
            for (size_t most : {size_t(0), size_t(1), size_t(2), size_t(4), size_t(20)}) {
                const std::vector<std::string> first(whole.begin(),
                                                     whole.begin() + std::ptrdiff_t(std::min(most, whole.size())));
                EXPECT_EQ(ids(c.up_next(id, most)), first) << id << " " << most << (site_related ? " related" : "");
            }
        }
    }
}

}  // namespace
}  // namespace reko
