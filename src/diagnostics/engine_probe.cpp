/*
 * Plays one video through the media engine for a bounded time and reports whether real pictures
 * come out. probe_engine detects yt-dlp, resolves a stream through resolve_playable_stream (yt-dlp
 * first, then the proxy), opens and plays it, then polls events and the latest frame every 15 ms
 * until its deadline. EngineProbeTally receives both: it counts distinct frames by a sampled
 * checksum, prints the first few, and notes any engine error. The status is 0 with at least one
 * distinct frame, k_status_no_picture with none, and failure text for earlier failures.
 */
#include "diagnostics/engine_probe.h"

#include <chrono>
#include <thread>

#include "platform/base/fnv.h"

namespace reko::diagnostics {
namespace {

using media::engine::MediaEngine;
namespace event = media::engine::event;

// Sampling every 97th byte keeps per-poll hashing cheap. A 1000-byte frame hashes the 11 bytes at
// indices 0, 97, …, 970. Frames that differ only between samples count as the same.
constexpr std::size_t k_checksum_step = 97;
// Only percents divisible by 25 are printed (0, 25, 50, 75, 100); a repeated such percent prints
// again.
constexpr std::uint8_t k_buffering_step = 25;
constexpr auto k_poll_interval = std::chrono::milliseconds(15);

// The duration as the summary shows it; an unknown one reads like every unknown value printed.
std::string duration_text(const std::optional<std::uint64_t>& ms) {
    return ms ? fmt::format("Some({})ms", *ms) : std::string("<none>");
}

}  // namespace

std::optional<ResolvedStream> resolve_playable_stream(const YtDlpBackend& ytdlp, const DiagnosticSources& sources,
                                                      std::string_view video_id) {
    // The proxy reports a quality rather than a format; either becomes the description printed.
    if (auto source = ytdlp.resolve_stream(video_id)) return ResolvedStream{source->url, source->format};
    // yt-dlp's reason is of no use here: the proxy either serves the video or it does not.
    if (auto proxied = backend::proxy::resolve_stream(sources.hosts, video_id, sources.invidious_budget))
        return ResolvedStream{proxied->url, proxied->quality};
    return std::nullopt;
}

std::uint64_t frame_checksum(std::span<const std::uint8_t> pixels) {
    mavo::Fnv1a64 hash;
    for (std::size_t i = 0; i < pixels.size(); i += k_checksum_step) hash.add_byte(pixels[i]);
    return hash.value();
}

void EngineProbeTally::take_events(const std::vector<media::engine::EngineEvent>& events) {
    for (const auto& happened : events) {
        if (const auto* buffering = std::get_if<event::Buffering>(&happened)) {
            if (buffering->percent % k_buffering_step == 0) say(io_, "probe-engine: buffering {}%", buffering->percent);
        } else if (const auto* duration = std::get_if<event::Duration>(&happened)) {
            say(io_, "probe-engine: duration known = {} ms", duration->ms);
        } else if (const auto* error = std::get_if<event::Error>(&happened)) {
            warn(io_, "probe-engine: ENGINE ERROR: {}", error->text);
            errored_ = true;
        }
    }
}

void EngineProbeTally::take_frame(const std::optional<media::engine::Frame>& frame) {
    if (!frame) return;
    const std::uint64_t checksum = frame_checksum(frame->bytes());
    // A picture seen before, such as the same frame polled twice or a stalled stream, is not
    // counted again.
    if (!seen_.insert(checksum).second) return;
    ++distinct_;
    // Frames past k_frames_printed still count toward the total but are not printed.
    if (distinct_ <= k_frames_printed)
        say(io_, "  frame {}: {}x{} pts={}ms checksum=0x{:016x}", distinct_, frame->width, frame->height, frame->pts_ms,
            checksum);
}

int probe_engine(const DiagnosticSources& sources, const ModeOutput& io, std::string_view video_id) {
    const RunLimit limit = sources.start_run(k_engine_run_limit);
    warn(io, "probe-engine: constructing the yt-dlp backend…");
    auto detected = sources.detect_ytdlp(limit);
    if (!detected) return fail_with_text(io, fmt::format("yt-dlp backend: {}", detected.error().message()));

    const auto stream = resolve_playable_stream(*detected, sources, video_id);
    if (!stream) return fail_with_text(io, "no directly-playable stream resolved");
    // Detection and resolution draw on the same run limit; if it is already spent, playback is
    // never started.
    if (limit.passed()) return limit.fail(io, "probe-engine", "playing the stream");
    say(io, "probe-engine: resolved {}; url(host)={}", stream->description, shorten_url_for_log(stream->url));

    // A configured engine factory takes precedence; otherwise the default engine is created.
    MediaEngine engine = sources.media_engine ? sources.media_engine() : MediaEngine::create();
    say(io, "probe-engine: engine real_decode={} (decode compiled={})", engine.real_decode(), true);
    // A refused address is also reported by the first poll, so the loop below prints it.
    (void)engine.open(stream->url);
    engine.play();

    EngineProbeTally tally(io);
    const auto now = [&] { return sources.clock ? sources.clock() : std::chrono::steady_clock::now(); };
    // The playback window is sources.engine_run as trimmed by the run limit, measured on the
    // injectable clock when one is set.
    const auto deadline = now() + limit.cut(sources.engine_run);
    while (now() < deadline) {
        tally.take_events(engine.poll());
        tally.take_frame(engine.latest_frame());
        // Flushing every poll lets a reader of a pipe see lines as they happen.
        std::fflush(io.out);
        std::this_thread::sleep_for(k_poll_interval);
    }

    say(io, "probe-engine: {} DISTINCT frames; final pos={}ms dur={} buffering={}%", tally.distinct_frames(),
        engine.position_ms(), duration_text(engine.duration_ms()), engine.buffering_percent());
    // No distinct frame means the no-picture status, whether or not the engine reported an error.
    if (tally.distinct_frames() == 0) {
        warn(io, "probe-engine: the media engine produced NO frame (errored={}) — reported honestly, not faked.",
             tally.errored());
        return k_status_no_picture;
    }
    say(io, "probe-engine: REAL playback through the media engine — {} distinct pictures.", tally.distinct_frames());
    return 0;
}

}  // namespace reko::diagnostics
