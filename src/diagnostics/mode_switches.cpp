/*
 * Reads the command line for the diagnostic mode to run. Each reader skips the program path, scans
 * left to right and takes the first matching argument; choose_diagnostic_mode tries the modes in a
 * fixed order, so the first mode in that order wins, not the first switch on the line. A value
 * comes from the next argument or from after "=", with a default when it is missing.
 */
#include "diagnostics/mode_switches.h"

#include <algorithm>

namespace reko::diagnostics {
namespace {

constexpr std::string_view k_probe_trending = "--probe-trending";
constexpr std::string_view k_live_shots = "--live-shots";
constexpr std::string_view k_probe = "--probe";
// Four names for the engine probe, tried in this order.
constexpr std::string_view k_engine_switches[] = {"--probe-engine", "--probe-play", "--probe-stream", "--probe-gst"};

bool is_switch(std::string_view arg) { return arg.starts_with("--"); }

// The rest after "name=", when `arg` has that form.
std::optional<std::string_view> after_equals(std::string_view arg, std::string_view name) {
    // The size check keeps arg[name.size()] in range, and the '=' check keeps "--probe" from
    // matching "--probe-engine=x".
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
        return arg.substr(name.size() + 1);
    return std::nullopt;
}

// The value of "name value" (not another switch) or "name=value", `fallback` when missing or empty.
std::optional<std::string> flag_value(std::span<const std::string> args, std::string_view name,
                                      std::string_view fallback) {
    // The program path is skipped so it is never read as a switch.
    const auto after_program = args.empty() ? args : args.subspan(1);
    for (std::size_t i = 0; i < after_program.size(); ++i) {
        const std::string& arg = after_program[i];
        if (arg == name) {
            // The next argument is taken only when it is not a switch: "--probe-engine --x" gives
            // the fallback.
            if (i + 1 < after_program.size() && !is_switch(after_program[i + 1])) return after_program[i + 1];
            return std::string(fallback);
        }
        // "--name=" with nothing after it also gives the fallback.
        if (auto rest = after_equals(arg, name)) return std::string(rest->empty() ? fallback : *rest);
    }
    return std::nullopt;
}

// The query that follows the argument at `index`, unless that is missing or another switch.
std::string query_after(std::span<const std::string> args, std::size_t index) {
    // `index` is the last argument already used; the query is the one after it when that is not a
    // switch.
    if (index + 1 < args.size() && !is_switch(args[index + 1])) return args[index + 1];
    return std::string(k_probe_query);
}

std::optional<mode::LiveShots> live_shots_switch(std::span<const std::string> args) {
    const auto after_program = args.empty() ? args : args.subspan(1);
    for (std::size_t i = 0; i < after_program.size(); ++i) {
        const std::string& arg = after_program[i];
        if (arg == k_live_shots) {
            // The folder is whatever follows, even a switch; without one there is no run.
            if (i + 1 >= after_program.size()) return std::nullopt;
            // The query is the argument after the folder: "--live-shots out jazz" gives folder
            // "out" and query "jazz".
            return mode::LiveShots{after_program[i + 1], query_after(after_program, i + 1)};
        }
        if (arg.starts_with("--live-shots="))
            return mode::LiveShots{arg.substr(k_live_shots.size() + 1), query_after(after_program, i)};
    }
    return std::nullopt;
}

std::optional<mode::Probe> probe_switch(std::span<const std::string> args) {
    const auto after_program = args.empty() ? args : args.subspan(1);
    for (std::size_t i = 0; i < after_program.size(); ++i) {
        const std::string& arg = after_program[i];
        // Bare "--probe" takes the next argument as its query, or the default.
        if (arg == k_probe) return mode::Probe{query_after(after_program, i)};
        if (arg.starts_with("--probe=")) {
            const std::string_view rest = std::string_view(arg).substr(k_probe.size() + 1);
            // "--probe=" with nothing after it gives the default query.
            return mode::Probe{std::string(rest.empty() ? k_probe_query : rest)};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> flag_value_video_id(std::span<const std::string> args, std::string_view name) {
    return flag_value(args, name, k_demo_video_id);
}

std::optional<std::string> flag_value_query(std::span<const std::string> args, std::string_view name) {
    return flag_value(args, name, k_ytdlp_probe_query);
}

std::optional<DiagnosticMode> choose_diagnostic_mode(std::span<const std::string> args) {
    // Compared with each whole argument, so "--probe-trending=x" does not select this mode.
    if (std::find(args.begin(), args.end(), k_probe_trending) != args.end()) return mode::ProbeTrending{};
    for (std::string_view name : k_engine_switches) {
        if (auto id = flag_value_video_id(args, name)) return mode::ProbeEngine{std::move(*id)};
    }
    if (auto shots = live_shots_switch(args)) return std::move(*shots);
    if (auto query = flag_value_query(args, "--probe-ytdlp")) return mode::ProbeYtDlp{std::move(*query)};
    if (auto query = flag_value_query(args, "--probe-avatars")) return mode::ProbeAvatars{std::move(*query)};
    if (auto probe = probe_switch(args)) return std::move(*probe);
    if (auto config = parse_bench_scroll_args(args)) return mode::BenchScroll{*config};
    return std::nullopt;
}

}  // namespace reko::diagnostics
