/*
 * Keeps one mode's deadline, fixed at construction on the steady clock, and reports the time left,
 * rounded up. bound wraps a command runner so that each program's timeout is cut to that
 * remainder. Once none is left, the program is not started and an error naming the limit in whole
 * seconds comes back instead.
 */
#include "diagnostics/run_limit.h"

#include <algorithm>

#include <fmt/format.h>

namespace reko::diagnostics {

RunLimit::RunLimit(milliseconds limit) : end_(Clock::now() + limit), limit_(limit) {}

milliseconds RunLimit::left() const {
    const auto now = Clock::now();
    if (now >= end_) return milliseconds(0);
    // Rounded up so that 0.3 ms left reads as 1 ms, and a runner is not refused while any time
    // remains.
    return std::chrono::ceil<milliseconds>(end_ - now);
}

milliseconds RunLimit::cut(milliseconds wait) const { return std::min(wait, left()); }

CommandRunner RunLimit::bound(CommandRunner inner) const {
    if (!inner) inner = bounded_command::run;
    return [limit = *this, inner = std::move(inner)](
               std::string_view program, const std::vector<std::string>& args,
               const bounded_command::Limits& limits) -> mavo::Result<bounded_command::Output> {
        const milliseconds left = limit.left();
        if (left.count() <= 0) {
            return mavo::err(fmt::format("not started: the run's time limit of {} s has passed",
                                         std::chrono::duration_cast<std::chrono::seconds>(limit.limit()).count()));
        }
        bounded_command::Limits cut = limits;
        cut.timeout = std::min(limits.timeout, left);
        return inner(program, args, cut);
    };
}

int RunLimit::fail(const ModeOutput& io, std::string_view mode, std::string_view step) const {
    return fail_with_text(io, fmt::format("{}: the run's time limit of {} s has passed before {}", mode,
                                          std::chrono::duration_cast<std::chrono::seconds>(limit_).count(), step));
}

}  // namespace reko::diagnostics
