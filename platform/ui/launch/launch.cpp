#include "platform/ui/launch/launch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <clocale>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include <SDL.h>
#include <langinfo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <csignal>

#include "platform/base/log.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/launch/document_saver.h"
#include "platform/ui/launch/frame_loop.h"
#include "platform/ui/launch/input.h"
#include "platform/ui/launch/window.h"

namespace mavo_ui::launch {

namespace {

constexpr std::string_view k_log_target = "mavo_ui::launch";
constexpr size_t k_max_command_line_bytes = 1 << 20;
// SIGTERM and SIGINT close the window as the user would; a frame that is still running this long
// after the signal ends the process there, as the signal's default would have. What the frames
// before it changed is already saved: the loop saves after every frame.
constexpr std::chrono::milliseconds k_signal_grace{800};

// The ending signals, from the handler to the thread that acts on them. The handler may only
// write to a pipe; the thread does the rest.
class EndingSignals {
public:
    // Before SDL starts: it would turn them into a quit event that only the next frame sees.
    static void keep_from_sdl() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

    // Once the window system is set up. Until then the signals keep their default and end the
    // process, which holds nothing yet; and the process has no second thread while SDL sets up
    // the window system, whose input method reads its compose table a character at a time
    // through the C library, which locks the file for each character once a second thread runs.
    static void install() {
        static EndingSignals signals;
        (void)signals;
    }

private:
    EndingSignals() {
        if (pipe(fds_) != 0) {
            mavo::log::warn(k_log_target, "ending signals left to their defaults: no pipe");
            return;
        }
        std::thread(&EndingSignals::watch).detach();
        struct sigaction action {};
        action.sa_handler = &EndingSignals::handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

    static void handle(int signal_number) {
        const auto byte = static_cast<unsigned char>(signal_number);
        const int saved = errno;
        (void)!write(fds_[1], &byte, 1);
        errno = saved;
    }

    // Lives as long as the process: at its end it is still waiting here, and goes with it.
    static void watch() {
        unsigned char byte = 0;
        for (;;) {
            const ssize_t got = read(fds_[0], &byte, 1);
            if (got == 1) break;
            if (got == 0 || errno != EINTR) return;
        }
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        std::this_thread::sleep_for(k_signal_grace);
        const int signal_number = byte;
        std::signal(signal_number, SIG_DFL);
        kill(getpid(), signal_number);
    }

    static inline int fds_[2] = {-1, -1};
};

// Xlib converts window titles through the C library's character type, which stays "C" (ASCII)
// unless set: non-ASCII titles then reach WM_NAME as Latin-1 mojibake and never reach
// _NET_WM_NAME. All our text is UTF-8, so the character type is too: the user's when it is a
// UTF-8 one, else C.UTF-8.
void use_utf8_ctype() {
    const auto is_utf8 = [] {
        const char* codeset = nl_langinfo(CODESET);
        return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    };
    if (std::setlocale(LC_CTYPE, "") && is_utf8()) return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        mavo::log::warn(k_log_target, "no UTF-8 character type available; window titles may be garbled");
}

// The text scale of the first frame: a renderer's own until the settings set another.
constexpr float k_first_text_scale = 1.0f;
constexpr size_t k_font_loading_threads = 3;

// A font met for the first time costs its frame a millisecond and more, nearly all of it in the
// font library on the thread that asks. The first page's fonts are loaded side by side while the
// window opens, by a few threads each with a font map of its own; the first frame waits for each
// thread when it first sets a text in one of its fonts. (Fonts only loaded are not drawn: the
// device scale does not matter.) Measured on eight cores, three threads did best: more crowd the
// font library, the memory map and the window system's server.
std::vector<std::unique_ptr<FontWarmer>> start_loading_fonts(std::span<const FontStyle> fonts) {
    std::vector<std::unique_ptr<FontWarmer>> loading;
    if (fonts.empty()) return loading;
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, k_font_loading_threads);
    std::vector<std::vector<FontStyle>> groups(std::min(threads, fonts.size()));
    for (size_t i = 0; i < fonts.size(); ++i) groups[i % groups.size()].push_back(fonts[i]);
    for (auto& group : groups) {
        try {
            loading.push_back(
                std::make_unique<FontWarmer>(std::move(group), k_first_text_scale, 1.0, FontWarmer::Depth::Load));
        } catch (const std::system_error&) {
            // No thread to be had: the first frame loads the rest itself.
            break;
        }
    }
    return loading;
}

// SDL's drivers that draw into memory only.
bool is_invisible_driver(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
                      std::strcmp(driver, "evdev") == 0);
}

// The SDL video subsystem for the length of one run.
class SdlVideo {
public:
    static mavo::Result<std::unique_ptr<SdlVideo>, LaunchError> start() {
        // Cairo draws into the window surface itself; SDL must not put a GL texture behind it.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return mavo::err(LaunchError{LaunchError::Kind::Video, SDL_GetError()});
        auto video = std::unique_ptr<SdlVideo>(new SdlVideo());
        // With no window system to reach, SDL falls back to a driver that shows nothing; the
        // window would then run unseen for ever. Only a user who asks for one gets it.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (is_invisible_driver(driver) && !SDL_getenv("SDL_VIDEODRIVER"))
            return mavo::err(LaunchError{LaunchError::Kind::Video,
                                         "no window system could be reached (is DISPLAY or WAYLAND_DISPLAY set?)"});
        return video;
    }
    ~SdlVideo() {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;

private:
    SdlVideo() = default;
};

WindowSize window_size(const LaunchDescription& d, const LaunchArgs& args) {
    if (!d.initial_window_size) return k_default_window_size;
    const WindowSize size = d.initial_window_size(args);
    if (size.width == 0 || size.height == 0 || size.width > LaunchArgs::k_max_side ||
        size.height > LaunchArgs::k_max_side)
        return k_default_window_size;
    return size;
}

// Exactly one factory is called: the one with arguments only when the command line shapes the
// start, so an ordinary start gets the ordinary application.
RootWidget build_root(const LaunchDescription& d, const LaunchArgs& args) {
    const bool shaped = !args.empty() || !d.factory;
    if (shaped && d.factory_with_args) return d.factory_with_args(args);
    if (d.factory) return d.factory();
    return nullptr;
}

// What the window shows of the root between frames: its name, the pointer's shape, where an
// input method should place its candidates.
void reflect_title(Window& window, const widget::Widget& root) {
    if (auto node = root.accessibility(); node && node->name && !node->name->empty()) window.set_title(*node->name);
}

void reflect_root(Window& window, const widget::Widget& root, const InputTranslator& input, double scale) {
    reflect_title(window, root);
    if (auto pointer = input.pointer(scale)) window.set_cursor(root.cursor_shape(*pointer));
    window.set_text_input_rect(root.ime_cursor_rect());
}

// The process ends here, its window closed and everything saved. What the window held is not taken
// apart first: freeing a large library and history item by item would only hold the exit up.
[[noreturn]] void end_process() {
    std::fflush(nullptr);
    std::_Exit(0);
}

mavo::Result<void, LaunchError> run_window(const LaunchDescription& d, const std::vector<std::string>& argv,
                                           bool process_ends) {
    const LaunchArgs args = LaunchArgs::parse(argv, d.boolean_switches, d.valued_switches);
    const auto launched = std::chrono::steady_clock::now();

    use_utf8_ctype();
    EndingSignals::keep_from_sdl();
    // No thread may run before SDL has started: it may fork while it starts (to launch a session
    // bus when none is found), which only a process of one thread does safely, and it switches
    // the whole locale for a moment. A thread loading fonts from here was measured faster, and hung
    // in that fork; they are loaded from just after it. The font library's configuration is read
    // here instead, on this thread (it took a font warmer 3 to 5 ms, while the other waited for it):
    // measured 1 to 1.5 ms sooner to the first frame.
    FcInit();
    auto video = SdlVideo::start();
    if (!video) return mavo::err(video.error());
    EndingSignals::install();
    std::vector<std::unique_ptr<FontWarmer>> first_fonts = start_loading_fonts(d.first_page_fonts);
    const Uint32 wake_event = SDL_RegisterEvents(1);

    app::App app(d.app_id);
    if (d.register_actions) d.register_actions(app);
    persist::PersistedDocument doc =
        d.open_persistence ? d.open_persistence(d.app_id) : persist::PersistedDocument::in_memory();
    DocumentSaver saver(doc, d.flags.save_document);

    auto window = Window::open({d.app_id, window_size(d, args), d.minimum_window_size, d.flags.resizable,
                                d.flags.fullscreen, d.flags.high_dpi, !args.explicit_size()});
    if (!window) return mavo::err(window.error());
    Window& win = **window;

    RootWidget root = build_root(d, args);
    if (!root) return mavo::err(LaunchError{LaunchError::Kind::Factory, "the application built no root widget"});
    // The root names itself before its first frame; the window should not show the app id meanwhile.
    reflect_title(win, *root);

    if (wake_event != Uint32(-1)) {
        app.wake_handle().set_waker([wake_event] {
            SDL_Event e{};
            e.type = wake_event;
            SDL_PushEvent(&e);
        });
    }
    doc.on_loaded([wake = app.wake_handle()] { wake.wake(); });

    FrameLoop loop(app, doc.document(), theme::Theme::dark(), win.size(), win.scale());
    if (d.flags.save_document) loop.report_storage(&doc.health());
    loop.hand_over_prepared(&doc.prepared());
    loop.start_from_fonts(std::move(first_fonts));
    loop.warm_fonts_after_first_frame(d.page_fonts);
    InputTranslator input;
    std::vector<InputEvent> translated;
    SDL_StartTextInput();

    bool open = true;
    bool presented_once = false;
    uint64_t presented = 0;
    while (open) {
        // Whatever was posted up to here is seen by this frame; news posted from now on wakes the
        // loop again, even while an earlier wake-up still waits in the event queue.
        (void)app.wake_handle().take_pending();
        loop.run_frame(*root, [&](const Scene& scene, std::span<const Rect> damage) {
            const bool shown = win.present(scene, loop.theme().window_background, damage);
            ++presented;
            if (shown && !std::exchange(presented_once, true)) {
                const auto now = std::chrono::steady_clock::now();
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - launched);
                // The monotonic clock is the same in every process: another one can time this start.
                const auto steady = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch());
                mavo::log::debug(
                    k_log_target, "first frame presented",
                    {mavo::log::field("elapsed_ms", elapsed.count()), mavo::log::field("steady_us", steady.count())});
            }
        });
        const bool saved_news = saver.after_frame();
        // The file is read from the first frame on, so that frame neither waits for it nor shares
        // the machine with its reading; it comes in whole, and the next frame shows it.
        const bool loaded = presented > 0 && doc.take_loaded();
        const bool document_news = saved_news || loaded;
        reflect_root(win, *root, input, loop.scale());

        SDL_Event e;
        auto timeout = loop.wants_another_frame() || document_news ? std::optional(std::chrono::milliseconds(0))
                                                                   : wait_timeout(*root, widget::Clock::now());
        if (const auto retry = saver.retry_in()) timeout = timeout ? std::min(*timeout, *retry) : *retry;
        // Each wait at the trace level: a window with nothing to do waits for an event, and how
        // often it wakes when it should not is counted here.
        if (mavo::log::enabled(mavo::log::Level::Trace))
            mavo::log::event(mavo::log::Level::Trace, k_log_target, "waiting",
                             {mavo::log::field("timeout_ms", timeout ? std::to_string(timeout->count()) : "none")});
        int got = timeout ? SDL_WaitEventTimeout(&e, int(timeout->count())) : SDL_WaitEvent(&e);
        for (; got; got = SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) {
                if (!d.confirm_close || d.confirm_close()) open = false;
            } else if (e.type == wake_event) {
                // Only ends the wait: the frame that follows takes the news.
            } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                loop.resize(win.size(), win.scale());
            } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                loop.request_redraw();
            } else {
                translated.clear();
                input.translate(e, loop.scale(), translated);
                for (auto& event : translated) loop.queue_input(std::move(event));
            }
        }
    }

    SDL_StopTextInput();
    mavo::log::debug(k_log_target, "window closed", {mavo::log::field("frames_presented", presented)});
    // Nobody may post to the window once it is going.
    app.wake_handle().close();
    root->window_closed();
    if (!process_ends) root.reset();
    saver.at_exit();
    if (process_ends) end_process();
    return mavo::Ok{};
}

}  // namespace

std::vector<std::string> process_arguments() {
    // A piece at a time: a command line is a few hundred bytes, and a buffer of the largest one
    // allowed would cost every start a megabyte of fresh pages, twice.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw;
    std::array<char, 4096> piece;
    while (raw.size() < k_max_command_line_bytes) {
        const size_t wanted = std::min(piece.size(), k_max_command_line_bytes - raw.size());
        in.read(piece.data(), std::streamsize(wanted));
        const auto got = size_t(in.gcount());
        raw.append(piece.data(), got);
        if (got < wanted) break;
    }
    std::vector<std::string> args;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        args.emplace_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

namespace {

mavo::Result<void, LaunchError> run_guarded(const LaunchDescription& description, const std::vector<std::string>& args,
                                            bool process_ends) {
    try {
        return run_window(description, args, process_ends);
    } catch (const std::exception& e) {
        mavo::log::error(k_log_target, "window loop failed", {mavo::log::field("error", e.what())});
        return mavo::err(LaunchError{LaunchError::Kind::Internal, e.what()});
    }
}

}  // namespace

mavo::Result<void, LaunchError> run(const LaunchDescription& description) {
    return run_guarded(description, process_arguments(), true);
}

mavo::Result<void, LaunchError> run_with_args(const LaunchDescription& description, std::vector<std::string> args) {
    return run_guarded(description, args, false);
}

}  // namespace mavo_ui::launch
