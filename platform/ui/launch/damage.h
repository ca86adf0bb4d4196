#pragma once
// The parts of the window a frame repaints. Widgets report the rectangles whose look changed;
// the window repaints and pushes only those, so a hover or a playhead costs the size of what
// changed, not the size of the window.

#include <optional>
#include <span>
#include <vector>

#include "platform/ui/draw/geometry.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/widget/widget.h"

namespace mavo_ui::launch {

// Beyond this many separate rectangles one rectangle around them all is cheaper to repaint.
inline constexpr size_t k_max_damage_rects = 16;
using widget::k_damage_margin;

// The rectangles to repaint, in logical pixels: each grown by the margin, cut to the viewport
// and out to whole device pixels, overlapping ones merged. Empty when nothing visible changed.
std::vector<Rect> tidy_damage(std::span<const Rect> reported, Rect viewport, double scale);

// The smallest rectangle holding them all; the zero rectangle for none.
Rect damage_bounds(std::span<const Rect> damage);

// Where two pictures of the same window differ: the box around every operation of either that
// the other does not have in the same place (the lists compared from both ends), or none when
// they draw the same. A page built anew after one record changed differs only where that record
// shows.
std::optional<Rect> scene_changes(const Scene& before, const Scene& after);

}  // namespace mavo_ui::launch
