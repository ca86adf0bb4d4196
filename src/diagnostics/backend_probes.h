#pragma once
// Command-line probes of the catalogue backends: each asks the real sources once, in turn, and
// prints what came back, so a developer sees at once whether they still answer and parse.
// Every probe returns the process's exit status.

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "diagnostics/probe_text.h"
#include "diagnostics/sources.h"
#include "platform/ui/image_store/image_store.h"

namespace reko::diagnostics {

// The dedicated trending list, then a popular feed composed from topic searches.
int probe_trending(const DiagnosticSources& sources, const ModeOutput& io);
// yt-dlp: a search, the first result's details and its creator's page.
int probe_ytdlp(const DiagnosticSources& sources, const ModeOutput& io, std::string_view query);
// The creator avatars yt-dlp and the video-site backend deliver, and whether their images load.
int probe_avatars(const DiagnosticSources& sources, const ModeOutput& io, std::string_view query);
// The video-site backend: search, details, related videos, a creator's uploads, trending.
int probe_live(const DiagnosticSources& sources, const ModeOutput& io, std::string_view query);

// Fetches one image through the store and through the loader directly and reports both; an
// empty URL or one already tested is skipped. The store gets at most `settle` (and 15 s) to load it.
void fetch_test_image(const ModeOutput& io, std::string_view label, const std::string& url,
                      std::set<std::string>& tested, const mavo_ui::image_store::ImageStore& store,
                      const mavo_ui::image_store::Loader& loader,
                      std::chrono::milliseconds settle = std::chrono::seconds(15));

}  // namespace reko::diagnostics
