/*
 * Builds the description the toolkit opens the window from, and turns start switches into an
 * offline app and a matching window size. launch_factory makes a live app, while
 * launch_factory_with_args makes an offline one that the first matching switch shapes. The library
 * document is opened through the persistence layer, with prepare_library building its LibraryView.
 * Route names are matched regardless of letter case.
 */
#include "app/launch.h"

#include <array>
#include <string>

#include "app/prepared_library.h"
#include "library/dispatch.h"
#include "platform/ui/persist.h"
#include "screens/page_fonts.h"

namespace reko {

namespace {

using mavo_ui::launch::LaunchArgs;
using mavo_ui::launch::WindowSize;

// The default window size, which is also the viewport when no explicit size is given; the narrow
// window keeps the height and uses the minimum width.
constexpr WindowSize k_window_size{1280, 800};
constexpr WindowSize k_narrow_window_size{560, 800};
// Narrower than this, the top bar no longer fits its search field and the avatar.
constexpr WindowSize k_minimum_window_size{560, 420};

struct RouteName {
    std::string_view name;
    Route route;
};

// Only ASCII A–Z are lowered; every other byte, UTF-8 included, passes through unchanged.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

}  // namespace

mavo_ui::launch::LaunchDescription launch_description() {
    mavo_ui::launch::LaunchDescription d;
    d.app_id = std::string(k_app_id);
    // The boolean switches are plain flags, while the valued ones carry text; --palette-query
    // matters only alongside --palette.
    d.boolean_switches = {"--narrow", "--palette", "--play-demo", "--empty", "--loading", "--device-sync"};
    d.valued_switches = {"--route", "--palette-query"};
    d.factory = launch_factory;
    d.factory_with_args = launch_factory_with_args;
    d.register_actions = register_actions;
    d.initial_window_size = initial_window_size;
    d.minimum_window_size = k_minimum_window_size;
    d.page_fonts.assign(screens::page_fonts().begin(), screens::page_fonts().end());
    d.first_page_fonts.assign(screens::first_page_fonts().begin(), screens::first_page_fonts().end());
    d.confirm_close = always_true;
    d.open_persistence = open_library;
    d.flags =
        mavo_ui::launch::LaunchFlags{.resizable = true, .fullscreen = false, .high_dpi = true, .save_document = true};
    return d;
}

mavo_ui::launch::RootWidget launch_factory() { return std::make_unique<RekoApp>(RekoApp::create().start_live()); }

mavo_ui::launch::RootWidget launch_factory_with_args(const LaunchArgs& args) {
    return std::make_unique<RekoApp>(app_for_args(args));
}

// Switches are checked in this fixed order and the first one present wins: --empty, --loading,
// --device-sync, --palette, --play-demo, --narrow, --route. Example: --empty together with --route
// opens the empty app and ignores the route.
RekoApp app_for_args(const LaunchArgs& args) {
    double width = k_window_size.width;
    double height = k_window_size.height;
    if (auto size = args.explicit_size()) {
        width = size->width;
        height = size->height;
    }
    // The viewport comes from an explicit size or the 1280 by 800 default; none of the switches
    // below changes it.
    RekoApp app = RekoApp::create().with_viewport(width, height);
    if (args.has("--empty")) return std::move(app).empty();
    if (args.has("--loading")) return std::move(app).loading();
    if (args.has("--device-sync")) return std::move(app).device_sync_demo();
    if (args.has("--palette"))
        return std::move(app).with_palette(
            std::string(args.value("--palette-query").value_or(k_default_palette_query)));
    if (args.has("--play-demo")) return std::move(app).play_demo();
    if (args.has("--narrow")) {
        app.set_sidebar_pinned(true);
        return app;
    }
    if (auto route = args.value("--route")) return std::move(app).with_route(parse_route_switch(*route));
    return app;
}

mavo_ui::persist::PersistedDocument open_library(std::string_view app_id) {
    mavo_ui::persist::Options options;
    // The persistence layer calls prepare_library on the read document, which builds the library
    // view.
    options.prepare = prepare_library;
    return mavo_ui::persist::open(app_id, options);
}

std::unique_ptr<mavo_ui::persist::Prepared> prepare_library(const mavo::doc::Document& doc) {
    return std::make_unique<PreparedLibrary>(LibraryView::prepare(doc));
}

void register_actions(mavo_ui::app::App& app) { register_action_decoder(app.action_registry_mut()); }

WindowSize initial_window_size(const LaunchArgs& args) {
    // The page is laid out for the size asked for, so the window opens at it too.
    if (auto size = args.explicit_size()) return *size;
    // An explicit size is checked first, so it outweighs --narrow.
    if (args.has("--narrow")) return k_narrow_window_size;
    return k_window_size;
}

bool always_true() { return true; }

// Page names are compared after lowering the case, but the "watch:" and "search:" prefixes only
// match in lower case, and the rest of the text is kept verbatim. Example: "Queue" opens the
// queue, while "WATCH:abc" becomes a search for "WATCH:abc"; "watch:" alone gives a watch route
// with an empty id.
Route parse_route_switch(std::string_view value) {
    const std::array<RouteName, 7> names = {{
        {"home", Route::home()},
        {"trending", Route::trending()},
        {"subs", Route::subscriptions()},
        {"subscriptions", Route::subscriptions()},
        {"queue", Route::queue()},
        {"history", Route::history()},
        {"settings", Route::settings()},
    }};
    const std::string lower = ascii_lower(value);
    for (const RouteName& entry : names)
        if (lower == entry.name) return entry.route;
    constexpr std::string_view k_watch = "watch:";
    constexpr std::string_view k_search = "search:";
    if (value.starts_with(k_watch)) return Route::watch(std::string(value.substr(k_watch.size())));
    if (value.starts_with(k_search)) return Route::search(std::string(value.substr(k_search.size())));
    return Route::search(std::string(value));
}

}  // namespace reko
