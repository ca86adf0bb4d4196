#pragma once
// One frame of a widget tree drawn off screen, for screenshots and pixel tests: the same steps
// as a window frame (layout at the frame size, drawing with everything outside the frame
// culled, mark_drawn), into a picture that can be read back or written as a PNG.

#include <string>

#include "platform/base/result.h"
#include "platform/doc/document.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/draw/text_renderer.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/widget/state.h"
#include "platform/ui/widget/widget.h"

namespace mavo_ui::launch::shot_frame {

class ShotFrame {
public:
    ShotFrame(int width, int height, theme::Theme theme);

    // One sync pass over the tree, with a document of the frame's own.
    void sync(widget::Widget& root);
    // Builds the tree's layout and solves it at the frame size, then places the tree.
    mavo::Status layout(widget::Widget& root);
    // Paints the laid-out tree over the theme's window background.
    void draw(widget::Widget& root);
    mavo::Status write_png(const std::string& path) const;

    int width() const { return frame_.width(); }
    int height() const { return frame_.height(); }
    // The pixel at (x, y) as straight RGBA.
    Color pixel(int x, int y) const { return frame_.pixel(x, y); }
    const Scene& scene() const { return scene_; }
    const theme::Theme& theme() const { return theme_; }
    TextRenderer& text_renderer() { return text_; }
    widget::State& state() { return state_; }

private:
    theme::Theme theme_;
    TextRenderer text_;
    widget::State state_;
    OffscreenFrame frame_;
    Scene scene_;
    mavo::doc::Document document_;
};

}  // namespace mavo_ui::launch::shot_frame
