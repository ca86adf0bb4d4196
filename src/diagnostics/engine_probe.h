#pragma once
// The media-engine probe: does a real video, resolved from the live sources, play through the
// media engine and give distinct pictures? It plays for a fixed time without a window, prints
// the engine's events and checksums of the first new pictures, and never stands in a made-up
// picture for a missing one.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/ytdlp.h"
#include "diagnostics/probe_text.h"
#include "diagnostics/sources.h"
#include "platform/media/engine.h"

namespace reko::diagnostics {

// A directly playable stream and what it is ("mp4; avc1" or a quality label).
struct ResolvedStream {
    std::string url;
    std::string description;
};

// yt-dlp's stream, else the first Invidious instance that serves bytes; nothing when neither.
std::optional<ResolvedStream> resolve_playable_stream(const YtDlpBackend& ytdlp, const DiagnosticSources& sources,
                                                      std::string_view video_id);

// 64-bit FNV-1a over every 97th byte of the pixel data, starting with the first: enough to tell
// pictures apart at a cost that stays small for full-size frames.
std::uint64_t frame_checksum(std::span<const std::uint8_t> pixels);

// What the probe has seen of the engine so far, printing as it goes.
class EngineProbeTally {
public:
    static constexpr std::uint64_t k_frames_printed = 3;

    explicit EngineProbeTally(ModeOutput io) : io_(io) {}

    void take_events(const std::vector<media::engine::EngineEvent>& events);
    void take_frame(const std::optional<media::engine::Frame>& frame);

    std::uint64_t distinct_frames() const { return distinct_; }
    bool errored() const { return errored_; }

private:
    ModeOutput io_;
    std::set<std::uint64_t> seen_;
    std::uint64_t distinct_ = 0;
    bool errored_ = false;
};

// The whole mode: the exit status (0 with pictures, 3 without, 1 when nothing could be played).
int probe_engine(const DiagnosticSources& sources, const ModeOutput& io, std::string_view video_id);

}  // namespace reko::diagnostics
