#pragma once
// A 1280 x 800 frame shaped like the Home screen: top bar, navigation rail, page header and a
// grid of video cards (gradient thumbnails with badges, avatars, two text lines), drawn with the
// same primitives the widgets use.

#include "platform/ui/draw/scene.h"
#include "platform/ui/draw/text_renderer.h"
#include "platform/ui/draw/theme.h"

namespace bench_ui_draw {

inline constexpr int k_frame_width = 1280;
inline constexpr int k_frame_height = 800;

// Records the frame; `cards` cards are laid out in five columns, of which the first four rows
// show in the frame.
void record_home_frame(mavo_ui::Scene& scene, mavo_ui::TextRenderer& text, const mavo_ui::theme::Theme& theme,
                       int cards);

}  // namespace bench_ui_draw
