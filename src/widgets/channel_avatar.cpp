/*
 * Draws a square leaf `size` pixels wide. It shows the loaded picture cropped to a circle, or else
 * the initials of the display name on a disc whose colour comes from those initials. The initials
 * are computed once, in the constructor. The store and url go to the ImageLeaf base through
 * `set_source`. `draw` checks `source_.image` on every call, so whenever an image is held it takes
 * the place of the initials.
 */
#include "widgets/channel_avatar.h"

#include <algorithm>

#include "model/initials.h"
#include "platform/ui/draw/avatar.h"
#include "platform/ui/draw/scene.h"

namespace reko::widgets {

ChannelAvatar::ChannelAvatar(std::optional<ImageStore> store, std::string url, std::string_view display_name,
                             float size)
    : initials_(reko::initials(display_name)), size_(size) {
    set_source(std::move(store), std::move(url));
}

mavo_ui::widget::NodeId ChannelAvatar::build_layout(mavo_ui::widget::LayoutTree& tree, const mavo_ui::widget::Theme&,
                                                    mavo_ui::widget::NodeRegistry& registry) {
    const auto side = mavo_ui::layout::Dimension::px(size_);
    return build_leaf(tree, registry, side, side);
}

void ChannelAvatar::draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                         const mavo_ui::widget::Theme& theme, const mavo_ui::widget::PaintCtx&) {
    // A box with no width or height, such as one not laid out yet, draws nothing at all.
    if (bounds_.width() <= 0 || bounds_.height() <= 0) return;
    if (source_.image) {
        paint_picture(scene, transform, *source_.image);
        return;
    }
    const mavo_ui::Color color = mavo_ui::Avatar::color_for_initials(initials_, theme);
    mavo_ui::Avatar::draw_at(scene, transform, bounds_, initials_, color, theme, text);
}

void ChannelAvatar::paint_picture(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, const Image& image) const {
    const double width = bounds_.width();
    const double height = bounds_.height();
    // The 1 floor keeps an image reported as 0 pixels wide or high from dividing by zero.
    const double iw = std::max(1u, image.width());
    const double ih = std::max(1u, image.height());
    // Scales to cover. For a 200×100 image in a 40×40 box, s = max(0.2, 0.4) = 0.4, so it is drawn
    // 80×40 with dx = -20 to centre it, and the circle clip hides the overhang.
    const double s = std::max(width / iw, height / ih);
    const double dx = bounds_.x0 + (width - iw * s) / 2;
    const double dy = bounds_.y0 + (height - ih * s) / 2;
    // The diameter is the shorter side, so a box that is not square still shows a centred circle.
    scene.push_clip(transform, mavo_ui::Circle{bounds_.center(), std::min(width, height) / 2});
    scene.draw_image(transform * mavo_ui::Affine::translate(dx, dy) * mavo_ui::Affine::scale(s), image);
    scene.pop_clip();
}

std::optional<mavo_ui::a11y::AccessNode> ChannelAvatar::accessibility() const {
    mavo_ui::a11y::AccessNode node;
    node.role = mavo_ui::a11y::role::k_image;
    return node.with_optional_name(initials_);
}

}  // namespace reko::widgets
