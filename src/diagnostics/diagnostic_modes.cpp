#include "diagnostics/diagnostic_modes.h"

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

int run_diagnostic_mode(const DiagnosticMode& mode, const DiagnosticSources& sources, const ModeOutput& io) {
    const int status = std::visit(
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
    std::fflush(io.out);
    return status;
}

}  // namespace reko::diagnostics
