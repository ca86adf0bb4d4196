#pragma once
// Stills of the application drawn off screen from live data: the watch page of the demo video
// with a real decoded picture, the search results for a query, Home over those results, and a
// playlist page. A still that cannot be made honestly (no stream, no results, no playlist) is
// skipped with a message; none is faked.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/probe_text.h"
#include "diagnostics/sources.h"
#include "platform/base/result.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/image_store/image_store.h"
#include "platform/ui/widget/widget.h"

namespace reko::diagnostics {

inline constexpr int k_shot_width = 1280;
inline constexpr int k_shot_height = 860;

// The theme named by MAVO_SHOTS_THEME: "light", "high-contrast", else dark.
mavo_ui::theme::Theme shots_theme(const std::optional<std::string>& name);

// Renders one still of `root` into `path`; a layout or write failure is returned and nothing is
// announced. "reko: wrote shot to {}" once the file is written.
mavo::Status write_shot(mavo_ui::widget::Widget& root, const std::string& path, const mavo_ui::theme::Theme& theme,
                        const ModeOutput& io);

// Asks the store for every non-empty address so loading starts before the still is drawn.
void prewarm_images(const mavo_ui::image_store::ImageStore& store, const std::vector<std::string>& urls);

// The whole mode: the exit status.
int live_shots(const DiagnosticSources& sources, const ModeOutput& io, const std::string& folder,
               std::string_view query);

}  // namespace reko::diagnostics
