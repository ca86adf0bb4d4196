// The fonts the window loads ahead, off its own thread, against the fonts the pages really set
// their texts in: a page in a font left out pays for loading it in the frame that first shows it.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/launch.h"
#include "platform/ui/app.h"
#include "platform/ui/launch/frame_loop.h"
#include "sample/catalogue.h"
#include "tests/support/app/app_fixture.h"

namespace reko {
namespace {

using test_app::FakeFetch;
using test_app::make_app;

// The sample catalogue with a finished search and a playlist, as their pages show them.
Catalogue browsed_catalogue() {
    Catalogue c = sample::catalogue();
    Playlist loops;
    loops.id = "pl_loops";
    loops.title = "Late night loops";
    loops.channel_id = "ch_lofi";
    loops.channel_name = "Quiet Loops";
    loops.video_ids = {c.videos[0].id, c.videos[1].id};
    loops.video_count = 2;
    c.playlists = {loops};
    c.search_query = "loops";
    c.search_video_ids = {c.videos[0].id, c.videos[1].id};
    c.search_playlist_ids = {"pl_loops"};
    c.search_channel_ids = {"ch_lofi"};
    return c;
}

struct Start {
    std::string name;
    std::function<RekoApp(FakeFetch&)> make;
    std::vector<Route> routes;
};

// The app in a window of its own, its frames run as the window runs them.
struct Window {
    mavo_ui::app::App host{"org.example.fonts"};
    mavo::doc::Document doc;
    mavo_ui::launch::FrameLoop loop{host, doc, mavo_ui::theme::Theme::dark(), {1280, 800}, 1.0};

    Window() { register_actions(host); }
    void run_frames(RekoApp& app, int count) {
        for (int i = 0; i < count; ++i)
            loop.run_frame(app, [](const mavo_ui::Scene&, std::span<const mavo_ui::Rect>) {});
    }
};

std::string font_name(const mavo_ui::FontStyle& font) {
    return fmt::format("{} px, weight {}", font.size, int(font.weight));
}

TEST(PageFonts, EveryPageSetsItsTextsInFontsTheWindowLoadsAhead) {
    const std::vector<mavo_ui::FontStyle> ahead = launch_description().page_fonts;
    const Start starts[] = {
        {"browsing",
         [](FakeFetch& f) { return make_app(f, browsed_catalogue()); },
         {Route::home(), Route::watch("vid_privacy"), Route::watch("vid_compose"), Route::trending(),
          Route::subscriptions(), Route::queue(), Route::history(), Route::settings(), Route::channel("ch_lofi"),
          Route::playlist("pl_loops"), Route::search("loops"), Route::search("nothing like it")}},
        {"playing", [](FakeFetch& f) { return make_app(f, sample::catalogue()).play_demo(); }, {}},
        {"empty", [](FakeFetch& f) { return make_app(f, sample::catalogue()).empty(); }, {}},
        {"loading", [](FakeFetch& f) { return make_app(f, sample::catalogue()).loading(); }, {}},
        {"palette", [](FakeFetch& f) { return make_app(f, sample::catalogue()).with_palette("jazz"); }, {}},
        {"devices", [](FakeFetch& f) { return make_app(f, sample::catalogue()).device_sync_demo(); }, {}},
        {"narrow",
         [](FakeFetch& f) { return make_app(f, sample::catalogue(), 560, 800); },
         {Route::home(), Route::watch("vid_privacy")}},
    };
    for (const Start& start : starts) {
        FakeFetch fetch;
        RekoApp app = start.make(fetch);
        Window window;
        // Each font is named once, with the page that used it first.
        size_t checked = 0;
        const auto check = [&](const std::string& page) {
            const auto& used = window.loop.text().fonts_used();
            for (; checked < used.size(); ++checked)
                EXPECT_NE(std::find(ahead.begin(), ahead.end(), used[checked]), ahead.end())
                    << page << " sets text in " << font_name(used[checked]) << ", which the window does not load ahead";
        };
        window.run_frames(app, 3);
        check(start.name);
        for (const Route& route : start.routes) {
            test_app::run_intents(app, window.doc, {Intent::Navigate{route}});
            window.run_frames(app, 3);
            check(fmt::format("{}: {}", start.name, route.arg.empty() ? "page" : route.arg));
        }
    }
}

// The fonts loaded while the window opens must be those its first page sets its texts in: a font
// left out costs the first frame a millisecond and more, one too many holds it up as long.
TEST(PageFonts, TheFirstFrameSetsItsTextsInTheFontsLoadedBeforeIt) {
    const std::vector<mavo_ui::FontStyle> ahead = launch_description().first_page_fonts;
    const Start starts[] = {
        {"home", [](FakeFetch& f) { return make_app(f, sample::catalogue()); }, {}},
        {"home while the feed loads", [](FakeFetch& f) { return make_app(f, sample::catalogue()).loading(); }, {}},
    };
    std::vector<mavo_ui::FontStyle> used_by_any;
    for (const Start& start : starts) {
        FakeFetch fetch;
        RekoApp app = start.make(fetch);
        Window window;
        window.run_frames(app, 1);
        for (const mavo_ui::FontStyle& font : window.loop.text().fonts_used()) {
            EXPECT_NE(std::find(ahead.begin(), ahead.end(), font), ahead.end())
                << start.name << " sets text in " << font_name(font) << ", which is not loaded before it";
            if (std::find(used_by_any.begin(), used_by_any.end(), font) == used_by_any.end())
                used_by_any.push_back(font);
        }
    }
    for (const mavo_ui::FontStyle& font : ahead)
        EXPECT_NE(std::find(used_by_any.begin(), used_by_any.end(), font), used_by_any.end())
            << font_name(font) << " is loaded before the first frame, which sets no text in it";
}

}  // namespace
}  // namespace reko
