#pragma once
// Where the diagnostic modes get their backends, engine and images from: the real services by
// default, loopback fakes in tests.

#include <chrono>
#include <functional>
#include <optional>

#include "backend/service_hosts.h"
#include "backend/site_backend.h"
#include "backend/invidious.h"
#include "backend/ytdlp.h"
#include "diagnostics/run_limit.h"
#include "platform/media/engine.h"

namespace reko::diagnostics {

struct DiagnosticSources {
    ServiceHosts hosts;
    // Runs yt-dlp; empty runs the program found on PATH.
    CommandRunner ytdlp_runner;
    // The metadata-only video-site backend.
    SiteBackendFactory live_backend;
    // The engine the media probe plays through; empty gives the real decoder.
    std::function<media::engine::MediaEngine()> media_engine;
    // How long the media probe plays, whatever the stream does, on the probe's clock (empty reads
    // the steady clock; a test moves its own on once it has seen what it waits for).
    std::chrono::milliseconds engine_run{std::chrono::seconds(20)};
    std::function<std::chrono::steady_clock::time_point()> clock;
    backend::proxy::Budget invidious_budget;
    // How long a whole mode may take; empty gives each mode its own limit (run_limit.h).
    std::optional<std::chrono::milliseconds> run_limit;

    // The services of the environment (MAVO_REKO_* addresses) and the video-site client of the
    // live window.
    static DiagnosticSources from_env();

    BackendResult<YtDlpBackend> detect_ytdlp() const { return YtDlpBackend::detect(hosts, ytdlp_runner); }
    // yt-dlp whose every run is cut to what is left of `limit`.
    BackendResult<YtDlpBackend> detect_ytdlp(const RunLimit& limit) const {
        return YtDlpBackend::detect(hosts, limit.bound(ytdlp_runner));
    }
    // The limit of a mode whose own is `mode_limit`, counting from now.
    RunLimit start_run(std::chrono::milliseconds mode_limit) const { return RunLimit(run_limit.value_or(mode_limit)); }
};

}  // namespace reko::diagnostics
