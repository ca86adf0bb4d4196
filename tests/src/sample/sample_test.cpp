/*
 * Tests the offline sample data and the SampleBackend that answers from it. The first group pins
 * what sample::catalogue() returns: six creators and twelve videos in a fixed order, each video's
 * metadata, segments and comments, and the library lists and defaults. The second group drives the
 * backend through fetch with catalogue_query variants and through its direct methods. Answers are
 * read as catalogue_page variants via videos_of. The expected id orders encode backend rules:
 * trending sorts by views and keeps catalogue order on ties, the feed and search answer in
 * catalogue order, related puts same-creator videos first, and unsupported operations fail with
 * fixed messages.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample/catalogue.h"
#include "sample/sample_backend.h"

namespace reko {
namespace {

namespace page = catalogue_page;
namespace query = catalogue_query;
using Ids = std::vector<std::string>;

// Keeps the input order, so comparisons also check ordering.
Ids ids(const std::vector<Video>& videos) {
    Ids out;
    for (const Video& v : videos) out.push_back(v.id);
    return out;
}

// An error becomes a single "error: <message>" entry and any page that is not a video list becomes
// "not a video list". A wrong kind of answer then fails as a readable mismatch instead of crashing
// the test.
Ids videos_of(const BackendResult<CataloguePage>& result) {
    if (!result) return {"error: " + result.error().message()};
    const auto* videos = std::get_if<page::Videos>(&*result);
    return videos ? ids(videos->videos) : Ids{"not a video list"};
}

// Pins the creators in stored order plus the library lists; indexes 2 and 4 below refer to this
// order.
TEST(SampleCatalogue, HoldsTheCreatorsVideosAndLibrary) {
    const Catalogue c = sample::catalogue();
    ASSERT_EQ(c.channels.size(), 6u);
    ASSERT_EQ(c.videos.size(), 12u);

    Ids channel_ids;
    for (const Channel& ch : c.channels) {
        channel_ids.push_back(ch.id);
        // Every creator has its id as seed, no avatar or banner URL, and a handle starting with
        // "@".
        EXPECT_EQ(ch.seed, ch.id);
        EXPECT_TRUE(ch.avatar_url.empty() && ch.banner_url.empty()) << ch.id;
        EXPECT_TRUE(ch.handle.starts_with("@")) << ch.id;
    }
    EXPECT_EQ(channel_ids, (Ids{"ch_studio", "ch_metal", "ch_cosmos", "ch_guard", "ch_synth", "ch_lofi"}));
    EXPECT_EQ(c.channels[2].subscribers, 22300000u);
    EXPECT_FALSE(c.channels[4].verified);

    // Subscription order (metal, cosmos, studio) differs from channel order; is_subscribed is then
    // checked against the first three and last three channels.
    EXPECT_EQ(c.subscriptions, (Ids{"ch_metal", "ch_cosmos", "ch_studio"}));
    for (size_t i : {size_t{0}, size_t{1}, size_t{2}}) EXPECT_TRUE(c.is_subscribed(c.channels[i].id));
    for (size_t i : {size_t{3}, size_t{4}, size_t{5}}) EXPECT_FALSE(c.is_subscribed(c.channels[i].id));

    EXPECT_EQ(c.history, (Ids{"vid_black_holes", "vid_donut"}));
    // Only five of the twelve videos carry a dislike count.
    EXPECT_EQ(c.dislikes, (std::map<std::string, uint64_t>{{"vid_compositor", 1240},
                                                           {"vid_black_holes", 8400},
                                                           {"vid_donut", 2300},
                                                           {"vid_privacy", 3050},
                                                           {"vid_gpu", 410}}));
    // The sample's source is labelled offline with the flag false, and the route, settings and
    // profile are the defaults.
    EXPECT_EQ(c.source, (SourceStatus{"offline — sample data", false}));
    EXPECT_EQ(c.route, Route::home());
    EXPECT_EQ(c.settings, default_settings());
    EXPECT_EQ(c.profile, "profile:local");
    EXPECT_TRUE(c.playlists.empty() && c.queue.empty() && c.likes.empty() && c.notices.empty());
}

// Rows follow the catalogue's video order: cases[i] is checked against c.videos[i], so reordering
// either side breaks the test.
TEST(SampleCatalogue, VideosCarryTheirCreatorSegmentsAndComments) {
    const struct {
        const char* id;
        const char* creator;
        uint64_t views;
        uint32_t duration;
        const char* category;
        bool community_title;
        size_t segments;
        size_t comments;
    } cases[] = {
        {"vid_compositor", "ch_metal", 842000, 1620, "Programming", true, 4, 4},
        {"vid_black_holes", "ch_cosmos", 6400000, 700, "Science", true, 3, 3},
        {"vid_donut", "ch_studio", 3100000, 1500, "Tutorial", false, 2, 2},
        {"vid_privacy", "ch_guard", 1240000, 900, "Privacy", true, 3, 2},
        {"vid_synth", "ch_synth", 2800000, 1100, "Music", false, 3, 2},
        {"vid_lofi", "ch_lofi", 41000000, 7200, "Music", false, 0, 2},
        {"vid_gpu", "ch_metal", 534000, 480, "Programming", true, 2, 1},
        {"vid_solar", "ch_cosmos", 9100000, 700, "Science", false, 2, 1},
        {"vid_fuse", "ch_metal", 188000, 720, "Programming", true, 2, 1},
        {"vid_color", "ch_cosmos", 5200000, 360, "Science", false, 1, 1},
        {"vid_amp", "ch_synth", 1100000, 800, "Music", false, 2, 1},
        {"vid_compose", "ch_guard", 670000, 960, "Tech", true, 3, 1},
    };
    const Catalogue c = sample::catalogue();
    size_t comments = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& want = cases[i];
        const Video& v = c.videos[i];
        EXPECT_EQ(v.id, want.id);
        // Each video's creator must exist in the catalogue, and the id, name and seed it copies
        // from that creator must agree with it.
        const Channel* creator = c.find_channel(want.creator);
        ASSERT_NE(creator, nullptr);
        EXPECT_EQ(v.channel_id, creator->id) << v.id;
        EXPECT_EQ(v.channel_name, creator->name) << v.id;
        EXPECT_EQ(v.channel_seed, creator->seed) << v.id;
        EXPECT_EQ(v.views, want.views) << v.id;
        EXPECT_EQ(v.duration, want.duration) << v.id;
        EXPECT_EQ(v.category, want.category) << v.id;
        // One flag covers both community fields: a video has a community title exactly when it has
        // a community thumbnail.
        EXPECT_EQ(v.dearrow_title.has_value(), want.community_title) << v.id;
        EXPECT_EQ(v.dearrow_thumb, want.community_title) << v.id;
        EXPECT_EQ(v.sponsor.size(), want.segments) << v.id;
        EXPECT_EQ(v.comments.size(), want.comments) << v.id;
        EXPECT_EQ(v.seed, v.id);
        EXPECT_TRUE(v.thumbnail_url.empty() && v.channel_avatar_url.empty() && !v.live) << v.id;
        EXPECT_FALSE(v.title.empty() || v.description.empty()) << v.id;
        // Every comment has two-character initials and some text.
        for (const Comment& cm : v.comments) {
            EXPECT_EQ(cm.initials.size(), 2u) << v.id;
            EXPECT_FALSE(cm.text.empty()) << v.id;
        }
        comments += v.comments.size();
    }
    // Sum of the table's comment counts: 4+3+2+2+2+2+1+1+1+1+1+1 = 21.
    EXPECT_EQ(comments, 21u);
}

// Segments compare as category, start, end and a further count. Here the Sponsor span (1440–1570)
// and the Outro span (1565–1620) overlap and are kept as given.
TEST(SampleCatalogue, SegmentsAndPinnedCommentsAsStored) {
    const Catalogue c = sample::catalogue();
    const Video* compositor = c.find_video("vid_compositor");
    ASSERT_NE(compositor, nullptr);
    // Stored in delivery order, not sorted by start.
    EXPECT_EQ(compositor->sponsor, (std::vector<Segment>{{SponsorCategory::Intro, 0, 18, 412},
                                                         {SponsorCategory::Sponsor, 1440, 1570, 1893},
                                                         {SponsorCategory::Interaction, 540, 552, 233},
                                                         {SponsorCategory::Outro, 1565, 1620, 188}}));
    // The first comment on vid_compositor is the creator's own, pinned and hearted; the others are
    // not pinned.
    const Comment& pinned = compositor->comments[0];
    EXPECT_EQ(pinned.author, "Bare Metal Notes");
    EXPECT_TRUE(pinned.pinned && pinned.hearted);
    EXPECT_EQ(pinned.replies, 41u);
    EXPECT_EQ(compositor->comments[2].replies, 7u);
    EXPECT_FALSE(compositor->comments[1].pinned);

    const Video* privacy = c.find_video("vid_privacy");
    ASSERT_NE(privacy, nullptr);
    // vid_privacy also pins its first comment but does not heart it; its last segment is Filler
    // from 300 to 360.
    EXPECT_TRUE(privacy->comments[0].pinned);
    EXPECT_FALSE(privacy->comments[0].hearted);
    EXPECT_EQ(privacy->sponsor.back(), (Segment{SponsorCategory::Filler, 300, 360, 120}));

    const Video* synth = c.find_video("vid_synth");
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->sponsor[1].category, SponsorCategory::MusicOfftopic);
    EXPECT_EQ(c.find_video("vid_solar")->sponsor[1].category, SponsorCategory::Preview);
    // The streaming video carries "Streaming" in place of a publish date.
    EXPECT_EQ(c.find_video("vid_lofi")->published, "Streaming");
}

// Expected trending order by views: lofi 41M, solar 9.1M, black_holes 6.4M, color 5.2M, donut
// 3.1M, synth 2.8M, privacy 1.24M, amp 1.1M, compositor 842K, compose 670K, gpu 534K, fuse 188K.
TEST(SampleBackend, TrendingSortsByViewsKeepingCatalogueOrderForTies) {
    const sample::SampleBackend backend;
    EXPECT_EQ(backend.name(), "offline sample");
    EXPECT_EQ(videos_of(backend.trending()),
              (Ids{"vid_lofi", "vid_solar", "vid_black_holes", "vid_color", "vid_donut", "vid_synth", "vid_privacy",
                   "vid_amp", "vid_compositor", "vid_compose", "vid_gpu", "vid_fuse"}));

    // With every count set to 5, all videos tie, so a stable sort must return the catalogue order
    // unchanged.
    Catalogue tied = sample::catalogue();
    for (Video& v : tied.videos) v.views = 5;
    const sample::SampleBackend tied_backend(tied);
    EXPECT_EQ(videos_of(tied_backend.trending()), ids(tied.videos));
}

TEST(SampleBackend, AnswersQueriesFromItsCatalogue) {
    const sample::SampleBackend backend;

    // A channel page carries the creator and its uploads in catalogue order.
    auto channel = backend.fetch(query::Channel{"ch_metal"});
    ASSERT_TRUE(channel);
    const auto* channel_page = std::get_if<page::Channel>(&*channel);
    ASSERT_NE(channel_page, nullptr);
    EXPECT_EQ(channel_page->channel.name, "Bare Metal Notes");
    EXPECT_EQ(ids(channel_page->uploads), (Ids{"vid_compositor", "vid_gpu", "vid_fuse"}));

    auto video = backend.fetch(query::Video{"vid_donut"});
    ASSERT_TRUE(video);
    ASSERT_NE(std::get_if<page::Video>(&*video), nullptr);
    // The video page holds a Video equal to the one stored in the backend's catalogue.
    EXPECT_EQ(std::get<page::Video>(*video).video, *backend.catalogue().find_video("vid_donut"));

    const struct {
        CatalogueQuery query;
        const char* error;
    } failures[] = {
        {query::Video{"vid_nope"}, "no sample video vid_nope"},
        {query::Channel{"ch_nope"}, "no sample channel ch_nope"},
    };
    // Unknown ids come back as errors naming the id, not as empty pages.
    for (const auto& f : failures) {
        auto result = backend.fetch(f.query);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), f.error);
    }

    // Padding and capitals are ignored: "  SCIENCE " returns the three Science videos in catalogue
    // order.
    EXPECT_EQ(videos_of(backend.fetch(query::Search{"  SCIENCE "})),
              (Ids{"vid_black_holes", "vid_solar", "vid_color"}));
    EXPECT_EQ(videos_of(backend.popular_search("news")), videos_of(backend.search("news")));
    EXPECT_EQ(videos_of(backend.popular_search("music")), videos_of(backend.search("music")));
    // Related to vid_gpu leaves out vid_gpu itself. Its creator's other uploads come first
    // (compositor, fuse), then every remaining video in catalogue order.
    EXPECT_EQ(videos_of(backend.fetch(query::Related{"vid_gpu"})),
              (Ids{"vid_compositor", "vid_fuse", "vid_black_holes", "vid_donut", "vid_privacy", "vid_synth", "vid_lofi",
                   "vid_solar", "vid_color", "vid_amp", "vid_compose"}));
}

TEST(SampleBackend, SubscriptionFeedAndOptionalOperations) {
    const sample::SampleBackend backend;
    // The feed lists the subscribed creators' videos in catalogue order, not subscription order.
    // An unknown creator id adds nothing and is not an error.
    EXPECT_EQ(videos_of(backend.fetch(query::SubscriptionFeed{{"ch_metal", "ch_missing", "ch_studio"}})),
              (Ids{"vid_compositor", "vid_donut", "vid_gpu", "vid_fuse"}));
    // An empty subscription list gives an empty video list, not an error.
    EXPECT_EQ(videos_of(backend.fetch(query::SubscriptionFeed{})), Ids{});

    // Playlists and playback sources fail with fixed messages. Comments succeed but are empty,
    // even for vid_compositor, whose stored record holds four.
    auto playlist = backend.playlist("pl");
    ASSERT_FALSE(playlist);
    EXPECT_EQ(playlist.error().message(), "this backend cannot resolve playlists");
    auto stream = backend.resolve_stream("vid_donut");
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().message(), "this backend cannot resolve a playback source");
    auto comments = backend.comments("vid_compositor");
    ASSERT_TRUE(comments);
    EXPECT_TRUE(comments->empty());
}

}  // namespace
}  // namespace reko
