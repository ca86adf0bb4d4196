/*
 * Lays out, draws and routes events for a two-pane row, with the rail first and the content
 * second. build_layout wraps each pane in a slot of the split's own. The rail's slot is a fixed
 * width, rail_width times the clamped open_fraction. The content's slot grows into whatever
 * remains. apply_layout reads the solved slots back, keeps the rail slot's rectangle in
 * rail_bounds_, and places each pane at its slot's origin. draw and handle_event then go by
 * rail_shown() and that rectangle.
 */
#include "platform/ui/widget/nav_split.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/widget/layout_helpers.h"

namespace mavo_ui::widget::nav_split {

namespace {

// These index both panes_ and the split node's children, which build_layout creates in this same
// order.
constexpr size_t k_rail = 0;
constexpr size_t k_content = 1;

}  // namespace

NavSplit::NavSplit(std::unique_ptr<Widget> rail, std::unique_ptr<Widget> content)
    : panes_{std::move(rail), std::move(content)} {}

void NavSplit::sync(mavo::doc::Document& document, const SyncCtx& ctx) {
    for (auto& pane : panes_)
        if (pane) pane->sync(document, ctx);
}

NodeId NavSplit::build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) {
    // Each pane sits in a slot of the split's own making, so the split decides the widths
    // whatever the panes ask for.
    std::vector<NodeId> slots;
    for (size_t i = 0; i < 2; ++i) {
        layout::Style slot;
        slot.display = layout::Display::Flex;
        slot.flex_direction = layout::FlexDirection::Column;
        slot.align_items = layout::AlignItems::Stretch;
        slot.overflow = {layout::Overflow::Hidden, layout::Overflow::Hidden};
        if (i == k_rail) {
            // A NaN or infinite fraction counts as 0. For example, rail_width 86 at fraction 0.5
            // gives a 43 px slot.
            const float fraction = std::isfinite(open_fraction) ? std::clamp(open_fraction, 0.0f, 1.0f) : 0.0f;
            const float width = rail_shown() ? float(rail_width) * fraction : 0.0f;
            slot.size.width = layout::Dimension::px(width);
            // With no shrink, the rail keeps its computed width even when the row is too narrow
            // for both panes.
            slot.flex_shrink = 0;
            if (!rail_shown()) slot.display = layout::Display::None;
        } else {
            slot.flex_grow = 1;
            slot.flex_shrink = 1;
            // A zero basis with grow 1 makes the content take exactly the width the rail leaves,
            // whatever the pane itself asks for.
            slot.flex_basis = layout::Dimension::px(0);
        }
        if (panes_[i]) {
            const NodeId pane = panes_[i]->build_layout(tree, theme, registry);
            slots.push_back(node_with_children(tree, slot, std::span(&pane, 1)));
        } else {
            // An empty pane still gets a slot, so the split always has two children in
            // rail-then-content order.
            slots.push_back(tree.new_leaf(slot));
        }
    }

    layout::Style style;
    style.flex_direction = layout::FlexDirection::Row;
    style.align_items = layout::AlignItems::Stretch;
    style.size.width = layout::Dimension::percent(1);
    // In a column the split takes the height the rows above it leave.
    style.flex_grow = 1;
    style.flex_shrink = 1;
    style.flex_basis = layout::Dimension::px(0);
    style.min_size.height = layout::Dimension::px(0);
    const NodeId node = node_with_children(tree, style, slots);
    registry.register_node(node, *this);
    return node;
}

void NavSplit::apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) {
    // dirty_ is only raised here; only mark_drawn lowers it.
    dirty_ |= store_rect(bounds_, rect_of(node_layout_or_zero(tree, node), origin_x, origin_y));

    const auto slots = child_nodes(tree, node);
    // The min guards against a tree with fewer than two slots.
    for (size_t i = 0; i < std::min<size_t>(slots.size(), 2); ++i) {
        const Rect slot = rect_of(node_layout_or_zero(tree, slots[i]), bounds_.x0, bounds_.y0);
        if (i == k_rail) rail_bounds_ = slot;
        // A hidden rail is placed too (with empty boxes), so it does not keep asking for layout.
        const auto inner = child_nodes(tree, slots[i]);
        if (panes_[i] && !inner.empty()) panes_[i]->apply_layout(tree, inner.front(), slot.x0, slot.y0);
    }
}

void NavSplit::draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                    const PaintCtx& paint) {
    // Content is drawn first so the rail paints over it.
    if (panes_[k_content]) panes_[k_content]->draw_with_presence(scene, transform, text, theme, paint);
    if (panes_[k_rail] && rail_shown()) {
        // A rail that is sliding in is cut at its slot's edge.
        scene.push_clip(transform, rail_bounds_);
        panes_[k_rail]->draw_with_presence(scene, transform, text, theme, paint.clipped_to(rail_bounds_));
        scene.pop_clip();
    }
}

void NavSplit::handle_event(const Event& event, const Modifiers& modifiers, EventCtx& ctx, NodeId node,
                            const LayoutTree& tree) {
    const auto slots = child_nodes(tree, node);
    // The rail hears an event before the content, and the loop stops once a pane consumes it.
    for (size_t i = 0; i < std::min<size_t>(slots.size(), 2) && !ctx.consumed; ++i) {
        if (!panes_[i] || (i == k_rail && !rail_shown())) continue;
        const auto inner = child_nodes(tree, slots[i]);
        if (!inner.empty()) panes_[i]->handle_event(event, modifiers, ctx, inner.front(), tree);
    }
}

bool NavSplit::needs_redraw() const {
    return dirty_ || children_any(*this, [](const Widget& pane) { return pane.needs_redraw(); });
}

void NavSplit::collect_damage(std::vector<Rect>& damage) const {
    // While dirty, the whole split's bounds are reported instead of the panes' own damage.
    if (dirty_)
        damage.push_back(bounds_);
    else
        children_collect_damage(*this, damage);
}

void NavSplit::mark_drawn() {
    dirty_ = false;
    Widget::mark_drawn();
}

}  // namespace mavo_ui::widget::nav_split
