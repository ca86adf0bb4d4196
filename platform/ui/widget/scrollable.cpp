#include "platform/ui/widget/scrollable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/widget/layout_helpers.h"
#include "platform/ui/widget/windowed_list.h"

namespace mavo_ui::widget::scrollable {

namespace {

constexpr double k_thumb_inset = 4;
constexpr double k_min_thumb_length = 24;

float clamp_offset(float value, float max) {
    if (!std::isfinite(value)) return 0;
    return std::clamp(value, 0.0f, std::max(max, 0.0f));
}

// One wheel event's travel along an axis: lines times their length, limited to a share of the
// viewport. Wheel lines point against the offset: a negative line count scrolls towards the end.
float wheel_distance(float lines, const AxisSettings& axis, float wheel_factor, double viewport_length) {
    if (!std::isfinite(lines)) return 0;
    float distance = -lines * axis.line_length * wheel_factor;
    if (axis.max_step > 0) {
        const float limit = float(viewport_length) * axis.max_step;
        distance = std::clamp(distance, -limit, limit);
    }
    return distance;
}

}  // namespace

Scrollable::Scrollable(std::unique_ptr<Widget> child, ScrollSettings scroll_settings)
    : settings(scroll_settings), child_(std::move(child)), own_offset_(settings.offset.value_or(ScrollOffset{})) {
    shown_ = own_offset_;
}

Scrollable Scrollable::with_child(std::unique_ptr<Widget> child, ScrollSettings scroll_settings) {
    return Scrollable(std::move(child), scroll_settings);
}

Scrollable Scrollable::with_persisted_offset(OffsetCell cell) && {
    cell_ = std::move(cell);
    if (cell_) shown_ = *cell_;
    return std::move(*this);
}

ScrollOffset Scrollable::wanted() const { return cell_ ? *cell_ : own_offset_; }

void Scrollable::store(ScrollOffset offset) {
    if (cell_)
        *cell_ = offset;
    else
        own_offset_ = offset;
}

void Scrollable::sync(mavo::doc::Document& document, const SyncCtx& ctx) {
    if (child_) child_->sync(document, ctx);
}

NodeId Scrollable::build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) {
    // The view takes the room its parent has to give (a column's free height, a row's free
    // width, or the whole box), never the height of what it shows.
    layout::Style style;
    style.size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
    style.flex_grow = 1;
    style.flex_shrink = 1;
    style.flex_basis = layout::Dimension::px(0);
    style.min_size = {layout::Dimension::px(0), layout::Dimension::px(0)};
    style.overflow = {layout::Overflow::Hidden, layout::Overflow::Hidden};
    // The child keeps its natural height inside: that height is what there is to scroll.
    style.display = layout::Display::Block;

    NodeId node;
    if (child_) {
        const NodeId child = child_->build_layout(tree, theme, registry);
        node = node_with_children(tree, style, std::span(&child, 1));
    } else {
        node = tree.new_leaf(style);
    }
    registry.register_node(node, *this);
    return node;
}

void Scrollable::apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) {
    dirty_ |= store_rect(viewport_, rect_of(node_layout_or_zero(tree, node), origin_x, origin_y));

    const auto nodes = child_nodes(tree, node);
    const std::optional<NodeId> child_node = nodes.empty() ? std::nullopt : std::optional(nodes.front());
    content_ = {};
    if (child_node) {
        const layout::Layout child = node_layout_or_zero(tree, *child_node);
        content_ = {double(child.location.x) + double(std::max(child.size.width, child.content_size.width)),
                    double(child.location.y) + double(std::max(child.size.height, child.content_size.height))};
    }
    max_offset_ = {float(std::max(0.0, content_.width - viewport_.width())),
                   float(std::max(0.0, content_.height - viewport_.height()))};

    // A persisted offset beyond the content (a page still loading, say) is limited for showing
    // only; it stays stored until the user scrolls, so a longer page restores it.
    const ScrollOffset want = wanted();
    const ScrollOffset shown{clamp_offset(want.x, max_offset_.x), clamp_offset(want.y, max_offset_.y)};
    if (shown != shown_) dirty_ = true;
    shown_ = shown;

    // Long lists inside build only what this view shows.
    const windowed_list::VisibleArea in_view(viewport_);
    if (child_ && child_node) child_->apply_layout(tree, *child_node, viewport_.x0 - shown_.x, viewport_.y0 - shown_.y);
}

void Scrollable::draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                      const PaintCtx& paint) {
    if (!child_) return;
    scene.push_clip(transform, viewport_);
    child_->draw_with_presence(scene, transform, text, theme, paint.clipped_to(viewport_));
    scene.pop_clip();
    paint_thumb(scene, transform, theme);
}

void Scrollable::paint_thumb(Scene& scene, const Affine& transform, const Theme& theme) const {
    if (settings.scrollbar_width <= 0 || max_offset_.y <= 0 || content_.height <= 0) return;
    const double track_length = viewport_.height() - 2 * k_thumb_inset;
    const double thickness = std::max(settings.scrollbar_width - 2 * k_thumb_inset, 2.0);
    if (track_length <= k_min_thumb_length) return;
    const double length =
        std::clamp(track_length * viewport_.height() / content_.height, k_min_thumb_length, track_length);
    const double top = viewport_.y0 + k_thumb_inset + (track_length - length) * (shown_.y / max_offset_.y);
    const double right = viewport_.x1 - k_thumb_inset;
    const Rect thumb{right - thickness, top, right, top + length};
    scene.fill(transform, RoundedRect{thumb, thickness / 2}, theme.muted_text.with_alpha(0.45f));
}

bool Scrollable::scroll_by_wheel(const Wheel& wheel) {
    const ScrollOffset from = shown_;
    ScrollOffset to{
        clamp_offset(from.x + wheel_distance(wheel.dx, settings.horizontal, settings.wheel_factor, viewport_.width()),
                     max_offset_.x),
        clamp_offset(from.y + wheel_distance(wheel.dy, settings.vertical, settings.wheel_factor, viewport_.height()),
                     max_offset_.y),
    };
    if (to == from) return false;
    store(to);
    shown_ = to;
    dirty_ = true;
    return true;
}

void Scrollable::handle_event(const Event& event, const Modifiers& modifiers, EventCtx& ctx, NodeId node,
                              const LayoutTree& tree) {
    const bool was_inside = last_pointer_ && viewport_.contains(*last_pointer_);
    const auto* moved = std::get_if<PointerMoved>(&event);
    if (moved) last_pointer_ = ctx.logical(moved->position);

    const bool pointer_event = !std::holds_alternative<KeyEvent>(event);
    const bool pointer_inside = last_pointer_ && viewport_.contains(*last_pointer_);
    // Content scrolled out of the viewport is still laid out under it: only the pointer's
    // position tells whether an event is meant for what is shown.
    const bool for_child = !pointer_event || pointer_inside;

    const auto nodes = child_nodes(tree, node);
    if (child_ && !nodes.empty()) {
        if (for_child) {
            child_->handle_event(event, modifiers, ctx, nodes.front(), tree);
        } else if (moved && was_inside) {
            // The pointer left the view, so it left the content too: the child hears of a point
            // above everything (the same x, for a drag that follows it sideways).
            const PointerMoved gone{{moved->position.x, -std::numeric_limits<double>::infinity()}};
            child_->handle_event(gone, modifiers, ctx, nodes.front(), tree);
        }
    }

    // The wheel scrolls the view under the pointer; before the pointer has been seen at all it
    // scrolls this view.
    if (const auto* wheel = std::get_if<Wheel>(&event)) {
        const bool wheel_here = !last_pointer_ || pointer_inside;
        if (wheel_here && !ctx.consumed && scroll_by_wheel(*wheel)) ctx.consumed = true;
    }
}

bool Scrollable::needs_redraw() const { return dirty_ || (child_ && child_->needs_redraw()); }

void Scrollable::collect_damage(std::vector<Rect>& damage) const {
    if (dirty_) {
        damage.push_back(viewport_);
        return;
    }
    if (!child_) return;
    const size_t from = damage.size();
    child_->collect_damage(damage);
    for (size_t i = from; i < damage.size(); ++i) damage[i] = damage[i].intersect(viewport_);
}

void Scrollable::mark_drawn() {
    dirty_ = false;
    if (child_) child_->mark_drawn();
}

}  // namespace mavo_ui::widget::scrollable
