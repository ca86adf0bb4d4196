/*
 * Tests the palette search provider, which turns an index built from a Catalogue into sectioned
 * results for Videos, Watch history, Creators and Playlists, each opening its own resource. Every
 * test builds a Catalogue, indexes it with build_search_index, wraps the index in a
 * RekoSearchProvider and checks query, query_with_limit, query_page or stats. The cases pin these
 * rules: an index of an empty catalogue answers nothing, and so does a provider with no index. A
 * community title shows only with both switches on, and history and each list keep a window of 100
 * entries. Queries cap at 256 results, and of two videos sharing an id the later one wins.
 */
#include "palette/palette_provider.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using reko::Catalogue;
using reko::Channel;
using reko::Playlist;
using reko::Video;
using reko::palette::build_search_index;
using reko::palette::RekoSearchProvider;
using reko::palette::SearchResult;

// Sets only id, title and creator name; every other field keeps Video's defaults, so a match can
// only come from these three strings.
Video video(std::string id, std::string title, std::string channel_name) {
    Video v;
    v.id = std::move(id);
    v.title = std::move(title);
    v.channel_name = std::move(channel_name);
    return v;
}

// Keeps result order, so comparing against a vector also checks ranking.
std::vector<std::string> titles(const std::vector<SearchResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.title);
    return out;
}

// The provider takes an optional index; this helper always supplies one, and the std::nullopt case
// is built by hand below.
RekoSearchProvider provider_over(const Catalogue& catalogue) {
    return RekoSearchProvider(build_search_index(catalogue));
}

// An index of an empty catalogue still reports stats (0 entries, source "Reko"), unlike a provider
// built with no index at all.
TEST(RekoSearchProvider, EmptyCatalogueAnswersNothing) {
    const RekoSearchProvider provider = provider_over(Catalogue::empty());
    EXPECT_EQ(provider.name(), "Reko");
    EXPECT_TRUE(provider.query("anything").empty());
    ASSERT_TRUE(provider.stats());
    EXPECT_EQ(provider.stats()->entries, 0u);
    EXPECT_EQ(provider.stats()->source, "Reko");

    // With no index the name stays "Reko", but stats are absent, no cursor counts as current and
    // even a page request comes back empty.
    const RekoSearchProvider none(std::nullopt);
    EXPECT_EQ(none.name(), "Reko");
    EXPECT_FALSE(none.stats());
    EXPECT_FALSE(none.cursor_is_current({}));
    EXPECT_TRUE(none.query_page("a", 0, 10, 10).results.empty());
}

// One record per list matches "night": the video, the history id pointing back at it, the creator
// and the playlist. Each section must give exactly one result. The subtitle comes from the creator
// name for videos and history, the handle for creators and the owner's name for playlists.
TEST(RekoSearchProvider, EntriesOpenTheirResourceInEachSection) {
    Catalogue c = Catalogue::empty();
    c.videos = {video("v/1", "Night drive", "Retro Lab")};
    c.channels = {Channel{"ch1", "Night Owls", "@nightowls", 10, false, "", "", "", ""}};
    c.playlists = {Playlist{"pl1", "Night mixes", "ch1", "Night Owls", "", "", {"v/1"}, 1}};
    c.history = {"v/1"};

    struct Expected {
        std::string section;
        std::string title;
        std::string subtitle;
        uint8_t glyph;
        std::string resource;
    };
    // Each resource pairs a kind prefix with the record's id; the history entry reuses the video
    // id under its own prefix, so it opens differently from the Videos entry.
    const std::vector<Expected> expected = {
        {"Videos", "Night drive", "Retro Lab", 74, "reko.video:v/1"},
        {"Watch history", "Night drive", "Retro Lab", 60, "reko.history:v/1"},
        {"Creators", "Night Owls", "@nightowls", 4, "reko.channel:ch1"},
        {"Playlists", "Night mixes", "Night Owls", 64, "reko.playlist:pl1"},
    };
    const std::vector<SearchResult> results = provider_over(c).query("night");
    ASSERT_EQ(results.size(), expected.size());
    // Results are matched by section, not position, so the test does not depend on the order of
    // sections.
    for (const auto& e : expected) {
        const auto found =
            std::find_if(results.begin(), results.end(), [&](const SearchResult& r) { return r.section == e.section; });
        ASSERT_NE(found, results.end()) << e.section;
        EXPECT_EQ(found->title, e.title);
        EXPECT_EQ(found->subtitle, e.subtitle);
        EXPECT_EQ(static_cast<uint8_t>(found->glyph), e.glyph);
        // The id is the fixed prefix bytes and the "action" tag followed by the encoded open
        // address, and action_address() must give back the same address, so the two views of a
        // result agree.
        EXPECT_EQ(found->id,
                  "\x01"
                  "action"
                  "\x1f" +
                      (mavo_actions::ActionAddress{e.resource, "open"}).encode());
        EXPECT_EQ(found->action_address(), (mavo_actions::ActionAddress{e.resource, "open"}));
    }
}

struct TitleCase {
    bool dearrow;
    bool dearrow_titles;
    const char* shown;
};

// Only with dearrow and dearrow_titles both on is the community title shown. The search still runs
// over the site's own title in every case, so "believe" finds the video all three times and
// "focus" never does.
TEST(RekoSearchProvider, CommunityTitleShownOnlyWithBothSwitchesAndOwnTitleStillFinds) {
    const TitleCase cases[] = {
        {true, true, "Calm piano for focus"},
        {true, false, "You WON'T BELIEVE this piano"},
        {false, true, "You WON'T BELIEVE this piano"},
    };
    for (const auto& tc : cases) {
        Catalogue c = Catalogue::empty();
        Video v = video("v1", "You WON'T BELIEVE this piano", "Keys");
        v.dearrow_title = "Calm piano for focus";
        c.videos = {v};
        c.settings.dearrow = tc.dearrow;
        c.settings.dearrow_titles = tc.dearrow_titles;
        const RekoSearchProvider provider = provider_over(c);
        EXPECT_EQ(titles(provider.query("believe")), std::vector<std::string>{tc.shown});
        // The community title's words are not searched.
        EXPECT_TRUE(provider.query("focus").empty());
    }
}

// The history window counts ids, not videos. "missing" and the 98 "gone" ids take 99 slots and "a"
// is the 100th, so it shows. "z" is the 101st, so it is dropped even though its video exists.
TEST(RekoSearchProvider, HistoryWindowCountsIdsWithoutVideos) {
    Catalogue c = Catalogue::empty();
    c.videos = {video("a", "Alpha clip", "X"), video("z", "Omega clip", "X")};
    c.history.push_back("missing");
    for (int i = 0; i < 98; ++i) c.history.push_back("gone" + std::to_string(i));
    c.history.push_back("a");  // the 100th id
    c.history.push_back("z");  // the 101st: outside the window
    std::vector<std::string> history_titles;
    for (const auto& r : provider_over(c).query("clip"))
        if (r.section == "Watch history") history_titles.push_back(r.title);
    EXPECT_EQ(history_titles, std::vector<std::string>{"Alpha clip"});
}

// 150 records of each kind match. The index keeps 100 per list, so 4 × 100 = 400 entries. query
// and query_with_limit stop at 256 even when asked for 1000, a smaller limit is honoured, and
// query_page still reports all 400 as matched.
TEST(RekoSearchProvider, QueriesStopAt256Results) {
    Catalogue c = Catalogue::empty();
    for (int i = 0; i < 150; ++i) {
        const std::string id = "v" + std::to_string(i);
        c.videos.push_back(video(id, "Match " + id, "Same"));
        c.channels.push_back(Channel{"c" + std::to_string(i), "Match creator", "", 0, false, "", "", "", ""});
        c.playlists.push_back(Playlist{"p" + std::to_string(i), "Match list", "", "", "", "", {}, 0});
        c.history.push_back(id);
    }
    const RekoSearchProvider provider = provider_over(c);
    EXPECT_EQ(provider.stats()->entries, 400u);  // 100 of each list
    EXPECT_EQ(provider.query_with_limit("match", 1000).size(), 256u);
    EXPECT_EQ(provider.query("match").size(), 256u);
    EXPECT_EQ(provider.query_with_limit("match", 10).size(), 10u);
    EXPECT_EQ(provider.query_page("match", 0, 500, 500).matched, 400u);
}

// Both videos have id "dup"; only one result comes back, titled from the later entry.
TEST(RekoSearchProvider, VideosSharingAnIdLeaveTheLaterOne) {
    Catalogue c = Catalogue::empty();
    c.videos = {video("dup", "First upload", "A"), video("dup", "Second upload", "B")};
    const auto results = provider_over(c).query("upload");
    EXPECT_EQ(titles(results), std::vector<std::string>{"Second upload"});
}

}  // namespace
