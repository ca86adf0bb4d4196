/*
 * Builds the search, creator and playlist pages and their cards from hand-made catalogues and
 * checks which parts appear, their order and layout in a window, the texts they show and the
 * intents clicks queue. found_everything fills in a finished "lofi" search, and page builds the
 * search page from the fixture's catalogue, intents and empty image store. Table-driven tests
 * reset the catalogue before each case so no case sees another's data. summary_line reads the text
 * of the results summary.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "screens/creator.h"
#include "screens/playlist.h"
#include "screens/search.h"

namespace {

using reko::Catalogue;
using reko::Channel;
using reko::Intent;
using reko::IntentQueue;
using reko::ResultFilter;
using reko::screens::Flex;
using reko::screens::Scrollable;
using reko::testing::find_by_id;
using reko::testing::find_id_as;
using reko::testing::find_text;
using reko::testing::first_text_of;
using reko::testing::ids_with_prefix;
using reko::testing::make_channel;
using reko::testing::make_playlist;
using reko::testing::make_video;
using reko::testing::Window;
namespace screens = reko::screens;
namespace ui = mavo_ui::widget;

struct SearchFixture : ::testing::Test {
    ui::Theme theme = ui::Theme::dark();
    IntentQueue intents;
    Catalogue catalogue;
    // Left empty, so every builder is given no image store.
    std::optional<reko::widgets::ImageStore> images;

    // A finished search for "lofi": two videos, one playlist and one creator.
    void found_everything() {
        catalogue.videos = {make_video("v1", "Lofi one"), make_video("v2", "Lofi two"), make_video("v3", "Jazz")};
        catalogue.playlists = {make_playlist("pl1", "Lofi mix", {"v1"})};
        catalogue.channels = {make_channel("ch1", "Lofi Hub", "@lofihub", 5000)};
        catalogue.search_query = "lofi";
        catalogue.search_video_ids = {"v1", "v2"};
        catalogue.search_playlist_ids = {"pl1"};
        catalogue.search_channel_ids = {"ch1"};
    }

    Scrollable page(std::string_view query) { return screens::search(catalogue, theme, intents, images, query); }
};

// Reads the summary's second child as text. The reference dynamic_cast throws std::bad_cast if
// that child is not a Text. Gives nullopt when there is no summary, so tests can check that it is
// absent.
std::optional<std::string> summary_line(const ui::Widget& page) {
    const ui::Widget* summary = find_by_id(page, "search_results_summary");
    if (!summary) return std::nullopt;
    return dynamic_cast<const ui::text::Text&>(*summary->children()[1]).content();
}

// The body shows the first state that holds: loading, then error, then blank query, then no
// results, then the results. The type chips are there in every state.
TEST_F(SearchFixture, BodyShowsTheFirstStateThatApplies) {
    struct Case {
        std::string name;
        bool loading;
        std::optional<std::string> error;
        std::string query;
        std::optional<std::string> notice;  // none: the results
        size_t skeletons;
    };
    // The stored results belong to "lofi", so a page for "zebra" shows "No results" even though
    // result ids are set. The loading case also has an error and a query, yet it shows only 8
    // skeleton cards.
    const std::vector<Case> cases = {
        {"loading beats everything", true, "timed out", "lofi", std::nullopt, 8},
        {"error beats results", false, "timed out", "lofi", "Search delayed", 0},
        {"blank query beats results", false, std::nullopt, "   ", "Search Reko", 0},
        {"nothing found", false, std::nullopt, "zebra", "No results", 0},
        {"results", false, std::nullopt, "lofi", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        catalogue = Catalogue{};
        found_everything();
        catalogue.search_loading = c.loading;
        catalogue.search_error = c.error;
        Scrollable shown = page(c.query);

        EXPECT_NE(find_by_id(shown, "search_type_chips"), nullptr) << c.name;
        EXPECT_EQ(first_text_of(shown, {"Search delayed", "Search Reko", "No results"}), c.notice) << c.name;
        // Results count as shown only without a notice or skeletons, and only then do the summary
        // and the creator section exist.
        const bool results = !c.notice && c.skeletons == 0;
        EXPECT_EQ(summary_line(shown).has_value(), results) << c.name;
        EXPECT_EQ(find_by_id(shown, "creator_results") != nullptr, results) << c.name;
        // The skeletons are the children of the video grid.
        if (c.skeletons) {
            const auto* grid = find_id_as<Flex>(shown, "video_grid");
            ASSERT_NE(grid, nullptr) << c.name;
            EXPECT_EQ(grid->children().size(), c.skeletons) << c.name;
        }
        // Under the error notice the error's own text is shown.
        if (c.notice == "Search delayed") {
            EXPECT_NE(find_text(shown, "timed out"), nullptr);
        }
    }
}

// After layout, the creator section sits above the playlist grid, which sits above the video grid.
// v3 matches the catalogue but is not a result, so it gets no card.
TEST_F(SearchFixture, ResultsGoCreatorsThenPlaylistsThenVideos) {
    found_everything();
    Scrollable shown = page("lofi");
    EXPECT_EQ(summary_line(shown), "4 results shown");
    const ui::Widget* creators = find_by_id(shown, "creator_results");
    const ui::Widget* playlists = find_by_id(shown, "playlist_grid");
    const ui::Widget* videos = find_by_id(shown, "video_grid");
    ASSERT_TRUE(creators && playlists && videos);

    Window window(1280, 800, theme);
    window.layout(shown);
    EXPECT_LT(creators->bounds().y0, playlists->bounds().y0);
    EXPECT_LT(playlists->bounds().y0, videos->bounds().y0);
    EXPECT_EQ(ids_with_prefix(shown, "video_card_"), (std::vector<std::string>{"video_card_v1", "video_card_v2"}));
}

// A lone video result with nothing else gets a row of its own holding one card of
// k_sparse_card_width, centred. Any other result or a second video gives the regular layout, and a
// playlist alone has no video grid at all.
TEST_F(SearchFixture, ASingleVideoGetsACentredCardOfItsOwn) {
    struct Case {
        std::string name;
        std::vector<std::string> videos;
        std::vector<std::string> creators;
        std::vector<std::string> playlists;
        bool sparse;
        std::string summary;
    };
    const std::vector<Case> cases = {
        {"one video", {"v1"}, {}, {}, true, "1 result shown"},
        {"one video and a creator", {"v1"}, {"ch1"}, {}, false, "2 results shown"},
        {"one playlist", {}, {}, {"pl1"}, false, "1 result shown"},
        {"two videos", {"v1", "v2"}, {}, {}, false, "2 results shown"},
    };
    for (const Case& c : cases) {
        catalogue = Catalogue{};
        found_everything();
        catalogue.search_video_ids = c.videos;
        catalogue.search_channel_ids = c.creators;
        catalogue.search_playlist_ids = c.playlists;
        // Unstored video results would fall back to matching the catalogue; keep them empty.
        catalogue.result_filter.videos = !c.videos.empty();
        Scrollable shown = page("lofi");

        EXPECT_EQ(summary_line(shown), c.summary) << c.name;
        const auto* sparse = find_id_as<Flex>(shown, "sparse_video_result");
        ASSERT_EQ(sparse != nullptr, c.sparse) << c.name;
        // The video grid exists only for cases that are not sparse and have video results.
        EXPECT_EQ(find_by_id(shown, "video_grid") != nullptr, !c.sparse && !c.videos.empty()) << c.name;
        if (!sparse) continue;
        Window window(1280, 800, theme);
        window.layout(shown);
        const mavo_ui::Rect card = find_by_id(shown, "video_card_v1")->bounds();
        EXPECT_NEAR(card.width(), screens::k_sparse_card_width, 1e-3);
        const mavo_ui::Rect row = sparse->bounds();
        // The space left of the card and the space right of it must agree within 1 px.
        EXPECT_NEAR(card.x0 - row.x0, row.x1 - card.x1, 1.0) << "centred";
    }
}

// A chip is filled with the accent colour when its type is shown, and the summary counts only
// shown types: 4 − 1 = 3 with creators off, and 2 with videos only.
TEST_F(SearchFixture, ChipsShowTheFilterAndQueueItsToggle) {
    struct Case {
        std::string name;
        ResultFilter filter;
        std::vector<bool> active;  // video, playlist, creator
        std::string summary;
    };
    // creators_off is set field by field, clearing all as well. only_videos toggles videos
    // starting from the default, and the case expects that to leave videos as the only type shown.
    ResultFilter creators_off;
    creators_off.creators = false;
    creators_off.all = false;
    ResultFilter only_videos;
    only_videos.toggle(ResultFilter::k_videos);
    const std::vector<Case> cases = {
        {"all", ResultFilter{}, {true, true, true}, "4 results shown"},
        {"creators off", creators_off, {true, true, false}, "3 results shown"},
        {"videos only", only_videos, {true, false, false}, "2 results shown"},
    };
    // The chip order, video then playlist then creator, matches the active flags and the toggle
    // indices 0, 1 and 2.
    const char* ids[] = {"type_chip_video", "type_chip_playlist", "type_chip_creator"};
    for (const Case& c : cases) {
        catalogue = Catalogue{};
        found_everything();
        catalogue.result_filter = c.filter;
        Scrollable shown = page("lofi");
        EXPECT_EQ(summary_line(shown), c.summary) << c.name;
        EXPECT_EQ(find_by_id(shown, "creator_results") != nullptr, c.filter.creators) << c.name;
        EXPECT_EQ(find_by_id(shown, "playlist_grid") != nullptr, c.filter.playlists) << c.name;
        for (size_t i = 0; i < 3; ++i) {
            const auto* chip = find_id_as<Flex>(shown, ids[i]);
            ASSERT_NE(chip, nullptr);
            ASSERT_TRUE(chip->surface && chip->surface->fill);
            EXPECT_EQ(*chip->surface->fill == theme.accent, c.active[i]) << c.name << " " << ids[i];
        }
    }

    // Clicks only queue intents and the page is not rebuilt between them, so each chip is clicked
    // on the same default page.
    catalogue = Catalogue{};
    found_everything();
    Scrollable shown = page("lofi");
    Window window(1280, 800, theme);
    window.layout(shown);
    for (uint8_t i = 0; i < 3; ++i) EXPECT_TRUE(window.click(shown, *find_by_id(shown, ids[i])));
    EXPECT_EQ(intents.take(), (std::vector<Intent>{Intent::ToggleResultType{0}, Intent::ToggleResultType{1},
                                                   Intent::ToggleResultType{2}}));
    // The creator chip's accessible name is its plain type word.
    EXPECT_EQ(find_by_id(shown, ids[2])->accessibility()->name, "Creator");
}

// The card joins handle and count with " • ", and the header puts two spaces on each side of the
// dot. A handle equal to the id counts as no handle, and 0 subscribers drops the count. For
// example, 1234 gives "1.2K" and 2500000 gives "2.5M".
TEST(CreatorLines, SecondaryTextsFollowHandleAndSubscribers) {
    struct Case {
        std::string id;
        std::string handle;
        uint64_t subscribers;
        std::string card;
        std::string header;
    };
    const std::vector<Case> cases = {
        {"UC1", "@keys", 1234, "@keys • 1.2K subscribers", "@keys  •  1.2K subscribers"},
        {"UC1", "@keys", 0, "@keys", "@keys"},
        // A creator without a handle of its own shows no id where the handle goes.
        {"UC1", "UC1", 1234, "1.2K subscribers", "1.2K subscribers"},
        {"UC1", "UC1", 0, "", ""},
        {"UC1", "", 2500000, "2.5M subscribers", "2.5M subscribers"},
        {"UC1", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        const Channel channel = make_channel(c.id, "Keys", c.handle, c.subscribers);
        EXPECT_EQ(screens::creator_card_subtitle(channel), c.card) << c.handle << " " << c.subscribers;
        EXPECT_EQ(screens::creator_header_subtitle(channel), c.header) << c.handle << " " << c.subscribers;
    }
}

// The handle equals the id and there are 0 subscribers, so there is no secondary line. The details
// column, child 1, holds only the name row with the name and the verified mark. Both the View
// button and the details area open the creator.
TEST_F(SearchFixture, CreatorCardOpensTheCreatorAndOmitsAnEmptyLine) {
    Channel bare = make_channel("UC9", "Bare", "UC9", 0);
    bare.verified = true;
    Flex card = screens::creator_card(catalogue, theme, intents, images, bare);
    EXPECT_EQ(card.id(), "creator_card_UC9");
    EXPECT_EQ(card.accessibility()->name, "Open creator: Bare");
    // Name and verified mark, then no secondary line at all.
    const auto& details = *card.children()[1];
    EXPECT_EQ(details.children().size(), 1u);
    EXPECT_EQ(details.children()[0]->children().size(), 2u);

    Window window(800, 200, theme);
    window.layout(card);
    const auto buttons = reko::testing::find_all<Flex>(card);
    const Flex* view = nullptr;
    // The last Flex labelled "View" is kept.
    for (const Flex* f : buttons)
        if (f->label() == std::optional<std::string>("View")) view = f;
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(window.click(card, *view));
    EXPECT_TRUE(window.click(card, *card.children()[1]));
    EXPECT_EQ(intents.take(), (std::vector<Intent>{Intent::OpenChannel{"UC9"}, Intent::OpenChannel{"UC9"}}));
}

struct CreatorPageCase {
    std::string name;
    bool known;
    bool subscribed;
    size_t uploads;
};

// An unknown creator shows "Channel not found" and nothing more is checked. A known creator gets a
// Videos heading and a grid expected to hold every added video. The button reads Subscribed or
// Subscribe by subscription, and clicking it queues ToggleSubscription with the state before the
// click.
TEST_F(SearchFixture, CreatorPageHeaderButtonAndUploads) {
    const std::vector<CreatorPageCase> cases = {
        {"unknown creator", false, false, 0},
        {"no uploads", true, false, 0},
        {"subscribed with uploads", true, true, 2},
    };
    for (const auto& c : cases) {
        catalogue = Catalogue{};
        if (c.known) catalogue.channels = {make_channel("ch_a", "Keys", "@keys", 10)};
        for (size_t i = 0; i < c.uploads; ++i)
            catalogue.videos.push_back(make_video("u" + std::to_string(i), "Upload"));
        if (c.subscribed) catalogue.subscriptions = {"ch_a"};
        Scrollable shown = screens::channel(catalogue, theme, intents, images, "ch_a");
        Window window(1280, 800, theme);
        window.layout(shown);

        EXPECT_EQ(find_text(shown, "Channel not found") != nullptr, !c.known) << c.name;
        if (!c.known) continue;
        EXPECT_NE(find_text(shown, "Videos"), nullptr) << c.name;
        const auto* grid = find_by_id(shown, "video_grid");
        ASSERT_NE(grid, nullptr) << c.name;
        EXPECT_EQ(ids_with_prefix(*grid, "video_card_").size(), c.uploads) << c.name;
        EXPECT_EQ(first_text_of(shown, {"Subscribed", "Subscribe"}), c.subscribed ? "Subscribed" : "Subscribe");

        const ui::Widget* button = find_text(shown, c.subscribed ? "Subscribed" : "Subscribe");
        EXPECT_TRUE(window.click(shown, *button));
        EXPECT_EQ(intents.take(), (std::vector<Intent>{Intent::ToggleSubscription{"ch_a", c.subscribed}})) << c.name;
    }
}

// A creator page whose request failed says why, whether or not some of its videos are known, and
// what was known of the creator stays.
TEST_F(SearchFixture, CreatorPageSaysWhyItsListFailed) {
    struct Case {
        std::string name;
        bool known;
        size_t uploads;
        reko::PageTrouble trouble;
        std::string title;
        std::string said;
    };
    const std::string removed = "This channel was removed because it violated our Community Guidelines.";
    // When a trouble's last flag is set, its message is shown as it stands. Otherwise it is
    // wrapped: "It could not be loaded (…)." when no videos are known, or the creator's-list
    // sentence when some are. A known creator with no videos is titled "Videos unavailable" and an
    // unknown one "Channel unavailable"; an empty title means none is checked.
    const std::vector<Case> cases = {
        {"removed, known from a search card", true, 0, {true, removed, true}, "Videos unavailable", removed},
        {"failed, nothing listed",
         true,
         0,
         {true, "channel: HTTP status 404", false},
         "Videos unavailable",
         "It could not be loaded (channel: HTTP status 404)."},
        {"failed, some videos known",
         true,
         2,
         {true, "channel: HTTP status 404", false},
         "",
         "The creator's list of videos could not be loaded (channel: HTTP status 404)."},
        {"removed, some videos known", true, 1, {true, removed, true}, "", removed},
        {"removed, never seen", false, 0, {true, removed, true}, "Channel unavailable", removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        catalogue = Catalogue{};
        if (c.known) catalogue.channels = {make_channel("ch_a", "Keys", "@keys", 1200)};
        for (size_t i = 0; i < c.uploads; ++i)
            catalogue.videos.push_back(make_video("u" + std::to_string(i), "Upload"));
        catalogue.channel_trouble["ch_a"] = c.trouble;
        Scrollable shown = screens::channel(catalogue, theme, intents, images, "ch_a");
        Window window(1280, 800, theme);
        window.layout(shown);
        EXPECT_NE(find_text(shown, c.said), nullptr);
        if (!c.title.empty()) {
            EXPECT_NE(find_text(shown, c.title), nullptr);
        }
        if (!c.known) continue;
        EXPECT_NE(find_text(shown, "Keys"), nullptr);
        // The header line known from before the failure stays on the page.
        EXPECT_NE(find_text(shown, "@keys  •  1.2K subscribers"), nullptr);
        if (c.uploads == 0) continue;
        const auto* grid = find_by_id(shown, "video_grid");
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(ids_with_prefix(*grid, "video_card_").size(), c.uploads);
    }
}

// The page lists only ids found among the videos, in the playlist's order. With none known it
// shows the loading text and no play button. The header counts every id, known or not. Play opens
// the first listed video, v2 here.
TEST_F(SearchFixture, PlaylistPageResolvesKnownVideosInOrder) {
    struct Case {
        std::string name;
        std::vector<std::string> ids;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"none known", {"x1", "x2"}, {}},
        {"unknown ids skipped", {"x1", "v2", "x2", "v1"}, {"v2", "v1"}},
    };
    for (const auto& c : cases) {
        catalogue = Catalogue{};
        catalogue.videos = {make_video("v1", "First"), make_video("v2", "Second")};
        catalogue.playlists = {make_playlist("pl", "Mix", c.ids)};
        Scrollable shown = screens::playlist(catalogue, theme, intents, images, "pl");
        ASSERT_NE(find_by_id(shown, "playlist_page"), nullptr);
        EXPECT_EQ(find_text(shown, "Loading playlist…") != nullptr, c.rows.empty()) << c.name;
        EXPECT_EQ(find_by_id(shown, "playlist_play") != nullptr, !c.rows.empty()) << c.name;
        // The count is the number of ids in the playlist, unknown ones included.
        EXPECT_NE(find_text(shown, "Creator ch_a  •  " + std::to_string(c.ids.size()) + " videos"), nullptr);
        if (c.rows.empty()) continue;

        Window window(1280, 800, theme);
        window.layout(shown);
        const ui::Widget* second_row = find_text(shown, "Second");
        const ui::Widget* first_row = find_text(shown, "First");
        // v2 comes before v1 in the ids, so "Second" is placed above "First".
        EXPECT_LT(second_row->bounds().y0, first_row->bounds().y0) << "playlist order";
        EXPECT_TRUE(window.click(shown, *find_by_id(shown, "playlist_play")));
        EXPECT_EQ(intents.take(), std::vector<Intent>{Intent::OpenVideo{c.rows.front()}});
    }

    // No playlist with id "nope" exists, so the page says it is unavailable.
    Scrollable missing = screens::playlist(catalogue, theme, intents, images, "nope");
    EXPECT_NE(find_text(missing, "Playlist unavailable"), nullptr);
}

// A playlist whose request failed or whose answer listed nothing says so, rather than loading for ever.
TEST_F(SearchFixture, PlaylistPageSaysWhyItHasNoVideos) {
    struct Case {
        std::string name;
        std::optional<reko::PageTrouble> trouble;
        std::string title;
        std::string body;
    };
    // With no trouble stored the page is still loading. A failure wraps its message, an answer
    // with nothing listed gets its own text, and a set last flag shows the message as it stands.
    const std::vector<Case> cases = {
        {"asked, no answer yet", std::nullopt, "Loading playlist…", "Fetching the playlist's videos."},
        {"the request failed", reko::PageTrouble{true, "playlist pl: HTTP status 404 (NOT_FOUND)"},
         "Playlist unavailable", "It could not be loaded (playlist pl: HTTP status 404 (NOT_FOUND))."},
        {"the answer listed nothing", reko::PageTrouble{false, ""}, "No videos to show",
         "The site lists no videos of this playlist that can be shown here."},
        {"the site said why", reko::PageTrouble{true, "The playlist does not exist.", true}, "Playlist unavailable",
         "The playlist does not exist."},
    };
    for (const auto& c : cases) {
        catalogue = Catalogue{};
        catalogue.playlists = {make_playlist("pl", "Shorts", {})};
        if (c.trouble) catalogue.playlist_trouble["pl"] = *c.trouble;
        Scrollable shown = screens::playlist(catalogue, theme, intents, images, "pl");
        EXPECT_NE(find_text(shown, c.title), nullptr) << c.name;
        EXPECT_NE(find_text(shown, c.body), nullptr) << c.name;
        EXPECT_NE(find_text(shown, "Shorts"), nullptr) << c.name;  // what is known stays
        // A count the answer did not give is none, not 0.
        EXPECT_NE(find_text(shown, "Creator ch_a"), nullptr) << c.name;
        // The playlist here was made with no ids, and its creator line carries no count rather
        // than a zero.
        EXPECT_EQ(find_text(shown, "Creator ch_a  •  0 videos"), nullptr) << c.name;
    }

    // A playlist known only by the failed request for it.
    catalogue = Catalogue{};
    // With no playlist stored, only the trouble entry, the page still says it is unavailable and
    // gives the wrapped reason.
    catalogue.playlist_trouble["gone"] = reko::PageTrouble{true, "HTTP status 404"};
    Scrollable missing = screens::playlist(catalogue, theme, intents, images, "gone");
    EXPECT_NE(find_text(missing, "Playlist unavailable"), nullptr);
    EXPECT_NE(find_text(missing, "It could not be loaded (HTTP status 404)."), nullptr);
}

// An age-gated or failed creator page keeps the creator as known from the search and says why no
// videos are listed.
TEST_F(SearchFixture, CreatorPageSaysWhyItListsNoVideos) {
    // The last flag is not given here, so the message is shown wrapped. Once the creator is
    // removed from channels, the title turns to "Channel unavailable" and the reason stays.
    catalogue.channels = {make_channel("ch_a", "Distillery", "@distillery", 900)};
    catalogue.channel_trouble["ch_a"] = reko::PageTrouble{true, "channel: Sign in to view this channel"};
    Scrollable shown = screens::channel(catalogue, theme, intents, images, "ch_a");
    EXPECT_NE(find_text(shown, "Distillery"), nullptr);
    EXPECT_NE(find_text(shown, "Videos unavailable"), nullptr);
    EXPECT_NE(find_text(shown, "It could not be loaded (channel: Sign in to view this channel)."), nullptr);
    EXPECT_EQ(find_by_id(shown, "video_grid"), nullptr);

    catalogue.channels.clear();
    Scrollable unknown = screens::channel(catalogue, theme, intents, images, "ch_a");
    EXPECT_NE(find_text(unknown, "Channel unavailable"), nullptr);
    EXPECT_NE(find_text(unknown, "It could not be loaded (channel: Sign in to view this channel)."), nullptr);
}

// The count 1234 is shown as "1.2K videos" twice, once before the title and once after the
// subtitle, and clicking anywhere on the card queues OpenPlaylist with the playlist's id.
TEST_F(SearchFixture, PlaylistCardShowsCountsAndOpensThePlaylist) {
    reko::Playlist mix = make_playlist("pl7", "Evening mix", {});
    mix.video_count = 1234;
    Flex card = screens::playlist_card(catalogue, theme, intents, images, mix);
    EXPECT_EQ(card.id(), "playlist_card_pl7");
    EXPECT_EQ(card.accessibility()->name, "Open playlist: Evening mix");
    EXPECT_EQ(reko::testing::texts_in(card),
              (std::vector<std::string>{"1.2K videos", "Evening mix", "Creator ch_a • Playlist", "1.2K videos"}));

    Window window(400, 300, theme);
    window.layout(card);
    EXPECT_TRUE(window.click(card, card));
    EXPECT_EQ(intents.take(), std::vector<Intent>{Intent::OpenPlaylist{"pl7"}});
}

}  // namespace
