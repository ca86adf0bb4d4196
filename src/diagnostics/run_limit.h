#pragma once
// The time a diagnostic mode may take in all. Every mode asks slow outside services one after
// the other; without a bound on the whole, a run with several slow answers could sit for many
// minutes. Each yt-dlp run is cut to the time that is left, each wait for images too, and a step
// not begun in time is not begun at all: the mode then ends with an error that says so.

#include <chrono>
#include <string>
#include <string_view>

#include "backend/ytdlp.h"
#include "diagnostics/probe_text.h"

namespace reko::diagnostics {

using std::chrono::milliseconds;

// The whole-run limits of the modes that reach outside services.
inline constexpr milliseconds k_trending_run_limit = std::chrono::minutes(2);
inline constexpr milliseconds k_engine_run_limit = std::chrono::minutes(2);
inline constexpr milliseconds k_live_shots_run_limit = std::chrono::minutes(5);
inline constexpr milliseconds k_ytdlp_run_limit = std::chrono::minutes(3);
inline constexpr milliseconds k_avatars_run_limit = std::chrono::minutes(4);
inline constexpr milliseconds k_probe_run_limit = std::chrono::minutes(2);

class RunLimit {
public:
    using Clock = std::chrono::steady_clock;

    // Starts counting now.
    explicit RunLimit(milliseconds limit);

    bool passed() const { return Clock::now() >= end_; }
    // What is left, never below zero.
    milliseconds left() const;
    // `wait`, or what is left when that is less.
    milliseconds cut(milliseconds wait) const;
    milliseconds limit() const { return limit_; }

    // Runs programs through `inner` (the real one when empty) with each run's time limit cut to
    // what is left; once nothing is left, no program starts.
    CommandRunner bound(CommandRunner inner) const;

    // Ends the mode: "{mode}: the run's time limit of {} s has passed before {step}"; status 1.
    int fail(const ModeOutput& io, std::string_view mode, std::string_view step) const;

private:
    Clock::time_point end_;
    milliseconds limit_;
};

}  // namespace reko::diagnostics
