// Which mode a command line names and with what value: the order the switches are tried in, and
// every value form of each switch.

#include <gtest/gtest.h>

#include "diagnostics/mode_switches.h"

namespace reko::diagnostics {
namespace {

using Args = std::vector<std::string>;

// Builds the ScrollBenchConfig a --bench-scroll row should produce; watch and loaded default to
// false, as for a bare switch, and the rows pass 90 frames where no usable count follows the
// switch.
ScrollBenchConfig bench(uint64_t frames, bool watch = false, bool loaded = false) {
    ScrollBenchConfig config;
    config.frames = frames;
    config.watch = watch;
    config.loaded = loaded;
    return config;
}

// One row of the dispatch table: args go after a fixed program path, and expected is nullopt when
// the line names no diagnostic mode, which means the window opens instead.
struct Case {
    const char* name;
    Args args;  // after the program path
    std::optional<DiagnosticMode> expected;
};

// Switches are tried in a fixed order, whatever their order on the line: trending, engine (and its
// aliases), live shots, yt-dlp, avatars, live probe, benchmark. For example {"--probe", "x",
// "--probe-trending"} yields ProbeTrending even though --probe comes first.
TEST(DiagnosticModeDispatch, FirstSwitchInOrderDecidesWithItsValue) {
    // The default values as strings, so they compare equal with the modes expected when a switch
    // gets no value; the live probe and the yt-dlp and avatar probes have separate default
    // queries.
    const std::string demo(k_demo_video_id);
    const std::string probe_query(k_probe_query);
    const std::string ytdlp_query(k_ytdlp_probe_query);
    // The value rules these rows pin down: a value comes either as the next argument or after "=",
    // and an empty rest after "=" or a following "--" argument means the default. --live-shots is
    // the exception, taking even a switch as its folder while refusing one as its query. A
    // benchmark count that is not a number falls back to 90, while 0 is kept.
    const std::vector<Case> cases = {
        {"nothing named opens the window", {"--route", "home"}, std::nullopt},
        {"no arguments at all", {}, std::nullopt},
        // Order of dispatch, whatever the order on the line.
        {"trending beats the live probe after it", {"--probe-trending", "--probe"}, mode::ProbeTrending{}},
        {"trending beats the live probe before it", {"--probe", "x", "--probe-trending"}, mode::ProbeTrending{}},
        {"engine beats live shots", {"--live-shots", "out", "--probe-engine"}, mode::ProbeEngine{demo}},
        {"live shots beat the yt-dlp probe",
         {"--probe-ytdlp", "q", "--live-shots", "out"},
         mode::LiveShots{"out", probe_query}},
        {"yt-dlp beats avatars", {"--probe-avatars", "--probe-ytdlp"}, mode::ProbeYtDlp{ytdlp_query}},
        {"avatars beat the live probe", {"--probe", "--probe-avatars"}, mode::ProbeAvatars{ytdlp_query}},
        {"the live probe beats the benchmark", {"--bench-scroll", "--probe"}, mode::Probe{probe_query}},
        {"first engine alias in the fixed order wins",
         {"--probe-gst", "g", "--probe-play", "p"},
         mode::ProbeEngine{"p"}},
        // Video id forms.
        {"engine switch last takes the demo id", {"--probe-engine"}, mode::ProbeEngine{demo}},
        {"engine switch before a switch takes the demo id",
         {"--probe-engine", "--live-shots"},
         mode::ProbeEngine{demo}},
        {"engine switch with an empty rest takes the demo id", {"--probe-engine="}, mode::ProbeEngine{demo}},
        {"engine alias with a value after =", {"--probe-play=abc"}, mode::ProbeEngine{"abc"}},
        {"engine alias with a value after it", {"--probe-stream", "xyz"}, mode::ProbeEngine{"xyz"}},
        {"a longer switch is not the engine switch", {"--probe-engines", "x"}, std::nullopt},
        // Live shots forms.
        {"live shots last is no run", {"--live-shots"}, std::nullopt},
        {"live shots last goes on to later switches", {"--probe-ytdlp", "q", "--live-shots"}, mode::ProbeYtDlp{"q"}},
        {"live shots take a switch as the folder",
         {"--live-shots", "--probe"},
         mode::LiveShots{"--probe", probe_query}},
        {"live shots with folder and query", {"--live-shots", "out", "cats"}, mode::LiveShots{"out", "cats"}},
        {"live shots query is never a switch",
         {"--live-shots", "out", "--narrow"},
         mode::LiveShots{"out", probe_query}},
        {"live shots = form with a query", {"--live-shots=shots", "dogs"}, mode::LiveShots{"shots", "dogs"}},
        {"live shots = with an empty folder", {"--live-shots="}, mode::LiveShots{"", probe_query}},
        // Query forms of the yt-dlp and avatar probes.
        {"yt-dlp probe alone", {"--probe-ytdlp"}, mode::ProbeYtDlp{ytdlp_query}},
        {"yt-dlp probe with a query", {"--probe-ytdlp", "lofi"}, mode::ProbeYtDlp{"lofi"}},
        {"yt-dlp probe with an empty rest", {"--probe-ytdlp="}, mode::ProbeYtDlp{ytdlp_query}},
        {"avatar probe with a query after =", {"--probe-avatars=cats"}, mode::ProbeAvatars{"cats"}},
        // Live probe forms.
        {"live probe alone", {"--probe"}, mode::Probe{probe_query}},
        {"live probe with an empty rest", {"--probe="}, mode::Probe{probe_query}},
        {"live probe with a query", {"--probe", "cats"}, mode::Probe{"cats"}},
        {"live probe with a query after =", {"--probe=dogs"}, mode::Probe{"dogs"}},
        {"live probe before a switch", {"--probe", "--narrow"}, mode::Probe{probe_query}},
        // The benchmark.
        {"benchmark alone", {"--bench-scroll"}, mode::BenchScroll{bench(90)}},
        {"benchmark with a count", {"--bench-scroll", "12"}, mode::BenchScroll{bench(12)}},
        {"benchmark with zero frames", {"--bench-scroll", "0"}, mode::BenchScroll{bench(0)}},
        {"benchmark with a word", {"--bench-scroll", "abc"}, mode::BenchScroll{bench(90)}},
        {"benchmark with an empty rest", {"--bench-scroll="}, mode::BenchScroll{bench(90)}},
        {"benchmark = count", {"--bench-scroll=7"}, mode::BenchScroll{bench(7)}},
        {"benchmark of the loaded watch page",
         {"--loaded", "--bench-scroll", "5", "--watch"},
         mode::BenchScroll{bench(5, true, true)}},
    };
    // Each row gets "reko" in front because choose_diagnostic_mode treats the first argument as
    // the program path; without it the first switch of every row would be skipped.
    for (const Case& c : cases) {
        Args args = {"reko"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The comparison is on optional<DiagnosticMode>, so a row expecting nullopt fails if any
        // mode is chosen; the row's name tells which one failed.
        EXPECT_EQ(choose_diagnostic_mode(args), c.expected) << c.name;
    }
}

// No program path is added here. "--probe" in slot zero is skipped, yet "--probe-trending" in slot
// zero still counts, because trending is looked for in every argument. An empty list yields
// nullopt.
TEST(DiagnosticModeDispatch, ProgramPathIsNeverASwitchButTrendingIsSeenAnywhere) {
    EXPECT_EQ(choose_diagnostic_mode(Args{"--probe", "x"}), std::nullopt);
    EXPECT_EQ(choose_diagnostic_mode(Args{"--probe-trending"}), DiagnosticMode(mode::ProbeTrending{}));
    EXPECT_EQ(choose_diagnostic_mode(Args{}), std::nullopt);
}

}  // namespace
}  // namespace reko::diagnostics
