#pragma once
// Opening an application's window: the launch description an application hands the toolkit, and
// run, which parses the command line, opens the window, builds the root widget and drives its
// frames until the window closes.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/ui/app.h"
#include "platform/ui/draw/text_renderer.h"
#include "platform/ui/launch/launch_args.h"
#include "platform/ui/launch/launch_error.h"
#include "platform/ui/persist.h"
#include "platform/ui/widget/widget.h"

namespace mavo_ui::launch {

using RootWidget = std::unique_ptr<widget::Widget>;

struct LaunchFlags {
    bool resizable = true;
    bool fullscreen = false;
    bool high_dpi = true;
    // Write the shared document back whenever a frame changed it, and once more at the end.
    bool save_document = true;
};

struct LaunchDescription {
    // A reverse-domain name; also names the application's data directory.
    std::string app_id;
    std::vector<std::string> boolean_switches;
    std::vector<std::string> valued_switches;
    // Switch lists of other kinds, for launchers that accept more; this one reads none of them.
    std::array<std::vector<std::string>, 3> further_lists;
    // The root widget when the command line names none of the switches above: the ordinary start.
    std::function<RootWidget()> factory;
    // The root widget when it does: a start shaped by the switches.
    std::function<RootWidget(const LaunchArgs&)> factory_with_args;
    // Called once, before the root widget is built.
    std::function<void(app::App&)> register_actions;
    std::function<WindowSize(const LaunchArgs&)> initial_window_size;
    // Asked when the user closes the window; false keeps it open.
    std::function<bool()> confirm_close;
    // Opens the shared document by application id; without one the document lives in memory.
    std::function<persist::PersistedDocument(std::string_view app_id)> open_persistence;
    LaunchFlags flags;
    // The smallest window the application's pages fit; a zero side sets no limit.
    WindowSize minimum_window_size;
    // The fonts the application's pages use, loaded off the window thread once the first frame is
    // on screen: a page's first text in a font costs its frame nothing more.
    std::vector<FontStyle> page_fonts;
    // The fonts of the page the window opens on, loaded side by side while the window opens: the
    // first frame waits for each thread loading them when it first needs one of its fonts,
    // instead of loading each in turn.
    std::vector<FontStyle> first_page_fonts;
};

inline constexpr WindowSize k_default_window_size{1280, 800};

// The process's own window, on the process's own arguments. Returns only when the window could not
// be opened: once it has closed and what it held is saved (the shared document, and what the root
// widget writes behind the window, see Widget::window_closed), the process ends with status 0,
// without taking apart what the window held.
mavo::Result<void, LaunchError> run(const LaunchDescription& description);
// A window in a process that goes on, with the arguments given, the program path first. Returns
// when the window has closed, the root widget dropped and the shared document saved.
mavo::Result<void, LaunchError> run_with_args(const LaunchDescription& description, std::vector<std::string> args);

// The process's arguments as the kernel holds them; empty when they cannot be read.
std::vector<std::string> process_arguments();

}  // namespace mavo_ui::launch
