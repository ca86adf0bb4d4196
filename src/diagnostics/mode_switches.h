#pragma once
// Which diagnostic mode the command line names, with its value. The modes are tried in a fixed
// order and the first one named wins, wherever the switches stand on the line; none named means
// the window opens.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "diagnostics/bench_scroll.h"

namespace reko::diagnostics {

// The demo video of the engine probe and of the watch still.
inline constexpr std::string_view k_demo_video_id = "aqz-KE-bpKQ";
inline constexpr std::string_view k_probe_query = "jazz piano lessons";
inline constexpr std::string_view k_ytdlp_probe_query = "creative commons short film";

namespace mode {
struct ProbeTrending {
    bool operator==(const ProbeTrending&) const = default;
};
struct ProbeEngine {
    std::string video_id;
    bool operator==(const ProbeEngine&) const = default;
};
struct LiveShots {
    std::string folder;
    std::string query;
    bool operator==(const LiveShots&) const = default;
};
struct ProbeYtDlp {
    std::string query;
    bool operator==(const ProbeYtDlp&) const = default;
};
struct ProbeAvatars {
    std::string query;
    bool operator==(const ProbeAvatars&) const = default;
};
struct Probe {
    std::string query;
    bool operator==(const Probe&) const = default;
};
struct BenchScroll {
    ScrollBenchConfig config;
    bool operator==(const BenchScroll&) const = default;
};
}  // namespace mode

using DiagnosticMode = std::variant<mode::ProbeTrending, mode::ProbeEngine, mode::LiveShots, mode::ProbeYtDlp,
                                    mode::ProbeAvatars, mode::Probe, mode::BenchScroll>;

// `args` is the whole command line, the program path first.
std::optional<DiagnosticMode> choose_diagnostic_mode(std::span<const std::string> args);

// "--name value" or "--name=value"; the default video id when the value is missing, empty or
// another switch. Nothing when the switch is not given.
std::optional<std::string> flag_value_video_id(std::span<const std::string> args, std::string_view name);
// The same with the default query "creative commons short film".
std::optional<std::string> flag_value_query(std::span<const std::string> args, std::string_view name);

}  // namespace reko::diagnostics
