// The navigation history, the compact-layout rules and the root widget's tree.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/draw/text_renderer.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/widget/nav_split.h"
#include "platform/ui/widget/state.h"
#include "tests/support/app/app_fixture.h"
#include "widgets/flex.h"

namespace reko {
namespace {

using test_app::FakeFetch;
using test_app::make_app;
using Theme = mavo_ui::theme::Theme;

// The frame's layout steps, as the window runs them.
struct Frame {
    // The layout state takes floats; the tests pass their sizes as doubles.
    Frame(double width, double height) : state(float(width), float(height)) {}

    // Builds the widget tree from the app with the given theme (dark when none is given), then
    // runs layout.
    void build(RekoApp& app, const Theme& theme = Theme::dark()) {
        state.build(app, theme, text);
        lay_out(app);
    }
    // Changes only the viewport and lays out again without rebuilding, so a structural change it
    // triggers needs a later build.
    void resize(RekoApp& app, double width, double height) {
        state.set_viewport(float(width), float(height));
        lay_out(app);
    }
    void lay_out(RekoApp& app) {
        // compute must succeed before apply hands results to the app. An ASSERT inside a helper
        // returns only from lay_out, not from the calling test.
        ASSERT_TRUE(state.compute());
        state.apply(app);
    }

    mavo_ui::TextRenderer text;
    mavo_ui::widget::State state;
};

// The app's first child is taken to be the root Flex column; a reference dynamic_cast throws
// std::bad_cast if it is some other widget.
const widgets::Flex& root_column(const RekoApp& app) {
    return dynamic_cast<const widgets::Flex&>(*app.children().front());
}

// The root column's second child is taken to be the NavSplit holding the sidebar and the page.
const mavo_ui::widget::nav_split::NavSplit& split_of(const RekoApp& app) {
    return dynamic_cast<const mavo_ui::widget::nav_split::NavSplit&>(*root_column(app).children()[1]);
}

// Routes visited in order from a fresh app, and the expected current route and back stack
// afterwards.
struct NavCase {
    std::string name;
    std::vector<Route> visits;
    Route current;
    std::vector<Route> back;
};

TEST(Navigation, OneSearchReplacesAnotherAndRepeatsAddNothing) {
    // A fresh app starts on home, which each case's back stack begins with. Visiting trending
    // twice pushes home once. A search followed by a search replaces the first, so back stays
    // [home]. A search after another page is pushed as usual, even when the same search was
    // visited before.
    const std::vector<NavCase> cases = {
        {"repeat", {Route::trending(), Route::trending()}, Route::trending(), {Route::home()}},
        {"search replaces search", {Route::search("a"), Route::search("b")}, Route::search("b"), {Route::home()}},
        {"search after another page is pushed",
         {Route::search("a"), Route::trending(), Route::search("a")},
         Route::search("a"),
         {Route::home(), Route::search("a"), Route::trending()}},
        {"watch then channel",
         {Route::watch("v"), Route::channel("c")},
         Route::channel("c"),
         {Route::home(), Route::watch("v")}},
    };
    for (const NavCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fetcher and app, so no history carries from one case to the next.
        FakeFetch fetch;
        RekoApp app = make_app(fetch);
        for (const Route& route : c.visits) app.navigate(route);
        EXPECT_EQ(app.nav().current, c.current);
        EXPECT_EQ(app.nav().back, c.back);
        EXPECT_EQ(app.state().route, c.current);
    }
}

TEST(Navigation, GoingBackReturnsThePreviousRouteUntilNoneIsLeft) {
    FakeFetch fetch;
    RekoApp app = make_app(fetch);
    app.navigate(Route::trending());
    app.navigate(Route::queue());
    // Each go_back pops the back stack: from queue to trending, then to home, then nullopt with
    // home still current.
    EXPECT_EQ(app.go_back(), Route::trending());
    EXPECT_EQ(app.go_back(), Route::home());
    EXPECT_EQ(app.go_back(), std::nullopt);
    EXPECT_EQ(app.nav().current, Route::home());
    EXPECT_TRUE(app.nav().back.empty());
}

// Text scale, window width, and the expected compactness and navigation rail width.
struct CompactCase {
    float text_scale;
    double width;
    bool compact;
    double nav_width;
};

TEST(Layout, CompactnessAndRailWidthFollowWidthAndTextScale) {
    // At scale 1.0 a width of 760 is still wide and 759 is compact, with a rail of 86. At 1.5 the
    // rail widens to 264 and even 1000 is compact while 1800 is not. At 400 wide the rail width
    // equals the whole window width of 400.
    const std::vector<CompactCase> cases = {
        {1.0f, 1280, false, 86}, {1.0f, 760, false, 86},   {1.0f, 759, true, 86},
        {1.5f, 1000, true, 264}, {1.5f, 1800, false, 264}, {1.5f, 400, true, 400},
    };
    for (const CompactCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.text_scale << " width " << c.width);
        FakeFetch fetch;
        // The app and the frame get the same size, so the model's viewport and the laid-out tree
        // agree.
        RekoApp app = make_app(fetch, test_app::small_catalogue(), c.width, 800);
        Frame frame(c.width, 800);
        frame.build(app, Theme::dark().with_text_scale(c.text_scale));
        EXPECT_EQ(app.is_compact(), c.compact);
        EXPECT_EQ(app.nav_width(), c.nav_width);
    }
}

TEST(Layout, NegativeViewportIsEmptyAndCompact) {
    FakeFetch fetch;
    // A negative width is clamped to zero, which counts as compact and leaves no width for
    // content.
    RekoApp app = make_app(fetch, test_app::small_catalogue(), -20, 800);
    EXPECT_EQ(app.viewport().width(), 0.0);
    EXPECT_TRUE(app.is_compact());
    EXPECT_EQ(app.content_width(), 0.0);
}

TEST(Layout, BeforeTheFirstBuildTheAppIsALeafThatNeedsEverything) {
    FakeFetch fetch;
    RekoApp app = make_app(fetch);
    // Before any build the app has no children but reports that it needs a redraw and a layout.
    EXPECT_TRUE(app.children().empty());
    EXPECT_TRUE(app.needs_redraw());
    EXPECT_TRUE(app.is_layout_dirty());
    EXPECT_FALSE(app.needs_animation_frame());
    // Drawing alone does not raise the structure flag.
    app.mark_drawn();
    EXPECT_FALSE(app.take_structure_dirty());
}

TEST(Layout, ThePaletteIsAModalThirdChildOfTheRoot) {
    FakeFetch fetch;
    RekoApp app = make_app(fetch);
    Frame frame(1280, 800);
    frame.build(app);
    // Without the palette the root column holds two children.
    EXPECT_EQ(root_column(app).children().size(), 2u);

    // with_palette consumes the app and returns it with the palette open on "jazz"; the rebuild
    // then adds it as a third child of the root.
    app = std::move(app).with_palette("jazz");
    frame.build(app);
    const auto& root = root_column(app);
    ASSERT_EQ(root.children().size(), 3u);
    const auto& palette = dynamic_cast<const widgets::Flex&>(*root.children()[2]);
    // The palette column is modal but not floating.
    EXPECT_TRUE(palette.modal);
    EXPECT_FALSE(palette.floating);
}

TEST(Layout, ShrinkingBelowTheBreakpointReturnsAForcedSidebarToAutomatic) {
    FakeFetch fetch;
    RekoApp app = make_app(fetch);
    Frame frame(1280, 800);
    frame.build(app);
    // The structure flag raised by forcing the sidebar open is cleared, so the check after the
    // resize sees only what the resize itself raised.
    app.set_sidebar_mode(SidebarMode::Shown);
    (void)app.take_structure_dirty();

    // Shrinking to 600 wide, below the breakpoint, returns the sidebar mode to Automatic and
    // raises the structure flag; the rebuild then shows the split closed.
    frame.resize(app, 600, 800);
    EXPECT_EQ(app.sidebar_mode(), SidebarMode::Automatic);
    EXPECT_TRUE(app.take_structure_dirty());
    frame.build(app);
    EXPECT_FALSE(split_of(app).open);
}

TEST(Layout, PinnedSidebarIsOpenAtAnyWidth) {
    FakeFetch fetch;
    // 560 wide is compact, yet a pinned sidebar is fully open with an open fraction of 1.
    RekoApp app = make_app(fetch, test_app::small_catalogue(), 560, 800);
    app.set_sidebar_pinned(true);
    Frame frame(560, 800);
    frame.build(app);
    EXPECT_TRUE(split_of(app).open);
    EXPECT_EQ(split_of(app).open_fraction, 1.0f);
}

TEST(Layout, SearchesDifferingOnlyInCaseKeepTheirOwnScrollOffsets) {
    FakeFetch fetch;
    // Scroll offsets are keyed by route text such as "search:Lofi", and the key keeps case, so the
    // two searches get separate entries.
    RekoApp app = make_app(fetch).with_route(Route::search("Lofi"));
    Frame frame(1280, 800);
    frame.build(app);
    app.navigate(Route::search("lofi"));
    frame.build(app);
    ASSERT_TRUE(app.scroll_offsets().contains("search:Lofi"));
    ASSERT_TRUE(app.scroll_offsets().contains("search:lofi"));
    EXPECT_NE(app.scroll_offsets().at("search:Lofi"), app.scroll_offsets().at("search:lofi"));
}

TEST(Layout, TheWindowDescribesItsPageAndNewestNotice) {
    FakeFetch fetch;
    RekoApp app = make_app(fetch).with_route(Route::watch("vid_2"));
    // Of two notices, only the newest becomes the window's status.
    app.state_mut().push_notice("older");
    app.state_mut().push_notice("newest");
    const auto node = app.accessibility();
    ASSERT_TRUE(node.has_value());
    // The name is "Reko — " followed by the shown video's title; the description says offline
    // because this app is not live.
    EXPECT_EQ(node->name, "Reko — Title of vid_2");
    EXPECT_EQ(node->description, "Privacy-respecting video client; offline");
    EXPECT_EQ(node->status, "newest");

    app.navigate(Route::watch("missing"));
    // A watch route for an id the catalogue lacks falls back to the name "Video".
    EXPECT_EQ(app.accessibility()->name, "Reko — Video");
}

// The window's title is one line, whatever a title from outside holds.
TEST(Layout, TheWindowTitleIsTheTitleThePageShows) {
    // The community title given to vid_2, whether community titles are on, and the window name
    // expected.
    struct Case {
        std::string name;
        std::string community_title;
        bool dearrow_titles;
        std::string title;
    };
    // In the third case each line break, the line separator, and the run made of a carriage
    // return, a terminal escape sequence and a direction override each collapse to a single space,
    // leaving "Two lines and more".
    const std::vector<Case> cases = {
        {"community title shown", "A clearer title", true, "Reko — A clearer title"},
        {"community titles off", "A clearer title", false, "Reko — Title of vid_2"},
        {"line breaks and controls", "Two\nlines\u2028and\r\x1b[2J\u202Emore", true, "Reko — Two lines and more"},
    };
    for (const Case& c : cases) {
        FakeFetch fetch;
        RekoApp app = make_app(fetch).with_route(Route::watch("vid_2"));
        // Only vid_2, the shown video, gets the community title.
        for (Video& video : app.state_mut().videos)
            if (video.id == "vid_2") video.dearrow_title = c.community_title;
        app.state_mut().settings.dearrow_titles = c.dearrow_titles;
        EXPECT_EQ(app.accessibility()->name, c.title) << c.name;
    }
}

}  // namespace
}  // namespace reko
