/*
 * Checks that the palette's result list, built straight from the catalogue, equals one worked out
 * another way. The other way takes the videos from the sample backend's search, then creators from
 * a scan whose length is limited by the room left under the entry limit. both_ways runs both and
 * fails on any difference, so every case checks that the two agree as well as checking its own
 * expected counts. The cases cover how videos and creators share a limit of 50 entries, which
 * fields match and how letter case is folded, and what each entry carries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/text.h"
#include "sample/sample_backend.h"
#include "screens/palette.h"

namespace {

using reko::Catalogue;
using reko::Channel;
using reko::Video;
using reko::screens::palette_results;
using reko::screens::PaletteEntry;
namespace screens = reko::screens;

// The duration is fixed at 61 so entries can be compared field by field with a known duration. The
// third argument becomes the channel name, which the entries test expects as a video's subtitle.
Video make_video(std::string id, std::string title, std::string creator = "Someone", std::string category = "") {
    Video v;
    v.id = std::move(id);
    v.title = std::move(title);
    v.channel_name = std::move(creator);
    v.category = std::move(category);
    v.duration = 61;
    return v;
}

Channel make_channel(std::string id, std::string name, std::string handle) {
    Channel c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.handle = std::move(handle);
    return c;
}

// Only the link of each entry, in order, so a case states which results came and in what order
// without spelling out whole entries.
std::vector<std::string> links(const std::vector<PaletteEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.link);
    return out;
}

// Only the text is folded, so the needle must already be lower case. For example, "Piano Hall"
// folds to "piano hall", which holds "piano".
bool folded_contains(std::string_view text, const std::string& needle) {
    return mavo::text::to_lower(text).find(needle) != std::string::npos;
}

// What the palette must answer, worked out another way: the videos as the sample backend's own
// search finds them in a copy of the catalogue, then the creators whose name or handle holds the
// query among the first ones the remaining room allows.
std::vector<PaletteEntry> through_backend(const Catalogue& catalogue, std::string_view query) {
    // The query is trimmed first, so "  calm  " searches for "calm" and an all-space query gives
    // no entries at all.
    const std::string cut(mavo::text::trim(query));
    if (cut.empty()) return {};
    // Community titles are used only when both settings are on; the entries test walks three of
    // the four combinations.
    const bool community = catalogue.settings.dearrow && catalogue.settings.dearrow_titles;
    std::vector<PaletteEntry> entries;
    // The backend is built from a copy made here, so nothing it does reaches the catalogue that
    // palette_results reads.
    const reko::sample::SampleBackend backend{Catalogue(catalogue)};
    auto answer = backend.search(cut);
    // A failed search, or an answer that is not a page of videos, adds no video entries and leaves
    // the whole limit to creators.
    if (answer) {
        if (const auto* page = std::get_if<reko::catalogue_page::Videos>(&*answer)) {
            for (const Video& video : page->videos) {
                // Videos stop at the limit; 80 matching videos give 50 entries.
                if (entries.size() == screens::k_palette_entry_limit) break;
                entries.push_back(screens::palette_video_entry(video, community));
            }
        }
    }
    const std::string needle = mavo::text::to_lower(cut);
    // The room is how many creators are looked at, not how many may match. With 45 videos it is 5,
    // so only channels 0 to 4 are examined and a matching sixth creator is left out. entries never
    // exceeds the limit here, so the subtraction cannot wrap.
    const size_t room = screens::k_palette_entry_limit - entries.size();
    // With fewer creators than the room, all of them are examined.
    for (size_t i = 0; i < std::min(room, catalogue.channels.size()); ++i) {
        const Channel& creator = catalogue.channels[i];
        // A creator matches by name or by handle. Its entry has the handle as subtitle, a channel
        // link, kind "reko.channel" and duration 0.
        if (folded_contains(creator.name, needle) || folded_contains(creator.handle, needle))
            entries.push_back(
                PaletteEntry{creator.name, creator.handle, "reko://channel/" + creator.id, "reko.channel", 0});
    }
    return entries;
}

// The palette straight from the model must give what the backend's search and the creator rule give.
std::vector<PaletteEntry> both_ways(const Catalogue& catalogue, std::string_view query) {
    // The palette's own answer is returned so the caller can check it further; a mismatch is
    // reported with the query that caused it.
    std::vector<PaletteEntry> direct = palette_results(catalogue, query);
    EXPECT_EQ(direct, through_backend(catalogue, query)) << query;
    return direct;
}

// Titles are "<title> 0", "<title> 1" and so on with ids v0, v1 and so on, so every video matches
// the title word once case is folded.
Catalogue with_videos(size_t count, std::string_view title) {
    Catalogue c;
    for (size_t i = 0; i < count; ++i)
        c.videos.push_back(make_video("v" + std::to_string(i), std::string(title) + " " + std::to_string(i)));
    return c;
}

// Every creator is named "piano", so each creator examined also matches. For example, 45 videos
// with 9 creators leave a room of 5, giving 5 creators.
TEST(PaletteResults, MatchesVideosThenCreatorsWithinTheBudget) {
    struct Case {
        std::string name;
        size_t videos;
        size_t creators;  // all matching the query by name
        size_t expected_videos;
        size_t expected_creators;
    };
    const std::vector<Case> cases = {
        {"few of each", 12, 2, 12, 2},
        {"45 videos leave five creators to look at", 45, 9, 45, 5},
        {"50 videos leave no creator to look at", 50, 3, 50, 0},
        {"more than 50 videos", 80, 3, 50, 0},
        {"creators only", 0, 60, 0, 50},
    };
    for (const Case& c : cases) {
        Catalogue catalogue = with_videos(c.videos, "Piano");
        for (size_t i = 0; i < c.creators; ++i)
            catalogue.channels.push_back(make_channel("c" + std::to_string(i), "piano", "@p" + std::to_string(i)));
        const auto entries = both_ways(catalogue, "piano");
        size_t videos = 0;
        size_t creators = 0;
        // Any entry whose kind is not "reko.video" is counted as a creator.
        for (const auto& e : entries) (e.kind == "reko.video" ? videos : creators)++;
        EXPECT_EQ(videos, c.expected_videos) << c.name;
        EXPECT_EQ(creators, c.expected_creators) << c.name;
        EXPECT_LE(entries.size(), screens::k_palette_entry_limit) << c.name;
    }
}

// Five creators that do not match fill the room of 5 left by 45 videos, so "Piano Hall" at index 5
// is never examined and only the 45 videos remain.
TEST(PaletteResults, TheBudgetLimitsCreatorsExaminedNotMatched) {
    Catalogue catalogue = with_videos(45, "Piano");
    for (int i = 0; i < 5; ++i)
        catalogue.channels.push_back(make_channel("x" + std::to_string(i), "Unrelated", "@none"));
    catalogue.channels.push_back(make_channel("late", "Piano Hall", "@pianohall"));
    const auto entries = both_ways(catalogue, "piano");
    EXPECT_EQ(entries.size(), 45u);
}

// The case lists show that videos come before creators, trimming and non-ASCII case folding apply,
// and a video's category can match as well as its title.
TEST(PaletteResults, MatchingRules) {
    Catalogue catalogue;
    catalogue.videos = {make_video("v1", "Calm Beats", "Quiet Loops", "Music"),
                        make_video("v2", "Größe zählt", "Ünïcode Lab"),
                        make_video("v3", "Night drive", "Retro", "Synthwave")};
    catalogue.channels = {make_channel("c1", "quiet loops", "@quietloops"),
                          make_channel("c2", "Retro Lab", "@nightshift")};
    struct Case {
        std::string query;
        std::vector<std::string> links;
    };
    const std::vector<Case> cases = {
        {"QUIET", {"reko://watch/v1", "reko://channel/c1"}},
        {"  calm  ", {"reko://watch/v1"}},
        {"synthwave", {"reko://watch/v3"}},     // the category counts for videos
        {"nightshift", {"reko://channel/c2"}},  // a handle alone finds a creator
        {"ÜNÏ", {"reko://watch/v2"}},           // letter case beyond ASCII
        {"größe", {"reko://watch/v2"}},
        {"   ", {}},
        {"", {}},
        {"zebra", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(links(both_ways(catalogue, c.query)), c.links) << c.query;
}

TEST(PaletteResults, EntriesCarryTitleSubtitleLinkAndDuration) {
    Catalogue catalogue;
    Video v = make_video("v1", "You WON'T believe this", "Keys");
    v.dearrow_title = "A calm piano piece";
    catalogue.videos = {v};
    catalogue.channels = {make_channel("c1", "Believe Crew", "@believe")};
    // The community title replaces the original only when both settings are on; each other
    // combination shows the original title.
    const struct {
        bool dearrow;
        bool titles;
        std::string shown;
    } cases[] = {
        {true, true, "A calm piano piece"},
        {true, false, "You WON'T believe this"},
        {false, true, "You WON'T believe this"},
    };
    for (const auto& c : cases) {
        catalogue.settings.dearrow = c.dearrow;
        catalogue.settings.dearrow_titles = c.titles;
        const auto entries = both_ways(catalogue, "believe");
        ASSERT_EQ(entries.size(), 2u);
        // A video entry holds the shown title, the creator name as subtitle, a watch link, its
        // kind and the video's duration.
        EXPECT_EQ(entries[0], (PaletteEntry{c.shown, "Keys", "reko://watch/v1", "reko.video", 61}));
        EXPECT_EQ(entries[1], (PaletteEntry{"Believe Crew", "@believe", "reko://channel/c1", "reko.channel", 0}));
    }
}

}  // namespace
