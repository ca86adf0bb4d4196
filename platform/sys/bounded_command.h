#pragma once
// Runs an outside program and waits for it, with limits on how long it may take and how much
// it may print. The program is started directly (never through a shell) and reads nothing. A
// keeper process of ours stands between: it reaps everything the program starts, even what
// leaves the program's process group or session, and when the program ends, a limit is reached
// or this process dies (kill -9 too), it ends all of it. Nothing the program started outlives
// the run.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace bounded_command {

struct Limits {
    std::chrono::milliseconds timeout{0};
    // Applies to standard output and standard error each.
    std::size_t max_output_bytes = 0;
};

struct Output {
    // The limits the run was held to.
    Limits limits;
    // Set when the program exited by itself; otherwise `signal` says what ended it.
    std::optional<int> exit_code;
    int signal = 0;
    // What was captured, at most the output limit of each stream.
    std::string stdout_bytes;
    std::string stderr_bytes;
    bool timed_out = false;
    bool over_limit = false;

    // The program ran to its own end: not killed for a limit, not ended by a signal.
    bool completed() const { return exit_code.has_value() && !timed_out && !over_limit; }
    bool success() const { return completed() && *exit_code == 0; }
    // A sentence for a run that did not complete, such as "timed out after 3 s".
    std::string failure_text() const;
};

// Fails only when the program could not be started (not found, not executable, bad argument);
// everything that happens once it runs is reported in the Output.
mavo::Result<Output> run(std::string_view program, const std::vector<std::string>& args, const Limits& limits);

// The keeper's executable, which a program that runs helpers needs beside it.
inline constexpr std::string_view k_keeper_name = "reko-keeper";

// The keeper the build put in its build tree; empty when the build named none.
std::filesystem::path built_keeper();

// The keeper a run started by `executable` (an absolute path) uses: the one beside it, else
// `built`. Fails, naming the keeper, when neither can run.
mavo::Result<std::string> keeper_for(const std::filesystem::path& executable,
                                     const std::filesystem::path& built = built_keeper());

// The keeper the runs of this process use, or why there is none.
mavo::Result<std::string> keeper();

}  // namespace bounded_command
