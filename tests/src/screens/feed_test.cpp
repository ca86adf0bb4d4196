/*
 * Tests the feed screens (Home, Trending, Subscriptions, History and Queue) and the builders they
 * share: video card, video row, queue button and meta line. Each test fills a Catalogue, builds a
 * page from it with a theme, an IntentQueue and an optional ImageStore, then lays it out in a
 * harness Window. Widgets are then found by id, text, type or accessibility name. Clicking a
 * widget pushes Intents that take() reads back. Records the catalogue lacks are reported through
 * take_shown(), and only once their rows are drawn. Lists build rows only as they come into view,
 * so tests either lay out in a tall window (show_all) or check that rows below the fold stay
 * unbuilt.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/ui/widget/windowed_list.h"
#include "sample/catalogue.h"
#include "screens/feed.h"
#include "tests/support/ui/screen_harness.h"
#include "widgets/large_video_meta.h"

namespace {

using reko::Catalogue;
using reko::Channel;
using reko::Intent;
using reko::IntentQueue;
using reko::Video;
using reko::screens::Flex;
using reko::screens::Scrollable;
using reko::testing::find_all;
using reko::testing::find_by_id;
using reko::testing::find_id_as;
using reko::testing::find_text;
using reko::testing::ids_with_prefix;
using reko::testing::texts_in;
using reko::testing::Window;
using reko::widgets::LargeVideoMeta;
using reko::widgets::Thumbnail;
namespace screens = reko::screens;
namespace ui = mavo_ui::widget;

// Title is "Title of <id>", the seed equals the id and the creator name is "Creator <channel id>".
// The title is built before id is moved from, and the name is built from v.channel_id after
// channel_id is moved in; swapping either order would read a moved-from string.
Video video(std::string id, uint64_t views, std::string channel_id = "ch_a") {
    Video v;
    v.title = "Title of " + id;
    v.id = std::move(id);
    v.views = views;
    v.seed = v.id;
    v.channel_id = std::move(channel_id);
    v.channel_name = "Creator " + v.channel_id;
    v.published = "2 days ago";
    v.duration = 125;
    return v;
}

// Only id, name "Creator <id>" and the verified flag are set; handle and other fields stay
// default.
Channel channel(std::string id, bool verified = false) {
    Channel c;
    c.id = id;
    c.name = "Creator " + id;
    c.verified = verified;
    return c;
}

// The notice title of a page's centred notice block, if it shows one.
std::optional<std::string> notice_title(const ui::Widget& page) {
    // The titles are tried in this fixed order and the first found is returned. A page with none
    // of them gives nullopt, which tests use to assert that no notice is shown.
    for (const std::string title : {"Home refresh delayed", "You're offline", "Nothing to show yet",
                                    "Nothing watched yet", "History recovery needed", "History not saved",
                                    "No subscriptions yet", "No uploads yet", "Your shared queue is empty"})
        if (find_text(page, title)) return title;
    return std::nullopt;
}

// images is left unset, so pages build without an image store. Each test fills catalogue itself;
// intents collects whatever the page's clicks and draws emit.
struct FeedFixture : ::testing::Test {
    ui::Theme theme = ui::Theme::dark();
    IntentQueue intents;
    Catalogue catalogue;
    std::optional<reko::widgets::ImageStore> images;

    // Lists build their rows as they come into view: a window tall enough to show all of a
    // small catalogue's.
    void show_all(ui::Widget& page, const ui::Theme& look) {
        // 3000 pixels is tall enough for every row of the small catalogues used here to be built.
        Window window(1280, 3000, look);
        window.layout(page);
    }
    void show_all(ui::Widget& page) { show_all(page, theme); }
};

// Home shows the first state that applies, in this order: videos, loading, error, offline, then an
// empty notice. Offline means a source label containing "offline" in any case; the first three
// cases have such a label yet show no offline notice, because an earlier state wins. Loading
// without videos fills the grid with 12 skeleton children.
TEST_F(FeedFixture, HomeShowsTheFirstStateThatApplies) {
    struct Case {
        std::string name;
        bool videos;
        bool loading;
        std::optional<std::string> error;
        std::string label;
        std::optional<std::string> notice;
        size_t skeletons;
    };
    const std::vector<Case> cases = {
        {"videos beat loading and error", true, true, "timed out", "offline", std::nullopt, 0},
        {"loading beats error", false, true, "timed out", "offline", std::nullopt, 12},
        {"error", false, false, "timed out", "offline", "Home refresh delayed", 0},
        {"offline label", false, false, std::nullopt, "offline — network unavailable", "You're offline", 0},
        {"offline in capitals", false, false, std::nullopt, "OFFLINE", "You're offline", 0},
        {"nothing", false, false, std::nullopt, "sample data", "Nothing to show yet", 0},
    };
    for (const Case& c : cases) {
        catalogue = Catalogue{};
        if (c.videos) catalogue.videos = {video("v1", 10), video("v2", 20)};
        catalogue.home_loading = c.loading;
        catalogue.home_error = c.error;
        catalogue.source.label = c.label;
        Scrollable page = screens::home(catalogue, theme, intents, images);
        show_all(page);

        EXPECT_EQ(notice_title(page), c.notice) << c.name;
        EXPECT_EQ(ids_with_prefix(page, "video_card_").size(), c.videos ? 2u : 0u) << c.name;
        const auto* grid = find_by_id(page, "video_grid");
        // The grid exists only when there are videos or while loading; the notice states have
        // none.
        EXPECT_EQ(grid != nullptr, c.videos || c.loading) << c.name;
        if (grid && c.loading && !c.videos) {
            EXPECT_EQ(grid->children().size(), c.skeletons) << c.name;
        }
        // Under "Home refresh delayed" the error text itself is shown as well.
        if (c.error && c.notice == "Home refresh delayed") {
            EXPECT_NE(find_text(page, *c.error), nullptr) << c.name;
        }
    }
}

// A missing part of the installation is told at the top of Home, above the cards; nothing is
// said while the installation is whole.
TEST_F(FeedFixture, AMissingPartOfTheInstallationIsToldOnHome) {
    catalogue = reko::sample::catalogue();
    const std::string sentence =
        "Part of Reko's installation is missing: reko-keeper must sit beside the reko "
        "program. Until it does, yt-dlp can't be used.";
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing);
        // The notice is toggled on the same sample catalogue; the cards show in both cases, so the
        // notice sits above them rather than replacing them.
        catalogue.install_notice = missing ? std::optional<std::string>(sentence) : std::nullopt;
        Scrollable home = screens::home(catalogue, theme, intents, images);
        show_all(home);
        EXPECT_EQ(find_by_id(home, "install_notice") != nullptr, missing);
        EXPECT_EQ(find_text(home, sentence) != nullptr, missing);
        EXPECT_FALSE(ids_with_prefix(home, "video_card_").empty());
    }
}

// Cards appear in catalogue order. Clicking the second card queues OpenVideo for its id, and its
// accessible name uses shown_title, so it follows the community-title switches.
TEST_F(FeedFixture, HomeCardsFollowTheCatalogueAndOpenTheirVideo) {
    catalogue = reko::sample::catalogue();
    Scrollable page = screens::home(catalogue, theme, intents, images);
    show_all(page);
    std::vector<std::string> expected;
    for (const Video& v : catalogue.videos) expected.push_back("video_card_" + v.id);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ids_with_prefix(page, "video_card_"), expected);

    // Clicks need bounds from an 800-pixel window. The second card is in the first row at 1280
    // width, so it is built in this window too.
    Window window(1280, 800, theme);
    window.layout(page);
    const ui::Widget* second = find_by_id(page, expected[1]);
    EXPECT_TRUE(window.click(page, *second));
    EXPECT_EQ(intents.take(), std::vector<Intent>{Intent::OpenVideo{catalogue.videos[1].id}});
    ASSERT_TRUE(second->accessibility());
    EXPECT_EQ(second->accessibility()->name, "Open video: " + screens::shown_title(catalogue, catalogue.videos[1]));
}

// At 1280 pixels wide, cards are at least 300 wide, of equal width and share a top edge, with an
// 18-pixel gap between neighbours.
TEST_F(FeedFixture, HomeGridIsAlignedInEqualColumns) {
    catalogue = reko::sample::catalogue();
    Scrollable page = screens::home(catalogue, theme, intents, images);
    Window window(1280, 800, theme);
    window.layout(page);
    const auto cards = ids_with_prefix(page, "video_card_");
    ASSERT_GE(cards.size(), 4u);
    const mavo_ui::Rect first = find_by_id(page, cards[0])->bounds();
    const mavo_ui::Rect second = find_by_id(page, cards[1])->bounds();
    EXPECT_GE(first.width(), 300);
    EXPECT_DOUBLE_EQ(second.width(), first.width());
    EXPECT_DOUBLE_EQ(second.y0, first.y0);
    EXPECT_NEAR(second.x0 - first.x1, 18, 1e-3);
}

// history[0] is the newest watch, so "b" is the last watched. Only its thumbnail carries progress
// (0.35); "a" is in history but shows none, and "c" was never watched. Every thumbnail is 169
// pixels high.
TEST_F(FeedFixture, OnlyTheLastWatchedCardShowsProgress) {
    catalogue.videos = {video("a", 1), video("b", 2), video("c", 3)};
    catalogue.history = {"b", "a"};
    Scrollable page = screens::home(catalogue, theme, intents, images);
    show_all(page);
    for (const auto& [id, progress] : std::vector<std::pair<std::string, std::optional<float>>>{
             {"a", std::nullopt}, {"b", 0.35f}, {"c", std::nullopt}}) {
        const ui::Widget* card = find_by_id(page, "video_card_" + id);
        ASSERT_NE(card, nullptr);
        const auto thumbnails = find_all<Thumbnail>(*card);
        ASSERT_EQ(thumbnails.size(), 1u);
        EXPECT_EQ(thumbnails[0]->progress, progress) << id;
        EXPECT_EQ(thumbnails[0]->height, 169);
    }
}

// The same rule as the palette applies: both switches must be on. The card's text, the card's
// accessible name and the row's text all follow it.
TEST_F(FeedFixture, CommunityTitleNeedsBothSwitches) {
    Video v = video("a", 5);
    v.title = "Site title";
    v.dearrow_title = "Community title";
    catalogue.videos = {v};
    struct Case {
        bool dearrow;
        bool titles;
        std::string shown;
    };
    for (const Case& c :
         std::vector<Case>{{true, true, "Community title"}, {true, false, "Site title"}, {false, true, "Site title"}}) {
        catalogue.settings.dearrow = c.dearrow;
        catalogue.settings.dearrow_titles = c.titles;
        Flex card = screens::video_card(catalogue, theme, intents, images, v);
        EXPECT_NE(find_text(card, c.shown), nullptr) << c.shown;
        EXPECT_EQ(card.accessibility()->name, "Open video: " + c.shown);
        Flex row = screens::video_row(catalogue, theme, intents, images, v);
        EXPECT_NE(find_text(row, c.shown), nullptr) << c.shown;
    }
}

// Only ch_ok is verified. Videos of ch_unknown, which the catalogue lacks, get no mark, and
// neither does the plain channel.
TEST_F(FeedFixture, CardMetaAndVerifiedMark) {
    catalogue.channels = {channel("ch_ok", true), channel("ch_plain")};
    struct Case {
        Video video;
        bool verified;
        std::string meta;
    };
    Video no_count = video("n", 0, "ch_unknown");
    Video nothing = video("z", 0, "ch_unknown");
    nothing.published = "";
    Video live = video("l", 10226, "ch_plain");
    live.audience = reko::Audience::Watching;
    live.published = "";
    Video scheduled = video("s", 6, "ch_plain");
    scheduled.audience = reko::Audience::Waiting;
    scheduled.published = "Scheduled for Feb 28, 2023";
    // 1234 shows as "1.2K" and 10226 as "10K". A zero count and an empty published text each drop
    // out together with the bullet, and the audience kind replaces "views" with "watching" or
    // "waiting".
    const std::vector<Case> cases = {
        {video("a", 1234, "ch_ok"), true, "1.2K views • 2 days ago"},
        {video("b", 5, "ch_plain"), false, "5 views • 2 days ago"},
        // a count the source did not give is not 0 views, and no bullet dangles
        {no_count, false, "2 days ago"},
        {nothing, false, ""},
        // viewers of a live stream and people waiting for a scheduled one are not views
        {live, false, "10K watching"},
        {scheduled, false, "6 waiting • Scheduled for Feb 28, 2023"},
    };
    for (const Case& c : cases) {
        Flex card = screens::video_card(catalogue, theme, intents, images, c.video);
        EXPECT_NE(find_text(card, c.meta), nullptr) << c.meta;
        // No text on any card shows "0 views" or ends in a dangling bullet, whatever the case.
        for (const std::string& shown : texts_in(card)) {
            EXPECT_EQ(shown.find("0 views"), std::string::npos) << c.video.id;
            EXPECT_FALSE(shown.ends_with(" • ")) << c.video.id;
        }
        Flex row = screens::video_row(catalogue, theme, intents, images, c.video);
        // An empty meta line is not searched for in the row, since no text widget holds it; that
        // case is covered by RowWithoutMetaShowsNoMetaText.
        if (!c.meta.empty()) {
            EXPECT_NE(find_text(row, c.meta), nullptr) << c.meta;
        }
        // The verified mark is the card's only IconWidget, so whether one exists tells whether the
        // mark is shown.
        const bool mark = !find_all<screens::IconWidget>(card).empty();
        EXPECT_EQ(mark, c.verified) << c.video.id;
    }
}

// At text scale 1.5 the grid's lines are plain columns (not grid, direction 1), each holding one
// card. Every card uses LargeVideoMeta, avatars and the "Recent and popular" heading are gone, and
// cards stack at one x with a 24-pixel gap.
TEST_F(FeedFixture, LargeTextStacksCardsInOneColumn) {
    catalogue = reko::sample::catalogue();
    const ui::Theme large = theme.with_text_scale(1.5f);
    Scrollable page = screens::home(catalogue, large, intents, images);
    show_all(page, large);
    const auto* grid = find_by_id(page, "video_grid");
    ASSERT_NE(grid, nullptr);
    ASSERT_FALSE(grid->children().empty());
    // One card a line, each line a plain column.
    const auto* line = dynamic_cast<const Flex*>(grid->children().front().get());
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->grid);
    EXPECT_EQ(line->direction, 1);
    EXPECT_EQ(line->children().size(), 1u);
    EXPECT_GE(find_all<LargeVideoMeta>(page).size(), 2u);
    EXPECT_EQ(find_all<LargeVideoMeta>(page).size(), ids_with_prefix(page, "video_card_").size());
    EXPECT_TRUE(find_all<reko::widgets::ChannelAvatar>(page).empty());
    EXPECT_EQ(find_text(page, "Recent and popular"), nullptr);

    Window window(1280, 800, large);
    window.layout(page);
    const auto cards = ids_with_prefix(page, "video_card_");
    const mavo_ui::Rect first = find_by_id(page, cards[0])->bounds();
    const mavo_ui::Rect second = find_by_id(page, cards[1])->bounds();
    EXPECT_DOUBLE_EQ(first.x0, second.x0);
    EXPECT_NEAR(second.y0 - first.y1, 24, 1e-3);
}

// A title is one paragraph: whatever breaks a title from outside holds, a card shows it in two
// lines at most (three under large text), a row in two, and the label names it on one line.
TEST_F(FeedFixture, ATitleFromOutsideKeepsToItsLines) {
    // Six parts joined by \n, \r\n, \r, U+2028 and U+2029; each must be treated as a plain space.
    Video v = video("a", 5);
    v.title = "Part one\nPart two\r\nPart three\rPart four\u2028Part five\u2029Part six";
    catalogue.videos = {v};
    catalogue.history = {"a"};
    struct Case {
        const char* name;
        bool history;
        float scale;
        uint32_t lines;
    };
    const Case cases[] = {
        {"card", false, 1, 2},
        {"card under large text", false, 1.5f, 3},
        {"history row", true, 1, 2},
    };
    // The page is drawn so the frame's scene holds laid-out texts. The title layout is found by
    // its "Part one" prefix, and its line count must stay within the case's bound; the accessible
    // name joins the parts with single spaces.
    for (const Case& c : cases) {
        const ui::Theme look = theme.with_text_scale(c.scale);
        Scrollable page = c.history ? screens::history(catalogue, look, intents, images)
                                    : screens::home(catalogue, look, intents, images);
        Window window(1280, 800, look);
        window.layout(page);
        window.frame.draw(page);
        const mavo_ui::TextLayout* title = nullptr;
        for (const auto& laid : window.frame.scene().texts())
            if (laid->text().starts_with("Part one")) title = laid.get();
        ASSERT_NE(title, nullptr) << c.name;
        EXPECT_LE(title->metrics().lines, c.lines) << c.name;

        bool labelled = false;
        reko::testing::walk(page, [&](const ui::Widget& w) {
            if (auto node = w.accessibility())
                labelled |= node->name == "Open video: Part one Part two Part three Part four Part five Part six";
        });
        EXPECT_TRUE(labelled) << c.name;
    }
}

// With no trending_ids, every video ranks by views and ties keep catalogue order (tie_first before
// tie_second). An empty catalogue still builds the grid, empty and with no notice.
TEST_F(FeedFixture, TrendingRanksByViewsKeepingTies) {
    catalogue.videos = {video("low", 5), video("tie_first", 50), video("high", 90), video("tie_second", 50)};
    Scrollable page = screens::trending(catalogue, theme, intents, images);
    show_all(page);
    EXPECT_EQ(ids_with_prefix(page, "video_card_"),
              (std::vector<std::string>{"video_card_high", "video_card_tie_first", "video_card_tie_second",
                                        "video_card_low"}));

    catalogue.videos.clear();
    Scrollable empty = screens::trending(catalogue, theme, intents, images);
    show_all(empty);
    const auto* grid = find_by_id(empty, "video_grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->children().empty());
    EXPECT_EQ(notice_title(empty), std::nullopt);
}

// Once trending_ids is set, only those ids with known videos show, sorted by views. "gone" has no
// video and is dropped, while Home keeps all four videos.
TEST_F(FeedFixture, TrendingShowsOnlyTheTrendingAnswer) {
    // "found" came with a search and "related" with a watch page: they are known, not trending.
    catalogue.videos = {video("trend_low", 5), video("found", 900), video("trend_high", 90), video("related", 500)};
    catalogue.trending_ids = {"trend_low", "trend_high", "gone"};
    Scrollable page = screens::trending(catalogue, theme, intents, images);
    show_all(page);
    EXPECT_EQ(ids_with_prefix(page, "video_card_"),
              (std::vector<std::string>{"video_card_trend_high", "video_card_trend_low"}));
    // Home keeps showing every known video.
    Scrollable home = screens::home(catalogue, theme, intents, images);
    show_all(home);
    EXPECT_EQ(ids_with_prefix(home, "video_card_").size(), 4u);
}

// Every subscription shows and opens its creator: one the catalogue does not know yet by what
// its entry tells, and it asks for the creator once it is in view.
TEST_F(FeedFixture, SubscriptionsShowEveryEntryKnownOrNot) {
    // The entries mix a known id, a handle address of an unknown creator, a channel address and
    // the bare id it contains, and a handle address of the known ch_b. The count says 5 because it
    // counts entries, not distinct creators.
    const std::string id = "UC0123456789abcdefghij_-";
    catalogue.channels = {channel("ch_a"), channel("ch_b")};
    catalogue.channels[1].handle = "@bee";
    catalogue.videos = {video("a1", 1, "ch_a"), video("x1", 1, "ch_x")};
    catalogue.subscriptions = {"ch_a", "https://youtube.com/@newcomer", "https://youtube.com/channel/" + id,
                               "https://youtube.com/@bee", id};
    Scrollable page = screens::subscriptions(catalogue, theme, intents, images);
    // The chips and cards exist once laid out in view.
    Window window(1280, 800, theme);
    window.layout(page);
    EXPECT_NE(find_text(page, "5 channels"), nullptr);
    EXPECT_NE(find_text(page, "Creator ch_a"), nullptr);
    EXPECT_NE(find_text(page, "@newcomer"), nullptr);
    EXPECT_NE(find_text(page, id), nullptr);
    // Only videos from subscribed creators show; x1 belongs to ch_x, which is not subscribed.
    EXPECT_EQ(ids_with_prefix(page, "video_card_"), std::vector<std::string>{"video_card_a1"});

    // Chips are collected by the "Open creator: " accessibility prefix, whose 14 characters are
    // cut off to leave the shown name.
    std::vector<std::string> chips;
    reko::testing::walk(page, [&](const ui::Widget& w) {
        if (auto node = w.accessibility(); node && node->name && node->name->starts_with("Open creator: "))
            chips.push_back(node->name->substr(14));
    });
    // The creator's id and its address name one creator: one chip.
    EXPECT_EQ(chips, (std::vector<std::string>{"Creator ch_a", "@newcomer", id, "Creator ch_b"}));

    // Clicks open an unknown creator by its handle, an id by itself, and "@bee" as the known
    // ch_b's id.
    for (const std::string& name : {std::string("@newcomer"), id, std::string("Creator ch_b")}) {
        const ui::Widget* chip = nullptr;
        reko::testing::walk(page, [&](const ui::Widget& w) {
            if (w.accessibility() && w.accessibility()->name == "Open creator: " + name) chip = &w;
        });
        ASSERT_NE(chip, nullptr) << name;
        EXPECT_TRUE(window.click(page, *chip)) << name;
    }
    EXPECT_EQ(intents.take(), (std::vector<Intent>{Intent::OpenChannel{"@newcomer"}, Intent::OpenChannel{id},
                                                   Intent::OpenChannel{"ch_b"}}));

    // Unknown creators are reported only after a draw, once each in chip order. A second draw
    // reports nothing, so repeated frames do not ask again.
    EXPECT_TRUE(intents.take_shown().empty()) << "told only once drawn";
    window.frame.draw(page);
    EXPECT_EQ(intents.take_shown(), (std::vector<reko::UnknownRecord>{{reko::UnknownRecord::Kind::Creator, "@newcomer"},
                                                                      {reko::UnknownRecord::Kind::Creator, id}}));
    window.frame.draw(page);
    EXPECT_TRUE(intents.take_shown().empty()) << "and only once";

    // Subscribed, but no upload known yet: the page does not say there are no subscriptions.
    catalogue.subscriptions = {"ch_missing"};
    Scrollable waiting = screens::subscriptions(catalogue, theme, intents, images);
    EXPECT_NE(find_text(waiting, "1 channels"), nullptr);
    EXPECT_EQ(notice_title(waiting), "No uploads yet");

    catalogue.subscriptions.clear();
    Scrollable none = screens::subscriptions(catalogue, theme, intents, images);
    EXPECT_NE(find_text(none, "0 channels"), nullptr);
    EXPECT_EQ(notice_title(none), "No subscriptions yet");
}

// A long library's page reads no more than its top at once: the chips in view are the right ones,
// and the uploads (below thousands of chips) wait until the window has read the rest.
TEST_F(FeedFixture, ALongLibrarysSubscriptionsPageReadsOnlyItsTopAtOnce) {
    using mavo_ui::widget::windowed_list::WindowedList;
    // "ch_a" and "@AY" name one creator, since the handle matches "@ay" regardless of case. With
    // the 3000 numbered handles that makes 3002 entries and 3001 chips.
    catalogue.channels = {channel("ch_a")};
    catalogue.channels[0].handle = "@ay";
    catalogue.videos = {video("a1", 1, "ch_a")};
    // The creator by its id and by its handle: one chip.
    catalogue.subscriptions = {"ch_a", "@AY"};
    for (int i = 0; i < 3'000; ++i) catalogue.subscriptions.push_back(fmt::format("@creator{:04}", i));
    const auto chips_of = [](const ui::Widget& page) {
        std::vector<std::string> chips;
        reko::testing::walk(page, [&](const ui::Widget& w) {
            if (auto node = w.accessibility(); node && node->name && node->name->starts_with("Open creator: "))
                chips.push_back(node->name->substr(14));
        });
        return chips;
    };

    // A first layout reads only the top of the library: the right chips come first, but the
    // uploads grid is not built and the subscriptions view is not made, with many reads still
    // left.
    Scrollable top = screens::subscriptions(catalogue, theme, intents, images);
    Window window(1280, 800, theme);
    window.layout(top);
    const std::vector<std::string> chips = chips_of(top);
    ASSERT_GE(chips.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(chips.begin(), chips.begin() + 3),
              (std::vector<std::string>{"Creator ch_a", "@creator0000", "@creator0001"}));
    EXPECT_NE(find_text(top, "3002 channels"), nullptr);
    EXPECT_EQ(find_id_as<WindowedList>(top, "video_grid"), nullptr) << "the uploads wait for the whole library";
    EXPECT_FALSE(catalogue.subscriptions_view_made());
    EXPECT_GT(catalogue.subscriptions_view_reads_left(), 5'000u) << "only the top was read";

    // make_subscriptions_view with SIZE_MAX finishes the reading. After that the strip is a
    // WindowedList of 3001 chips and the uploads grid holds ch_a's one video.
    ASSERT_TRUE(catalogue.make_subscriptions_view(SIZE_MAX));
    Scrollable whole = screens::subscriptions(catalogue, theme, intents, images);
    const WindowedList* strip = find_id_as<WindowedList>(whole, "creator_strip");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->item_count(), 3'001u);
    const WindowedList* uploads = find_id_as<WindowedList>(whole, "video_grid");
    ASSERT_NE(uploads, nullptr);
    EXPECT_EQ(uploads->item_count(), 1u);
}

// Rows follow history order, newest first, and an id with no video shows as its watch address.
// Clear history appears whenever there is history. history_kept adds a note with the count written
// with thousands separators, and a history notice's own text is shown under a notice title.
TEST_F(FeedFixture, HistoryListHeaderAndRecovery) {
    catalogue.videos = {video("a", 1), video("b", 2)};
    struct Case {
        std::string name;
        std::vector<std::string> history;
        std::optional<std::string> recovery;
        std::vector<std::string> rows;  // open-video labels in order
        bool clear_button;
        std::vector<std::string> notices;
        std::optional<size_t> kept = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"empty", {}, std::nullopt, {}, false, {"Nothing watched yet"}},
        {"older watches let go",
         {"a"},
         std::nullopt,
         {"Title of a"},
         true,
         {"This profile keeps your newest 139,339 watches; older ones no longer fit in its history file."},
         139'339},
        // A video the catalogue does not know shows by its address.
        {"ids without records", {"gone"}, std::nullopt, {"youtube.com/watch?v=gone"}, true, {}},
        {"newest first",
         {"b", "gone", "a"},
         std::nullopt,
         {"Title of b", "youtube.com/watch?v=gone", "Title of a"},
         true,
         {}},
        {"recovery", {"a"}, "Watch history couldn't be opened.", {"Title of a"}, true, {"History recovery needed"}},
        {"not saved",
         {"a"},
         "Watch history could not be saved: disk full.",
         {"Title of a"},
         true,
         {"History not saved"}},
    };
    for (const Case& c : cases) {
        catalogue.history = c.history;
        catalogue.history_notice = c.recovery;
        // Only the "recovery" case sets the flag. A history notice without it shows "History not
        // saved" instead of "History recovery needed".
        catalogue.history_recovery_needed = c.name == "recovery";
        catalogue.history_kept = c.kept;
        Scrollable page = screens::history(catalogue, theme, intents, images);
        Window window(1280, 800, theme);
        window.layout(page);
        std::vector<std::string> rows;
        reko::testing::walk(page, [&](const ui::Widget& w) {
            if (auto node = w.accessibility(); node && node->name && node->name->starts_with("Open video: "))
                rows.push_back(node->name->substr(12));
        });
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(find_text(page, "Clear history") != nullptr, c.clear_button) << c.name;
        for (const std::string& notice : c.notices)
            EXPECT_NE(find_text(page, notice), nullptr) << c.name << ": " << notice;
        EXPECT_EQ(find_text(page, "Nothing watched yet") != nullptr, c.history.empty()) << c.name;
        if (c.recovery) {
            EXPECT_NE(find_text(page, *c.recovery), nullptr) << c.name;
        }
    }
}

// Clicks are queued in order: the row's OpenVideo, then ClearHistory.
TEST_F(FeedFixture, HistoryRowsOpenTheirVideo) {
    catalogue.videos = {video("a", 1)};
    catalogue.history = {"a"};
    Scrollable page = screens::history(catalogue, theme, intents, images);
    Window window(1280, 800, theme);
    window.layout(page);
    const ui::Widget* clear = nullptr;
    const ui::Widget* row = nullptr;
    reko::testing::walk(page, [&](const ui::Widget& w) {
        if (auto node = w.accessibility(); node && node->name == "Open video: Title of a") row = &w;
        if (auto node = w.accessibility(); node && node->name == "Clear history") clear = &w;
    });
    ASSERT_NE(row, nullptr);
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(window.click(page, *row));
    EXPECT_TRUE(window.click(page, *clear));
    EXPECT_EQ(intents.take(), (std::vector<Intent>{Intent::OpenVideo{"a"}, Intent::ClearHistory{}}));
}

// Only the rows drawn in view tell the application what they lack; the rest wait to be scrolled to.
TEST_F(FeedFixture, HistoryRowsOfUnknownVideosTellOnlyWhenInView) {
    // All 40 ids are unknown, so every row would report its video, but only the rows drawn in the
    // 800-pixel window do. They report in history order, starting at vid100.
    for (int i = 0; i < 40; ++i) catalogue.history.push_back("vid" + std::to_string(100 + i));
    Scrollable page = screens::history(catalogue, theme, intents, images);
    Window window(1280, 800, theme);
    window.layout(page);
    window.frame.draw(page);
    const std::vector<reko::UnknownRecord> shown = intents.take_shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), 12u) << "a 800-pixel window shows a few rows of 40";
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], (reko::UnknownRecord{reko::UnknownRecord::Kind::Video, "vid" + std::to_string(100 + i)}));

    // An unknown row still opens its video by the bare id.
    const ui::Widget* row = nullptr;
    reko::testing::walk(page, [&](const ui::Widget& w) {
        if (auto node = w.accessibility(); node && node->name == "Open video: youtube.com/watch?v=vid100") row = &w;
    });
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(window.click(page, *row));
    EXPECT_EQ(intents.take(), std::vector<Intent>{Intent::OpenVideo{"vid100"}});
}

// The subtitle counts every queued id, with a singular for one. Buttons appear only for known
// videos, in queue order, and the metadata line counts the unknown ones. The empty state shows
// when no queued id is known, even if unknown ones are queued.
TEST_F(FeedFixture, QueueCountsAndMissingMetadata) {
    catalogue.videos = {video("a", 1), video("b", 2)};
    struct Case {
        std::vector<std::string> queue;
        std::string subtitle;
        std::vector<std::string> buttons;
        std::optional<std::string> missing_line;
        bool empty_state;
    };
    const std::vector<Case> cases = {
        {{}, "0 saved videos", {}, std::nullopt, true},
        {{"a"}, "1 saved video", {"queue_btn_a"}, std::nullopt, false},
        {{"x", "b", "y"},
         "3 saved videos",
         {"queue_btn_b"},
         "2 queued item(s) need metadata before they can be shown.",
         false},
        {{"x"}, "1 saved video", {}, "1 queued item(s) need metadata before they can be shown.", true},
        // More queued than known: the known ones still show in the queue's order.
        {{"x", "b", "y", "a", "z"},
         "5 saved videos",
         {"queue_btn_b", "queue_btn_a"},
         "3 queued item(s) need metadata before they can be shown.",
         false},
        {{"a", "b"}, "2 saved videos", {"queue_btn_a", "queue_btn_b"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        catalogue.queue = c.queue;
        // The last argument is the content width; 1000 keeps the normal layout here.
        Scrollable page = screens::queue(catalogue, theme, intents, images, 1000);
        Window window(1280, 800, theme);
        window.layout(page);
        EXPECT_NE(find_text(page, c.subtitle), nullptr) << c.subtitle;
        EXPECT_EQ(ids_with_prefix(page, "queue_btn_"), c.buttons) << c.subtitle;
        EXPECT_EQ(find_by_id(page, "queue_empty_state") != nullptr, c.empty_state) << c.subtitle;
        const auto texts = texts_in(page);
        const auto line = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
            return t.find("need metadata") != std::string::npos;
        });
        EXPECT_EQ(line == texts.end() ? std::nullopt : std::optional(*line), c.missing_line) << c.subtitle;
    }
}

// A queued video's button reads "In queue" on the accent fill. Any other video's reads "Add to
// queue" on the control fill, and its label names the shared watch queue.
TEST_F(FeedFixture, QueueButtonShowsMembership) {
    catalogue.videos = {video("a", 1), video("b", 1)};
    catalogue.queue = {"a"};
    Flex in_queue = screens::queue_button(catalogue, theme, "a");
    Flex outside = screens::queue_button(catalogue, theme, "b");
    EXPECT_NE(find_text(in_queue, "In queue"), nullptr);
    EXPECT_EQ(in_queue.surface->fill, theme.accent);
    EXPECT_NE(find_text(outside, "Add to queue"), nullptr);
    EXPECT_EQ(outside.surface->fill, theme.control_fill);
    EXPECT_EQ(outside.label(), "Add to queue: shared watch queue");
}

// The large-text queue page is built from blocks with fixed ids, and its count reads "0 saved"
// rather than "0 saved videos".
TEST_F(FeedFixture, QueueLargeTextFormCarriesIds) {
    const ui::Theme large = theme.with_text_scale(1.5f);
    catalogue.queue = {};
    Scrollable empty = screens::queue(catalogue, large, intents, images, 500);
    for (const char* id :
         {"queue_page", "queue_heading", "queue_heading_title", "queue_heading_count", "queue_heading_membership",
          "queue_heading_order", "queue_empty_state", "queue_empty_title", "queue_empty_add", "queue_empty_sync"})
        EXPECT_NE(find_by_id(empty, id), nullptr) << id;
    EXPECT_EQ(find_id_as<ui::text::Text>(empty, "queue_heading_count")->content(), "0 saved");

    // The large-text blocks are the content width less 64, within 1 to 920.
    struct Case {
        float content_width;
        float block_width;
    };
    // Width is content less 64, clamped to 1…920: 500 gives 436, 2000 gives 1936 clamped to 920,
    // and 10 gives -54 clamped to 1.
    for (const Case& c : std::vector<Case>{{500, 436}, {2000, 920}, {10, 1}}) {
        Scrollable page = screens::queue(catalogue, large, intents, images, c.content_width);
        const auto* heading = find_id_as<Flex>(page, "queue_heading");
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->width, reko::widgets::FlexSize(reko::widgets::FlexSize::Px{c.block_width}));
    }
}

// A zero count is dropped, and so is a published text that is only spaces. A non-blank published
// text is kept verbatim, spaces included, so " 1 hour ago " gives a double space after the bullet.
TEST(MetaLine, LeavesOutEmptyParts) {
    struct Case {
        uint64_t views;
        std::string published;
        std::string line;
    };
    const std::vector<Case> cases = {
        {1234, "2 days ago", "1.2K views • 2 days ago"},
        {0, "2 days ago", "2 days ago"},
        {7, "   ", "7 views"},
        {0, "   ", ""},
        {5, " 1 hour ago ", "5 views •  1 hour ago "},
    };
    for (const Case& c : cases) EXPECT_EQ(screens::meta_line(c.views, c.published), c.line);
}

// With 0 views and a blank published text the row holds only two texts, the title and the creator,
// and no empty meta text.
TEST_F(FeedFixture, RowWithoutMetaShowsNoMetaText) {
    Video v = video("a", 0);
    v.published = "  ";
    Flex row = screens::video_row(catalogue, theme, intents, images, v);
    EXPECT_EQ(texts_in(row), (std::vector<std::string>{"Title of a", "Creator ch_a"}));
}

}  // namespace
