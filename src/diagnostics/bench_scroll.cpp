/*
 * Builds a padded sample catalogue and drives the application without a window, first through an
 * untimed setup frame and then through a fixed number of wheel-scroll frames, timing sync, layout
 * compute, apply and draw separately for each frame. run_bench_scroll calls bench_scroll_pass
 * twice with the same configuration. The first pass uses force, so every frame drops the layout
 * caches and solves again. The second pass skips the solve, recording 0, whenever the application
 * reports nothing to measure. format_bench_report adds the four per-stage lists into per-frame
 * totals and prints their median, average and maximum. parse_bench_scroll_args decides whether the
 * mode runs at all.
 */
#include "diagnostics/bench_scroll.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "app/reko_app.h"
#include "platform/base/text.h"
#include "platform/doc/document.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/draw/text_renderer.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/widget/presence.h"
#include "platform/ui/widget/state.h"
#include "sample/catalogue.h"

namespace reko::diagnostics {

namespace {

constexpr std::string_view k_switch = "--bench-scroll";
// Every timed frame of both passes sends this same vertical wheel delta, so the two passes scroll
// identically and their numbers compare.
constexpr float k_wheel_lines = -3.0f;

using SteadyClock = std::chrono::steady_clock;

// The steady clock is immune to wall-clock adjustments; the elapsed time is truncated to whole
// microseconds.
Micros micros_since(SteadyClock::time_point start) {
    const auto elapsed = SteadyClock::now() - start;
    return Micros(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

// Anything but a complete unsigned decimal falls back to the default of 90: "abc", "12x", "-5",
// "", or a value too large for 64 bits all give 90. "0" is accepted and yields a run with no timed
// frames.
std::uint64_t parse_frames(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return k_default_scroll_frames;
    return value;
}

// Only exact matches count, so "--watch=1" does not enable the watch page; the program path is
// searched as well.
bool has_argument(std::span<const std::string> args, std::string_view wanted) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) { return arg == wanted; });
}

double millis(Micros micros) { return double(micros) / 1000.0; }

// Appends copies of the original videos in rotation until there are k_home_cards, suffixing each
// id with the loop index: from ids a, b, c it adds a_0, b_1, c_2, a_3, and so on. The snapshot
// keeps the rotation over the originals only while the list grows. An empty catalogue adds
// nothing, because n is 0, and one already at 80 cards is left as it is.
void pad_home(Catalogue& catalogue) {
    const std::vector<Video> samples = catalogue.videos;
    const std::size_t n = samples.size();
    for (std::size_t k = 0; catalogue.videos.size() < k_home_cards && n > 0; ++k) {
        Video copy = samples[k % n];
        copy.id = fmt::format("{}_{}", copy.id, k);
        catalogue.videos.push_back(std::move(copy));
    }
    catalogue.route = Route::home();
}

// Picks the first video with comments, else the first video, and repeats its comments in rotation
// up to k_watch_comments. A video without comments stays without them, because m is 0. With no
// videos at all the route is watch(""), and bench_scroll_pass then skips the demo clip.
void pad_watch(Catalogue& catalogue) {
    auto picked = std::find_if(catalogue.videos.begin(), catalogue.videos.end(),
                               [](const Video& video) { return !video.comments.empty(); });
    if (picked == catalogue.videos.end()) picked = catalogue.videos.begin();
    if (picked == catalogue.videos.end()) {
        catalogue.route = Route::watch("");
        return;
    }
    const std::vector<Comment> originals = picked->comments;
    const std::size_t m = originals.size();
    for (std::size_t k = 0; picked->comments.size() < k_watch_comments && m > 0; ++k)
        picked->comments.push_back(originals[k % m]);
    catalogue.route = Route::watch(picked->id);
}

// Per-frame totals over the frames every list has.
std::vector<Micros> frame_totals(std::span<const Micros> sync, std::span<const Micros> compute,
                                 std::span<const Micros> apply, std::span<const Micros> draw) {
    // Frames missing from any list are dropped; bench_scroll_pass pushes to all four lists every
    // frame, so there they are equal.
    const std::size_t n = std::min({sync.size(), compute.size(), apply.size(), draw.size()});
    std::vector<Micros> totals(n);
    for (std::size_t i = 0; i < n; ++i) totals[i] = sync[i] + compute[i] + apply[i] + draw[i];
    return totals;
}

}  // namespace

// Recurses down to the leaves and marks each one dirty. A node with no child list or an empty one
// counts as a leaf. The children are copied first, so the loop does not iterate the tree's own
// list while marking changes the tree below it.
void drop_layout_caches(mavo_ui::layout::LayoutTree& tree, mavo_ui::layout::NodeId node) {
    const auto children = tree.children(node);
    if (!children || children->empty()) {
        // A changed leaf drops its own answers and every ancestor's.
        (void)tree.mark_dirty(node);
        return;
    }
    const std::vector<mavo_ui::layout::NodeId> below(children->begin(), children->end());
    for (const auto child : below) drop_layout_caches(tree, child);
}

// args[0] is the program path and is skipped. The first occurrence of the switch wins.
// "--bench-scroll N" parses the next argument, falling back to 90 if it is no number.
// "--bench-scroll=" gives 90, and "--bench-scrollX" is ignored. Width and height always keep their
// defaults.
std::optional<ScrollBenchConfig> parse_bench_scroll_args(std::span<const std::string> args) {
    if (args.empty()) return std::nullopt;
    const auto after_program = args.subspan(1);
    for (std::size_t i = 0; i < after_program.size(); ++i) {
        const std::string& arg = after_program[i];
        std::optional<std::uint64_t> frames;
        if (arg == k_switch)
            frames = i + 1 < after_program.size() ? parse_frames(after_program[i + 1]) : k_default_scroll_frames;
        else if (arg.size() > k_switch.size() && arg.starts_with(k_switch) && arg[k_switch.size()] == '=')
            frames = parse_frames(std::string_view(arg).substr(k_switch.size() + 1));
        // No frame count means this argument was not the switch.
        if (!frames) continue;
        ScrollBenchConfig config;
        config.frames = *frames;
        config.watch = has_argument(args, "--watch");
        config.loaded = has_argument(args, "--loaded");
        return config;
    }
    return std::nullopt;
}

Catalogue scroll_bench_catalogue(bool watch) {
    Catalogue catalogue = sample::catalogue();
    if (watch)
        pad_watch(catalogue);
    else
        pad_home(catalogue);
    return catalogue;
}

std::string scroll_bench_label(const ScrollBenchConfig& config) {
    if (config.watch)
        return fmt::format("watch page (player + 60 comments){}", config.loaded ? " [loaded+paused player]" : "");
    return fmt::format("{} Home cards", k_home_cards);
}

mavo::Result<ScrollBenchTimings> bench_scroll_pass(const ScrollBenchConfig& config, bool force) {
    const mavo_ui::theme::Theme theme = mavo_ui::theme::Theme::dark();
    const auto presence = mavo_ui::widget::PresenceCtx::empty();
    // Nothing in the benchmark performs an operation; the context only mirrors a real frame's.
    [[maybe_unused]] const auto permissions = mavo_ui::widget::PermissionContext::permissive();
    mavo_ui::TextRenderer text;
    mavo::doc::Document document;

    Catalogue catalogue = scroll_bench_catalogue(config.watch);
    // The video id is read before the catalogue is moved into the app; it stays empty on the Home
    // page.
    const std::string picked = catalogue.route.kind == Route::Kind::Watch ? catalogue.route.arg : std::string();
    RekoApp app = RekoApp::create().with_viewport(config.width, config.height).with_state(std::move(catalogue));
    // A loaded player applies only on the watch page of an actual video.
    if (config.watch && config.loaded && !picked.empty()) app = std::move(app).watch_demo_clip(picked);
    mavo_ui::widget::State state(float(config.width), float(config.height));

    const auto sync_ctx = [] { return mavo_ui::widget::SyncCtx{mavo_ui::widget::Clock::now()}; };
    const auto draw_frame = [&] {
        mavo_ui::Scene scene;
        app.draw_with_presence(scene, mavo_ui::Affine::identity(), text, theme, presence);
        app.mark_drawn();
    };

    // Setup is untimed: sync, build, one solve and apply, up to three extra solves while lines
    // still need measuring, then one draw. Any failed solve ends the pass with that error.
    app.sync(document, sync_ctx());
    state.build(app, theme, text);
    if (auto solved = state.compute(); !solved) return mavo::err(solved.error());
    state.apply(app);
    // Long lists learn the heights of the lines they built as they place them; the window's next
    // frame solves once more with those, and so does this setup before any scroll is timed.
    for (int settle = 0; settle < 3 && app.layout_needs_measure(); ++settle) {
        if (auto solved = state.compute(); !solved) return mavo::err(solved.error());
        state.apply(app);
    }
    draw_frame();

    ScrollBenchTimings timings;
    // Each pass builds its own app, state, renderer and document, so the baseline leaves no warm
    // caches for the fast pass.
    for (std::uint64_t frame = 0; frame < config.frames; ++frame) {
        auto start = SteadyClock::now();
        app.sync(document, sync_ctx());
        timings.sync.push_back(micros_since(start));

        // Delivering the wheel event is not timed; only its effect on the next stages is.
        mavo_ui::widget::EventCtx event_ctx;
        event_ctx.document = &document;
        event_ctx.scale_factor = 1.0;
        state.handle_event(app, mavo_ui::widget::Wheel{0.0f, k_wheel_lines}, mavo_ui::widget::Modifiers{}, event_ctx);

        const bool needs_measure = app.layout_needs_measure();
        // One frame without measuring is enough to set this; only the fast pass's value is
        // printed.
        if (!needs_measure) timings.fast_path_available = true;
        if (force || needs_measure) {
            // The engine would answer an unchanged tree from its caches; the baseline solves it.
            if (force) drop_layout_caches(state.tree(), *state.root_node());
            start = SteadyClock::now();
            if (auto solved = state.compute(); !solved) return mavo::err(solved.error());
            timings.compute.push_back(micros_since(start));
        } else {
            // A zero entry keeps the four lists the same length, so frame_totals lines the frames
            // up.
            timings.compute.push_back(0);
        }

        start = SteadyClock::now();
        state.apply(app);
        timings.apply.push_back(micros_since(start));

        start = SteadyClock::now();
        draw_frame();
        timings.draw.push_back(micros_since(start));
    }
    return timings;
}

// Works on a copy so the caller's order is kept. For {5, 1, 9, 3} the middle index is 2, giving 5,
// the upper of the two middle values.
Micros median_micros(std::span<const Micros> list) {
    if (list.empty()) return 0;
    std::vector<Micros> sorted(list.begin(), list.end());
    const auto middle = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

Micros max_micros(std::span<const Micros> list) {
    return list.empty() ? 0 : *std::max_element(list.begin(), list.end());
}

std::string format_bench_report(std::string_view label, std::span<const Micros> sync, std::span<const Micros> compute,
                                std::span<const Micros> apply, std::span<const Micros> draw) {
    const std::vector<Micros> totals = frame_totals(sync, compute, apply, draw);
    Micros sum = 0;
    for (Micros total : totals) sum += total;
    // Integer division, so the average is truncated to whole microseconds.
    const Micros average = totals.empty() ? 0 : sum / totals.size();

    std::string report = fmt::format("  {:<20} frame(total)  median {:>5.2f}ms  avg {:>5.2f}ms  max {:>5.2f}ms\n",
                                     label, millis(median_micros(totals)), millis(average), millis(max_micros(totals)));
    report += fmt::format(
        "  {:<20}   sync med/max {:>5.2f}/{:>6.2f} | compute med/max {:>5.2f}/{:>6.2f} | apply med/max "
        "{:>5.2f}/{:>6.2f} | "
        "draw med/max {:>5.2f}/{:>6.2f} ms\n",
        label, millis(median_micros(sync)), millis(max_micros(sync)), millis(median_micros(compute)),
        millis(max_micros(compute)), millis(median_micros(apply)), millis(max_micros(apply)),
        millis(median_micros(draw)), millis(max_micros(draw)));
    return report;
}

void print_bench_report(std::string_view label, std::span<const Micros> sync, std::span<const Micros> compute,
                        std::span<const Micros> apply, std::span<const Micros> draw) {
    std::fputs(format_bench_report(label, sync, compute, apply, draw).c_str(), stdout);
}

// The baseline runs first, and its failure stops the mode before the fast pass. The status is 0
// even when no frame took the fast path; that case only prints "NO".
int run_bench_scroll(const ScrollBenchConfig& config, std::FILE* out, std::FILE* err) {
    // The mode ends the way a failed program run does: the error's quoted form, status 1.
    const auto failed = [err](const std::string& error) {
        fmt::print(err, "Error: {}\n", mavo::text::debug_quote(error));
        return 1;
    };
    const auto report = [out](std::string_view label, const ScrollBenchTimings& pass) {
        std::fputs(format_bench_report(label, pass.sync, pass.compute, pass.apply, pass.draw).c_str(), out);
    };

    const std::string label = scroll_bench_label(config);
    fmt::print(out, "reko scroll bench: {}, {}x{}, {} scroll frames\n\n", label, config.width, config.height,
               config.frames);

    auto baseline = bench_scroll_pass(config, true);
    if (!baseline) return failed(baseline.error());
    report("BASELINE (re-solve)", *baseline);

    auto fast = bench_scroll_pass(config, false);
    if (!fast) return failed(fast.error());
    report("FAST (reposition)", *fast);

    fmt::print(out, "\n  scroll frames took the reposition-only fast path: {}\n",
               fast->fast_path_available ? "yes (compute_layout skipped)" : "NO — investigate");
    // These totals include sync time, unlike the compute-only question answered above.
    const std::vector<Micros> totals = frame_totals(fast->sync, fast->compute, fast->apply, fast->draw);
    fmt::print(out, "  FAST-path median frame (incl. sync): {:.2f}ms  (sync med {:.2f}ms)\n",
               millis(median_micros(totals)), millis(median_micros(fast->sync)));
    std::fflush(out);
    return 0;
}

}  // namespace reko::diagnostics
