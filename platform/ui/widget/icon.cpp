/*
 * Lays out an icon as a fixed square leaf and paints its glyph centred in whatever box the layout
 * solved; apply_layout records the box and raises the redraw flag only when the box changed.
 */
#include "platform/ui/widget/icon.h"

#include <algorithm>

#include "platform/ui/widget/layout_helpers.h"

namespace mavo_ui::widget::icon {

IconWidget::IconWidget(mavo_ui::icon::Glyph glyph_ordinal, float side, Color ink)
    : glyph(glyph_ordinal), size(side), color(ink) {}

NodeId IconWidget::build_layout(LayoutTree& tree, const Theme&, NodeRegistry& registry) {
    layout::Style style_of_box;
    style_of_box.size = {layout::Dimension::px(size), layout::Dimension::px(size)};
    // An icon keeps its size in a crowded row; text around it gives way instead.
    style_of_box.flex_shrink = 0;
    const NodeId node = tree.new_leaf(style_of_box);
    registry.register_node(node, *this);
    return node;
}

void IconWidget::apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) {
    // The flag is only ever set here, never cleared, so an unchanged placement leaves a pending
    // redraw pending.
    dirty_ |= store_rect(bounds_, rect_of(node_layout_or_zero(tree, node), origin_x, origin_y));
    laid_out_ = true;
}

void IconWidget::draw(Scene& scene, const Affine& transform, TextRenderer&, const Theme&, const PaintCtx&) {
    // A box the layout made non-square, say 24 by 40, gives the glyph side 24, centred along the
    // longer axis at an offset of (40 - 24) / 2 = 8.
    const double side = std::min(bounds_.width(), bounds_.height());
    if (side <= 0) return;
    const Point origin{bounds_.x0 + (bounds_.width() - side) / 2, bounds_.y0 + (bounds_.height() - side) / 2};
    mavo_ui::icon::paint(scene, transform, glyph, origin, side, color, stroke_width, style);
}

}  // namespace mavo_ui::widget::icon
