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
//   xvfb-run -s "-screen 0 1920x1080x24" build/bench/startup/bench_startup [rounds] [path to reko]
//   build/bench/startup/bench_startup --plant DIR [N]   writes the full profile's XDG folders into DIR
//                                                     (N entries of each kind, 10,000 unless given)

#include <signal.h>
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

// Starts the command on the profile, reads its standard error until the first-frame line and
// answers the milliseconds from the start to the time that line names, and the CPU time spent by
// then. The process is then ended.
std::optional<Start> time_first_frame(const std::vector<std::string>& command, const fs::path& profile) {
    use_profile(profile);
    int err[2];
    if (pipe(err) != 0) return std::nullopt;
    const int64_t started = steady_us();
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
    std::optional<Start> elapsed;
    std::string seen;
    char buffer[4096];
    for (ssize_t n; !elapsed && (n = read(err[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, size_t(n));
        for (size_t end; !elapsed && (end = seen.find('\n')) != std::string::npos; seen.erase(0, end + 1)) {
            const std::string_view line(seen.data(), end);
            const size_t at = line.find(k_clock_field);
            if (line.find(k_marker) == std::string_view::npos || at == std::string_view::npos) continue;
            int64_t presented = 0;
            const char* first = line.data() + at + k_clock_field.size();
            std::from_chars(first, line.data() + line.size(), presented);
            elapsed = Start{double(presented - started) / 1000.0, cpu_ms_of(pid)};
        }
    }
    end_child(pid);
    close(err[0]);
    return elapsed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int compare(int pairs, const std::string& reko) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_startup needs an X display: run it under xvfb-run\n");
        return 2;
    }
    // The program's files live in throwaway folders, kept from one start to the next as a user's are.
    const auto folders = bench::use_throwaway_folders("reko-startup");
    if (!folders) return 2;
    const fs::path dir = *folders;
    const fs::path empty = dir / "empty";
    const fs::path loaded = dir / "loaded";
    if (!plant_profile(loaded, k_profile_entries)) {
        std::fprintf(stderr, "could not write the profile of %zu entries\n", k_profile_entries);
        return 2;
    }
    // The program reports its first frame at the debug level.
    setenv("MAVO_LOG", "debug", 1);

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
    return compare(std::max(1, pairs), reko);
}
