#pragma once
// What the program hands the toolkit to open its window: the launch description with its two
// factories of the root widget, the action registration and the window size, and the reading of
// the start switches that shape an offline window.

#include <memory>
#include <string_view>

#include "app/reko_app.h"
#include "model/route.h"
#include "platform/ui/app.h"
#include "platform/ui/launch/launch.h"

namespace reko {

// The application id: a reverse-domain name of three labels.
inline constexpr std::string_view k_app_id = "dev.reko.app";
inline constexpr std::string_view k_default_palette_query = "jazz";

mavo_ui::launch::LaunchDescription launch_description();

// Offline, then made live.
mavo_ui::launch::RootWidget launch_factory();
// Offline at the launcher's size, shaped by the first start switch given; never goes live.
mavo_ui::launch::RootWidget launch_factory_with_args(const mavo_ui::launch::LaunchArgs& args);
RekoApp app_for_args(const mavo_ui::launch::LaunchArgs& args);

// The library document of the application, its library read on the thread that reads the file.
mavo_ui::persist::PersistedDocument open_library(std::string_view app_id);
std::unique_ptr<mavo_ui::persist::Prepared> prepare_library(const mavo::doc::Document& doc);

void register_actions(mavo_ui::app::App& app);
mavo_ui::launch::WindowSize initial_window_size(const mavo_ui::launch::LaunchArgs& args);
bool always_true();

// "--route" values: a page name in any letter case, "watch:<id>", "search:<query>", or any
// other text, which is searched for.
Route parse_route_switch(std::string_view value);

}  // namespace reko
