/*
 * Maps the program's own size and layout-tree requests onto the layout engine: FlexSize becomes an
 * engine Dimension, and the three free functions wrap the tree calls that widgets make when they
 * build a leaf and later place it.
 */
#include "widgets/layout_values.h"

#include "platform/ui/widget/layout_helpers.h"

namespace reko::widgets {

namespace layout = mavo_ui::layout;

layout::Dimension FlexSize::to_dimension() const {
    struct Visitor {
        layout::Dimension operator()(Auto) const { return layout::Dimension::automatic(); }
        // Fill is the same engine request as a Percent of 1, the whole parent.
        layout::Dimension operator()(Fill) const { return layout::Dimension::percent(1); }
        layout::Dimension operator()(Px px) const { return layout::Dimension::px(px.value); }
        layout::Dimension operator()(Percent p) const { return layout::Dimension::percent(p.value); }
    };
    return std::visit(Visitor{}, value);
}

layout::NodeId leaf_node(layout::LayoutTree& tree, const layout::Style& style) { return tree.new_leaf(style); }

layout::Layout node_layout(const layout::LayoutTree& tree, layout::NodeId node) {
    return mavo_ui::widget::node_layout_or_zero(tree, node);
}

Rect node_rect(const layout::LayoutTree& tree, layout::NodeId node, double origin_x, double origin_y) {
    // Uses the same zero fallback as node_layout, so a node without a computed layout still yields
    // a box rather than failing.
    return mavo_ui::widget::rect_of(mavo_ui::widget::node_layout_or_zero(tree, node), origin_x, origin_y);
}

}  // namespace reko::widgets
