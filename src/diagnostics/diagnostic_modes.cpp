#include "diagnostics/diagnostic_modes.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "fetch/fetch_worker.h"
#include "diagnostics/backend_probes.h"
#include "diagnostics/engine_probe.h"
#include "diagnostics/live_shots.h"
#include "platform/base/overloaded.h"

namespace reko::diagnostics {

DiagnosticSources DiagnosticSources::from_env() {
    // The same hosts and video-site client the fetch worker of a live window uses.
    FetchWorkerSetup worker = FetchWorkerSetup::standard();
    DiagnosticSources sources;
    sources.hosts = std::move(worker.hosts);
    sources.live_backend = std::move(worker.build_site_backend);
    sources.invidious_budget = worker.invidious_budget;
    return sources;
}

namespace {

// A descriptor closed before the program started: whatever is opened next would take its number
// and receive the report.
bool is_closed(std::FILE* stream) {
    const int fd = fileno(stream);
    return fd >= 0 && fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// From the start of a mode on, a reader that closes the pipe makes the next write fail like any
// other (EPIPE) instead of ending the program by signal without a word. It stays so to the end
// of the run: the standard streams are flushed once more when the program exits.
void make_broken_pipes_write_errors() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

int run_mode(const DiagnosticMode& mode, const DiagnosticSources& sources, const ModeOutput& io) {
    return std::visit(
        mavo::Overloaded{
            [&](const mode::ProbeTrending&) { return probe_trending(sources, io); },
            [&](const mode::ProbeEngine& engine) { return probe_engine(sources, io, engine.video_id); },
            [&](const mode::LiveShots& shots) { return live_shots(sources, io, shots.folder, shots.query); },
            [&](const mode::ProbeYtDlp& probe) { return probe_ytdlp(sources, io, probe.query); },
            [&](const mode::ProbeAvatars& probe) { return probe_avatars(sources, io, probe.query); },
            [&](const mode::Probe& probe) { return probe_live(sources, io, probe.query); },
            [&](const mode::BenchScroll& bench) { return run_bench_scroll(bench.config, io.out, io.err); },
        },
        mode);
}

}  // namespace

int run_diagnostic_mode(const DiagnosticMode& mode, const DiagnosticSources& sources, const ModeOutput& io) {
    if (is_closed(io.out)) return fail_with_text(io, "could not write to standard output: it is closed");
    if (is_closed(io.err)) return k_status_failed;
    make_broken_pipes_write_errors();
    // A report that did not arrive is a failed run, however far the mode got.
    try {
        const int status = run_mode(mode, sources, io);
        flush_checked(io.out, "standard output");
        flush_checked(io.err, "standard error");
        return status;
    } catch (const ReportNotWritten& failure) {
        return fail_with_text(io, failure.what());
    } catch (const std::system_error& failure) {
        // The benchmark's report is printed by the formatting library, which throws on a short write.
        return fail_with_text(io, fmt::format("could not write the report: {}", failure.code().message()));
    }
}

}  // namespace reko::diagnostics
