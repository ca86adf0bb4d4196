#pragma once
// The action palette: a dimmed layer over the window with a card holding a query field and the
// first matching videos and creators. Choosing a row opens the video or the creator.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "platform/ui/widget/local_state.h"
#include "screens/frame.h"

namespace reko::screens {

inline constexpr size_t k_palette_entry_limit = 50;
inline constexpr size_t k_palette_rows_shown = 8;

struct PaletteEntry {
    std::string title;
    std::string subtitle;   // the creator's name for a video, the handle for a creator
    std::string link;       // the watch or channel deep link the row opens
    std::string_view kind;  // "reko.video" or "reko.channel"
    uint32_t duration = 0;  // seconds; 0 for a creator

    bool operator==(const PaletteEntry&) const = default;
};

// None while the palette is closed.
std::optional<Flex> action_palette(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents,
                                   const mavo_ui::widget::LocalState& palette_text);

// Videos whose title, creator name or category contains the trimmed query, in catalogue order,
// then creators whose name or handle contains it among the first catalogue creators the remaining
// room allows; at most 50 in all. Matched straight from the model on each keystroke, without
// asking a backend for copies of every match.
std::vector<PaletteEntry> palette_results(const Catalogue& catalogue, std::string_view query);

PaletteEntry palette_video_entry(const Video& video, bool community_title);

}  // namespace reko::screens
