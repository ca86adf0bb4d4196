// The start switches and the "--route" values that shape an offline window.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/launch.h"
#include "platform/ui/widget/local_state.h"
#include "sample/catalogue.h"
#include "tests/support/app/app_fixture.h"

namespace reko {
namespace {

using mavo_ui::launch::LaunchArgs;
using mavo_ui::launch::WindowSize;

// The argument list starts with a program name and then the switches in the order given; the
// boolean and valued switch names come from launch_description(), so these tests parse against the
// same switch lists that it declares.
LaunchArgs parse(std::vector<std::string> switches) {
    std::vector<std::string> args = {"reko"};
    args.insert(args.end(), switches.begin(), switches.end());
    const auto d = launch_description();
    return LaunchArgs::parse(args, d.boolean_switches, d.valued_switches);
}

// One --route value and the Route that parse_route_switch is expected to make of it.
struct RouteCase {
    std::string value;
    Route expected;
};

TEST(RouteSwitch, NamesIgnoreCaseAndPrefixesKeepIt) {
    // Bare page names match in any case ("HiStOrY" gives history), and both "Subs" and
    // "subscriptions" give the subscriptions page. The "watch:" and "search:" prefixes must be
    // lowercase; the text after them keeps its case and may be empty. Every other value becomes a
    // search for the whole value unchanged, including "Watch:abc", "channel:UCx", "home " with its
    // trailing space, and the empty string.
    const std::vector<RouteCase> cases = {
        {"home", Route::home()},
        {"SETTINGS", Route::settings()},
        {"Subs", Route::subscriptions()},
        {"subscriptions", Route::subscriptions()},
        {"queue", Route::queue()},
        {"HiStOrY", Route::history()},
        {"trending", Route::trending()},
        {"watch:abc", Route::watch("abc")},
        {"watch:", Route::watch("")},
        {"Watch:abc", Route::search("Watch:abc")},
        {"search:Lo-Fi Beats", Route::search("Lo-Fi Beats")},
        {"search:", Route::search("")},
        {"channel:UCx", Route::search("channel:UCx")},
        {"home ", Route::search("home ")},
        {"", Route::search("")},
    };
    // The value goes into the failure message, so a failing case names its input.
    for (const RouteCase& c : cases) EXPECT_EQ(parse_route_switch(c.value), c.expected) << "value: " << c.value;
}

// A label for SCOPED_TRACE, the switches that follow the program name, and a check run on the app
// built from them.
struct SwitchCase {
    std::string name;
    std::vector<std::string> switches;
    std::function<void(const RekoApp&)> check;
};

TEST(StartSwitches, FirstInPrecedenceOrderWinsAndTheRestAreIgnored) {
    // The first sample video's id is captured by value into the play-demo and no-switch checks,
    // which expect that video.
    const std::string first_sample_video = sample::catalogue().videos.front().id;
    const std::vector<SwitchCase> cases = {
        {"empty beats route",
         {"--route", "trending", "--empty"},
         [](const RekoApp& app) {
             // --empty wins over --route trending: the route stays home, the video list is empty
             // and the source label reports the network as unavailable.
             EXPECT_EQ(app.state().route, Route::home());
             EXPECT_TRUE(app.state().videos.empty());
             EXPECT_EQ(app.state().source.label, "offline — network unavailable");
         }},
        {"empty beats loading",
         {"--loading", "--empty"},
         [](const RekoApp& app) { EXPECT_FALSE(app.state().home_loading); }},
        {"loading",
         {"--loading", "--device-sync"},
         [](const RekoApp& app) {
             EXPECT_TRUE(app.state().home_loading);
             EXPECT_TRUE(app.state().videos.empty());
             EXPECT_EQ(app.state().route, Route::home());
             // --loading wins, so the device-sync panel shows the offline text and not the demo
             // text with its peers.
             EXPECT_EQ(app.device_sync().status().text, k_offline_sync_text);
         }},
        {"device sync beats palette",
         {"--palette", "--device-sync"},
         [](const RekoApp& app) {
             // --device-sync opens settings with a demo status of two peers, and the losing
             // --palette leaves the palette closed.
             EXPECT_EQ(app.state().route, Route::settings());
             EXPECT_EQ(app.device_sync().status().text, k_demo_sync_text);
             EXPECT_EQ(app.device_sync().status().peers.size(), 2u);
             EXPECT_FALSE(app.state().palette_open);
         }},
        {"palette defaults its query",
         {"--palette", "--play-demo"},
         [](const RekoApp& app) {
             EXPECT_TRUE(app.state().palette_open);
             // Without --palette-query the query is "jazz", both in the model and in the palette's
             // text cell, so the widget's local state matches the model.
             EXPECT_EQ(app.state().palette_text, "jazz");
             EXPECT_EQ(mavo_ui::widget::local_state::get(*app.palette_cell()), "jazz");
             // --play-demo lost to --palette, so no stream was loaded.
             EXPECT_FALSE(app.stream_video().has_value());
         }},
        {"palette takes its query",
         {"--palette", "--palette-query", "lofi"},
         [](const RekoApp& app) {
             EXPECT_EQ(app.state().palette_text, "lofi");
             EXPECT_EQ(mavo_ui::widget::local_state::get(*app.palette_cell()), "lofi");
         }},
        {"query alone does nothing",
         {"--palette-query", "lofi"},
         [](const RekoApp& app) {
             // A query without --palette opens nothing and leaves the palette's cell empty.
             EXPECT_FALSE(app.state().palette_open);
             EXPECT_EQ(mavo_ui::widget::local_state::get(*app.palette_cell()), "");
         }},
        {"play demo beats narrow",
         {"--narrow", "--play-demo"},
         [first_sample_video](const RekoApp& app) {
             EXPECT_EQ(app.state().route, Route::watch(first_sample_video));
             EXPECT_EQ(app.stream_video(), first_sample_video);
             // --play-demo opens the first sample video and starts the player; the losing --narrow
             // leaves the sidebar unpinned.
             EXPECT_TRUE(app.player()->is_playing());
             EXPECT_FALSE(app.sidebar_pinned());
         }},
        {"narrow beats route",
         {"--route", "queue", "--narrow"},
         [](const RekoApp& app) {
             // --narrow pins the sidebar, and the losing --route queue leaves the route at home.
             EXPECT_TRUE(app.sidebar_pinned());
             EXPECT_EQ(app.state().route, Route::home());
         }},
        {"route alone",
         {"--route", "queue"},
         [](const RekoApp& app) {
             // The route from the switch becomes the current history entry with an empty back
             // stack, so going back from it has nowhere to go.
             EXPECT_EQ(app.state().route, Route::queue());
             EXPECT_EQ(app.nav().current, Route::queue());
             EXPECT_TRUE(app.nav().back.empty());
         }},
        {"search route fills the field",
         {"--route", "search:lofi"},
         [](const RekoApp& app) {
             EXPECT_EQ(app.state().route, Route::search("lofi"));
             // A search route also fills the search text, in the model and in the search field's
             // cell.
             EXPECT_EQ(app.state().search_text, "lofi");
             EXPECT_EQ(mavo_ui::widget::local_state::get(*app.search_cell()), "lofi");
         }},
        {"no switch keeps the sample",
         {},
         [first_sample_video](const RekoApp& app) {
             EXPECT_EQ(app.state().route, Route::home());
             // With no switch the app keeps the sample catalogue, home page first.
             EXPECT_EQ(app.state().videos.front().id, first_sample_video);
         }},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RekoApp app = app_for_args(parse(c.switches));
        // Whatever the switches, the app built here is not live and has no fetch worker.
        EXPECT_FALSE(app.is_live());
        EXPECT_FALSE(app.has_fetch_worker());
        c.check(app);
    }
}

// The switches, the window size asked of the platform, and the viewport size the app lays out in.
struct SizeCase {
    std::vector<std::string> switches;
    WindowSize window;
    double viewport_width;
    double viewport_height;
};

TEST(StartSwitches, TheWindowAndThePageAgreeOnTheSizeAskedFor) {
    // --narrow alone makes the window 560 wide but leaves the viewport at the 1280 by 800 default.
    // --size sets both window and viewport, and also wins over --narrow, so "--narrow --size
    // 900x700" gives 900 by 700 for each.
    const std::vector<SizeCase> cases = {
        {{}, {1280, 800}, 1280, 800},
        {{"--narrow"}, {560, 800}, 1280, 800},
        {{"--narrow", "--size", "900x700"}, {900, 700}, 900, 700},
        {{"--size", "640x480"}, {640, 480}, 640, 480},
    };
    for (const SizeCase& c : cases) {
        const LaunchArgs args = parse(c.switches);
        // initial_window_size reads only the parsed switches; the viewport is checked separately
        // on the built app.
        EXPECT_EQ(initial_window_size(args), c.window);
        const RekoApp app = app_for_args(args);
        EXPECT_EQ(app.viewport().width(), c.viewport_width);
        EXPECT_EQ(app.viewport().height(), c.viewport_height);
    }
}

// The same demo scrolls settings further in a narrower window: 1330 at 600 wide against 930 at the
// default width, a difference of 400.
TEST(StartSwitches, DeviceSyncDemoScrollsSettingsByWindowWidth) {
    const RekoApp narrow = app_for_args(parse({"--device-sync", "--size", "600x800"}));
    const RekoApp wide = app_for_args(parse({"--device-sync"}));
    // at() throws if the "settings" page has no stored offset, so the demo must have set one.
    EXPECT_EQ(narrow.scroll_offsets().at("settings")->y, 1330.0f);
    EXPECT_EQ(wide.scroll_offsets().at("settings")->y, 930.0f);
}

}  // namespace
}  // namespace reko
