// The catalogue's lookups follow its record lists as they change: after each change, a record is
// found where a look through the list finds it, and the Subscriptions page's lists are the ones
// a catalogue that never looked anything up makes.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/catalogue.h"

namespace reko {
namespace {

Video video(std::string id, std::string channel_id) {
    Video v;
    v.id = std::move(id);
    v.title = "Video " + v.id;
    v.channel_id = std::move(channel_id);
    return v;
}

Channel channel(std::string id, std::string handle = {}) {
    Channel c;
    c.id = std::move(id);
    c.name = "Creator " + c.id;
    c.handle = std::move(handle);
    return c;
}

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
    auto found = std::find_if(c.videos.begin(), c.videos.end(), [&](const Video& v) { return v.id == id; });
    return found == c.videos.end() ? nullptr : &*found;
}

std::vector<std::string> upload_ids(const Catalogue& c) {
    std::vector<std::string> ids;
    for (const Video* v : c.subscribed_videos()) ids.push_back(v->id);
    return ids;
}

struct Change {
    const char* name;
    std::function<void(Catalogue&)> apply;
};

TEST(CatalogueLookups, FollowTheRecordListsThroughEveryChange) {
    const std::vector<Change> changes = {
        {"one video appended", [](Catalogue& c) { c.videos.push_back(video("v5", "ch_c")); }},
        {"many appended, moving the list in memory",
         [](Catalogue& c) {
             for (int i = 0; i < 200; ++i) c.videos.push_back(video("n" + std::to_string(i), "ch_b"));
         }},
        {"a video upserted new", [](Catalogue& c) { c.upsert_video(video("v6", "ch_a")); }},
        {"a known video upserted in place", [](Catalogue& c) { c.upsert_video(video("v2", "ch_b")); }},
        {"one removed from the middle", [](Catalogue& c) { c.videos.erase(c.videos.begin() + 1); }},
        {"one removed and another appended, the count unchanged",
         [](Catalogue& c) {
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
             c.videos[2].id = "renamed";
             c.forget_lookups();
         }},
        {"a creator appended that a handle entry names",
         [](Catalogue& c) { c.channels.push_back(channel("ch_u", "@unknown")); }},
        {"a creator's handle changed by an upsert",
         [](Catalogue& c) { c.upsert_channel(channel("ch_b", "@unknown")); }},
        {"a subscription added", [](Catalogue& c) { c.subscriptions.push_back("ch_b"); }},
        {"a subscription replaced, the count unchanged", [](Catalogue& c) { c.subscriptions.back() = "ch_c"; }},
        {"the subscriptions reordered",
         [](Catalogue& c) { std::reverse(c.subscriptions.begin(), c.subscriptions.end()); }},
    };
    const std::vector<std::string> asked = {"v1", "v2", "v3",   "v4",      "v5",      "v6", "w1",
                                            "z1", "n0", "n199", "renamed", "missing", ""};

    for (const Change& change : changes) {
        Catalogue c = small_catalogue();
        // Every lookup made once before the change, so that the indexes exist and must follow.
        for (const std::string& id : asked) (void)c.find_video(id);
        (void)c.subscribed_videos();
        (void)c.subscribed_creators();

        change.apply(c);
        for (const std::string& id : asked) EXPECT_EQ(c.find_video(id), scanned(c, id)) << change.name << ": " << id;

        const Catalogue fresh = c;  // a copy makes its lists anew
        EXPECT_EQ(upload_ids(c), upload_ids(fresh)) << change.name;
        EXPECT_EQ(c.subscribed_creators(), fresh.subscribed_creators()) << change.name;
        const auto id_of = [](const Channel* found) { return found ? found->id : std::string("(none)"); };
        for (const char* name : {"@alpha", "@unknown", "ch_b", "https://www.youtube.com/@gamma"})
            EXPECT_EQ(id_of(c.creators().find(name)), id_of(fresh.creators().find(name)))
                << change.name << ": " << name;
    }
}

TEST(CatalogueLookups, SubscribedCreatorsShowEachCreatorOnceInEntryOrder) {
    const Catalogue c = small_catalogue();
    const std::vector<SubscribedCreator> expected = {{"ch_a", true}, {"ch_c", true}, {"@unknown", false}};
    EXPECT_EQ(c.subscribed_creators(), expected);
    EXPECT_EQ(upload_ids(c), (std::vector<std::string>{"v1", "v3", "v4"}));
}

}  // namespace
}  // namespace reko
