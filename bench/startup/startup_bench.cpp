// The time to the first frame of `reko --route home` against a minimal window made of the same
// parts: SDL opens a window, Cairo draws into its surface and Pango sets one line of text in the
// program's fonts, and the window is updated once. The program starts twice a round: on an empty
// profile, and on a profile holding 10,000 watches in its history and 10,000 subscriptions, queue
// entries and likes in its library; its first frame should not wait for either file. Each run is
// a fresh process; each reports the monotonic clock when its first frame has been handed to the
// window system, and the time counts from just before the process was started. The three run in
// turns, one round after another (the two profiles going first in turn), after one round that is
// not counted (it fills the disk and font caches).
//
// With --close it times the other end instead: from the request to close the window (as a window
// manager sends it for the close button) to the end of the process, on both profiles in turns.
// The full profile should close as fast as the empty one.
//
//   xvfb-run -s "-screen 0 1920x1080x24" build/bench/startup/bench_startup [rounds] [path to reko]
//   build/bench/startup/bench_startup --plant DIR [N]   writes the full profile's XDG folders into DIR
//                                                     (N entries of each kind, 10,000 unless given)
//   xvfb-run -s "-screen 0 1920x1080x24" build/bench/startup/bench_startup --close [rounds] [path to reko]
//                                                     times closing the window instead (compare_close)

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <fmt/format.h>

#include "bench/support/throwaway_folders.h"
#include "history_store/history_store.h"
#include "history_store/owner_id.h"
#include "library/reducer.h"
#include "platform/ui/persist.h"

// Last: Xlib's macros (Status, None, ...) would otherwise reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

constexpr int k_default_pairs = 10;
constexpr size_t k_profile_entries = 10'000;
// The program's application id: its library lives in a folder of that name.
constexpr std::string_view k_app_id = "dev.reko.app";
constexpr int k_width = 1280;
constexpr int k_height = 800;
constexpr std::string_view k_marker = "first frame presented";
constexpr std::string_view k_clock_field = "steady_us=";

int64_t steady_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- the minimal window ----

int minimal_window() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("minimal", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, k_width,
                                          k_height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface) return 1;
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(surface->pixels), CAIRO_FORMAT_RGB24, surface->w, surface->h, surface->pitch);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 0.07, 0.07, 0.08);
    cairo_paint(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Inter,Noto Sans,DejaVu Sans,sans-serif 15px");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "Home", -1);
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
    cairo_move_to(cr, 24, 24);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(target);
    SDL_UpdateWindowSurface(window);
    std::fprintf(stderr, "%s %s%lld\n", k_marker.data(), k_clock_field.data(), (long long)steady_us());
    std::fflush(stderr);
    // Stays until it is told to go, as the program does.
    SDL_Event e;
    while (SDL_WaitEvent(&e) && e.type != SDL_QUIT) {}
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// ---- the profiles ----

// The XDG folders of a profile, for the program started on it.
void use_profile(const fs::path& profile) {
    setenv("XDG_DATA_HOME", (profile / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (profile / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (profile / "state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (profile / "cache").c_str(), 1);
}

bool write_private(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.close();
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, error);
    return bool(out) && !error;
}

// A profile with `entries` watches, one change each as the window writes them, and as many
// subscriptions, queue entries and likes. Its owner id is the one the program will work out.
bool plant_profile(const fs::path& profile, size_t entries) {
    use_profile(profile);
    const auto history_path = reko::history_file_path(reko::history_store::owner_id());
    const auto library_path = mavo_ui::persist::library_path(k_app_id);
    if (!history_path || !library_path) return false;
    mavo::doc::Document history;
    for (size_t i = 0; i < entries; ++i) {
        const std::string id = fmt::format("v{:010}", i);
        const uint64_t at = 1'700'000'000'000 + i * 60'000;
        if (!reko::OwnerHistoryAction(reko::OwnerHistoryAction::SetEntry{id, at, true, fmt::format("m:{}:{}", id, at)})
                 .apply_to_document(history))
            return false;
        history.commit();
    }
    mavo::doc::Document library;
    for (size_t i = 0; i < entries; ++i) {
        (void)reko::apply_reko_action(reko::RekoAction::SetSubscription{fmt::format("UC{:022}", i), true}, library);
        (void)reko::apply_reko_action(reko::RekoAction::AddToQueue{fmt::format("q{:010}", i)}, library);
        (void)reko::apply_reko_action(reko::RekoAction::SetVideoLiked{fmt::format("v{:010}", i), true}, library);
    }
    return write_private(*history_path, history.save()) && write_private(*library_path, library.save());
}

// ---- timing a start ----

struct Start {
    double wall_ms = 0;  // from just before the process started to its first frame
    double cpu_ms = 0;   // what its threads had run by the time the first frame was reported
};

// The time the threads of a process have run so far, from the scheduler's own count.
double cpu_ms_of(pid_t pid) {
    double total = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ran_ns = 0;
        if (in >> ran_ns) total += double(ran_ns) / 1e6;
    }
    return total;
}

// Asks the child to go as the desktop would; one still there after a while (the minimal window
// has been seen to miss the signal) is killed, so that no round holds up the run.
void end_child(pid_t pid) {
    kill(pid, SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A run of the program on a profile, its standard error read through a pipe.
struct Run {
    pid_t pid = -1;
    int err = -1;
    std::string seen;
};

std::optional<Run> start_on(const std::vector<std::string>& command, const fs::path& profile) {
    use_profile(profile);
    int err[2];
    if (pipe(err) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        close(err[1]);
        std::vector<char*> argv;
        std::vector<std::string> copy = command;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(err[1]);
    return Run{pid, err[0], {}};
}

// Reads the run's standard error until the first-frame line; the monotonic time (µs) it names.
std::optional<int64_t> first_frame_at(Run& run) {
    char buffer[4096];
    for (ssize_t n; (n = read(run.err, buffer, sizeof buffer)) > 0;) {
        run.seen.append(buffer, size_t(n));
        for (size_t end; (end = run.seen.find('\n')) != std::string::npos; run.seen.erase(0, end + 1)) {
            const std::string_view line(run.seen.data(), end);
            const size_t at = line.find(k_clock_field);
            if (line.find(k_marker) == std::string_view::npos || at == std::string_view::npos) continue;
            int64_t presented = 0;
            const char* first = line.data() + at + k_clock_field.size();
            std::from_chars(first, line.data() + line.size(), presented);
            run.seen.erase(0, end + 1);
            return presented;
        }
    }
    return std::nullopt;
}

// Starts the command on the profile, reads its standard error until the first-frame line and
// answers the milliseconds from the start to the time that line names, and the CPU time spent by
// then. The process is then ended.
std::optional<Start> time_first_frame(const std::vector<std::string>& command, const fs::path& profile) {
    const int64_t started = steady_us();
    std::optional<Run> run = start_on(command, profile);
    if (!run) return std::nullopt;
    std::optional<Start> elapsed;
    if (const std::optional<int64_t> presented = first_frame_at(*run))
        elapsed = Start{double(*presented - started) / 1000.0, cpu_ms_of(run->pid)};
    close(run->err);
    end_child(run->pid);
    return elapsed;
}

// ---- timing a close ----

// The top-level window that names the process as its owner (_NET_WM_PID).
std::optional<::Window> window_of(Display* display, ::Window under, Atom pid_atom, pid_t pid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, under, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &value) == Success &&
        value) {
        const long owner = count == 1 && format == 32 ? *reinterpret_cast<long*>(value) : -1;
        XFree(value);
        if (owner == pid) return under;
    }
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int child_count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &child_count)) return std::nullopt;
    std::optional<::Window> found;
    for (unsigned int i = 0; i < child_count && !found; ++i) found = window_of(display, children[i], pid_atom, pid);
    if (children) XFree(children);
    return found;
}

// Asks the process's window to close as a window manager does when its close button is pressed.
bool ask_to_close(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const std::optional<::Window> window =
        window_of(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WM_PID", False), pid);
    if (window) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = *window;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, *window, False, NoEventMask, &close);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window.has_value();
}

// Reads what the run wrote to its standard error until now, without waiting.
void drain(Run& run) {
    char buffer[4096];
    pollfd ready{run.err, POLLIN, 0};
    while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) && read(run.err, buffer, sizeof buffer) > 0) {}
}

// Waits until the program has run nothing for a while (its files are read, its first frames
// drawn), at most `limit`.
bool wait_until_still(Run& run, std::chrono::milliseconds quiet, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    double ran = cpu_ms_of(run.pid);
    auto still_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < give_up) {
        drain(run);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double now_ran = cpu_ms_of(run.pid);
        if (now_ran - ran > 0.5) {
            ran = now_ran;
            still_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - still_since >= quiet) {
            return true;
        }
    }
    return false;
}

struct Closed {
    double wall_ms = 0;  // from the close request to the end of the process
    bool exited_well = false;
};

// Starts the program on the profile, waits until it is still, asks its window to close and
// answers how long the process took to end from there.
std::optional<Closed> time_close(const std::vector<std::string>& command, const fs::path& profile) {
    std::optional<Run> run = start_on(command, profile);
    if (!run) return std::nullopt;
    std::optional<Closed> closed;
    const int exit_fd = int(syscall(SYS_pidfd_open, run->pid, 0));
    if (exit_fd >= 0 && first_frame_at(*run) &&
        wait_until_still(*run, std::chrono::milliseconds(300), std::chrono::seconds(60))) {
        const int64_t asked = steady_us();
        if (ask_to_close(run->pid)) {
            pollfd gone{exit_fd, POLLIN, 0};
            for (int waited = 0; waited < 600 && poll(&gone, 1, 100) == 0; ++waited) drain(*run);
            if (gone.revents & POLLIN) closed = Closed{double(steady_us() - asked) / 1000.0, false};
        }
    }
    if (exit_fd >= 0) close(exit_fd);
    if (!closed) kill(run->pid, SIGKILL);
    close(run->err);
    int status = 0;
    waitpid(run->pid, &status, 0);
    if (closed) closed->exited_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return closed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The throwaway folder of a comparison, with the full profile planted in it ("loaded"; "empty" is
// left empty); none, said why, when it cannot be had. The program's files live there, kept from
// one start to the next as a user's are; it reports its first frame at the debug level.
std::optional<fs::path> planted_folders(const std::string& name) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_startup needs an X display: run it under xvfb-run\n");
        return std::nullopt;
    }
    const auto folders = bench::use_throwaway_folders(name);
    if (!folders) return std::nullopt;
    if (!plant_profile(*folders / "loaded", k_profile_entries)) {
        std::fprintf(stderr, "could not write the profile of %zu entries\n", k_profile_entries);
        return std::nullopt;
    }
    setenv("MAVO_LOG", "debug", 1);
    return folders;
}

int compare(int pairs, const std::string& reko) {
    const auto folders = planted_folders("reko-startup");
    if (!folders) return 2;
    const fs::path dir = *folders;
    const fs::path empty = dir / "empty";
    const fs::path loaded = dir / "loaded";

    const std::vector<std::string> minimal = {"/proc/self/exe", "--minimal"};
    const std::vector<std::string> program = {reko, "--route", "home"};
    std::vector<double> minimal_ms, empty_ms, loaded_ms, empty_ratios, loaded_ratios, minimal_cpu, empty_cpu,
        loaded_cpu;
    std::printf("load average before: %s\n", bench::load_average().c_str());
    std::printf("profile: %zu watches; %zu subscriptions, queue entries and likes\n", k_profile_entries,
                k_profile_entries);
    std::printf("%5s %11s %10s %10s %12s %13s %9s %11s %11s\n", "round", "minimal ms", "empty ms", "full ms",
                "empty/min", "full/empty", "min cpu", "empty cpu", "full cpu");
    for (int i = 0; i <= pairs; ++i) {
        // The two profiles take turns going first, so that neither always follows the other.
        const auto a = time_first_frame(minimal, dir);
        std::optional<Start> b, c;
        if (i % 2 == 0) {
            b = time_first_frame(program, empty);
            c = time_first_frame(program, loaded);
        } else {
            c = time_first_frame(program, loaded);
            b = time_first_frame(program, empty);
        }
        if (!a || !b || !c) {
            std::fprintf(stderr, "a run reported no first frame (%s)\n",
                         !a   ? "the minimal window"
                         : !b ? "reko, empty profile"
                              : "reko, full profile");
            return 1;
        }
        if (i == 0) continue;
        minimal_ms.push_back(a->wall_ms);
        empty_ms.push_back(b->wall_ms);
        loaded_ms.push_back(c->wall_ms);
        empty_ratios.push_back(b->wall_ms / a->wall_ms);
        loaded_ratios.push_back(c->wall_ms / b->wall_ms);
        minimal_cpu.push_back(a->cpu_ms);
        empty_cpu.push_back(b->cpu_ms);
        loaded_cpu.push_back(c->cpu_ms);
        std::printf("%5d %11.1f %10.1f %10.1f %12.2f %13.2f %9.1f %11.1f %11.1f\n", i, a->wall_ms, b->wall_ms,
                    c->wall_ms, empty_ratios.back(), loaded_ratios.back(), a->cpu_ms, b->cpu_ms, c->cpu_ms);
        std::fflush(stdout);
    }
    std::printf("median %10.1f %10.1f %10.1f %12.2f %13.2f %9.1f %11.1f %11.1f\n", median(minimal_ms), median(empty_ms),
                median(loaded_ms), median(empty_ratios), median(loaded_ratios), median(minimal_cpu), median(empty_cpu),
                median(loaded_cpu));
    std::printf("ratio of median times: empty profile / minimal window %.2f, full profile / empty profile %.2f\n",
                median(empty_ms) / median(minimal_ms), median(loaded_ms) / median(empty_ms));
    std::printf("load average after: %s\n", bench::load_average().c_str());
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

// The close of `reko --route home` on the empty profile and on the full one, in turns, from the
// close request (what a window manager sends for the close button) to the end of the process. The
// full profile should close as fast as the empty one: what is saved is saved behind the window,
// and nothing is taken apart only to end the process.
int compare_close(int rounds, const std::string& reko) {
    const auto folders = planted_folders("reko-close");
    if (!folders) return 2;
    const fs::path dir = *folders;
    const fs::path empty = dir / "empty";
    const fs::path loaded = dir / "loaded";
    const std::vector<std::string> program = {reko, "--route", "home"};
    std::vector<double> empty_ms, loaded_ms;
    std::printf("load average before: %s\n", bench::load_average().c_str());
    std::printf("profile: %zu watches; %zu subscriptions, queue entries and likes\n", k_profile_entries,
                k_profile_entries);
    std::printf("%5s %10s %10s %12s\n", "round", "empty ms", "full ms", "full/empty");
    for (int i = 1; i <= rounds; ++i) {
        std::optional<Closed> a, b;
        if (i % 2 == 0) {
            a = time_close(program, empty);
            b = time_close(program, loaded);
        } else {
            b = time_close(program, loaded);
            a = time_close(program, empty);
        }
        if (!a || !b || !a->exited_well || !b->exited_well) {
            std::fprintf(stderr, "a run did not close with status 0 (%s)\n",
                         !a || !a->exited_well ? "empty profile" : "full profile");
            return 1;
        }
        empty_ms.push_back(a->wall_ms);
        loaded_ms.push_back(b->wall_ms);
        std::printf("%5d %10.1f %10.1f %12.2f\n", i, a->wall_ms, b->wall_ms, b->wall_ms / a->wall_ms);
        std::fflush(stdout);
    }
    std::printf("median %9.1f %10.1f %12.2f\n", median(empty_ms), median(loaded_ms),
                median(loaded_ms) / median(empty_ms));
    std::printf("longest %8.1f %10.1f\n", *std::max_element(empty_ms.begin(), empty_ms.end()),
                *std::max_element(loaded_ms.begin(), loaded_ms.end()));
    std::printf("load average after: %s\n", bench::load_average().c_str());
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--minimal") return minimal_window();
    // Writes the full profile into a folder of its own, to start the program on by hand.
    if ((args.size() == 2 || args.size() == 3) && args[0] == "--plant") {
        size_t entries = k_profile_entries;
        if (args.size() == 3) std::from_chars(args[2].data(), args[2].data() + args[2].size(), entries);
        return plant_profile(args[1], entries) ? 0 : 1;
    }
    const bool closing = !args.empty() && args[0] == "--close";
    if (closing) args.erase(args.begin());
    int pairs = k_default_pairs;
    if (!args.empty()) std::from_chars(args[0].data(), args[0].data() + args[0].size(), pairs);
#ifdef REKO_BINARY
    std::string reko = REKO_BINARY;
#else
    std::string reko;
#endif
    if (args.size() >= 2) reko = args[1];
    if (reko.empty()) {
        std::fprintf(stderr, "usage: bench_startup [pairs] <path to reko>\n");
        return 2;
    }
    if (closing) return compare_close(std::max(1, pairs), reko);
    return compare(std::max(1, pairs), reko);
}
