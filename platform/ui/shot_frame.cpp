/*
 * Drives one off-screen frame through the stages of a window frame; callers run sync, then layout,
 * then draw, then read pixels or call write_png, since draw paints wherever the last layout placed
 * the tree.
 */
#include "platform/ui/shot_frame.h"

#include <algorithm>

namespace mavo_ui::launch::shot_frame {

// Negative sizes are clamped to zero, so the layout state and the picture agree on one
// non-negative frame size.
ShotFrame::ShotFrame(int width, int height, theme::Theme theme)
    : theme_(std::move(theme)),
      state_(float(std::max(width, 0)), float(std::max(height, 0))),
      frame_(std::max(width, 0), std::max(height, 0)) {}

void ShotFrame::sync(widget::Widget& root) { root.sync(document_, widget::SyncCtx{widget::Clock::now()}); }

mavo::Status ShotFrame::layout(widget::Widget& root) {
    state_.build(root, theme_, text_);
    if (auto solved = state_.compute(); !solved) return solved;
    state_.apply(root);
    return {};
}

void ShotFrame::draw(widget::Widget& root) {
    const Rect visible{0, 0, double(frame_.width()), double(frame_.height())};
    scene_.clear();
    root.draw_with_presence(scene_, Affine::identity(), text_, theme_, widget::PresenceCtx::with_visible(visible));
    frame_.clear(theme_.window_background);
    frame_.render(scene_);
    root.mark_drawn();
}

mavo::Status ShotFrame::write_png(const std::string& path) const { return frame_.write_png(path); }

}  // namespace mavo_ui::launch::shot_frame
