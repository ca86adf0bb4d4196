/*
 * Implements the switch. Layout gives it a fixed k_width×k_height leaf, and draw hands its on,
 * hover and focus flags to the platform toggle painter. A click and the activate or toggle
 * accessibility actions all end in toggle(), which pushes a clone of the intent onto the queue.
 * on_ is set only by the constructor, so the drawn state changes only when a new Switch is built
 * with the new value.
 */
#include "widgets/controls.h"

#include <utility>

#include "platform/ui/draw/toggle.h"
#include "platform/ui/widget/toggle.h"
#include "widgets/layout_values.h"

namespace reko::widgets {

namespace {

namespace a11y = mavo_ui::a11y;
namespace w = mavo_ui::widget;

}  // namespace

Switch::Switch(Intent intent, IntentQueue queue, bool on)
    : intent_(std::move(intent)), queue_(std::move(queue)), on_(on) {}

// The builders are rvalue-qualified, so they chain on a temporary, as in
// Switch(...).with_id(...).with_label(...), each moving the switch along.
Switch Switch::with_id(std::string_view id) && {
    element_id_ = std::string(id);
    return std::move(*this);
}

Switch Switch::with_label(std::string_view label) && {
    label_ = std::string(label);
    return std::move(*this);
}

// Cloned so the switch keeps its own intent and can push it again on the next click.
void Switch::toggle() { queue_.push(intent_.clone()); }

std::optional<std::string_view> Switch::id() const {
    if (!element_id_) return std::nullopt;
    return std::string_view(*element_id_);
}

w::NodeId Switch::build_layout(w::LayoutTree& tree, const w::Theme&, w::NodeRegistry& registry) {
    mavo_ui::layout::Style style;
    style.size = {mavo_ui::layout::Dimension::px(k_width), mavo_ui::layout::Dimension::px(k_height)};
    const auto node = leaf_node(tree, style);
    registry.register_node(node, *this);
    return node;
}

void Switch::apply_layout(const w::LayoutTree& tree, w::NodeId node, double origin_x, double origin_y) {
    // The header reports layout as dirty while bounds_ is zero, so this first non-zero assignment
    // is what clears that.
    bounds_ = node_rect(tree, node, origin_x, origin_y);
}

void Switch::draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer&,
                  const w::Theme& theme, const w::PaintCtx&) {
    mavo_ui::ToggleState state;
    state.bounds = bounds_;
    state.on = on_;
    state.hovered = hovered_;
    state.focused = focused_;
    mavo_ui::Toggle::paint(scene, transform, theme, state);
}

void Switch::handle_event(const w::Event& event, const w::Modifiers&, w::EventCtx& ctx, w::NodeId node,
                          const w::LayoutTree&) {
    if (const auto* moved = std::get_if<w::PointerMoved>(&event)) {
        const bool inside = bounds_.contains(ctx.logical(moved->position));
        // Only a change of hover marks it dirty, so moving the pointer within the switch causes no
        // redraw.
        if (inside != hovered_) {
            hovered_ = inside;
            dirty_ = true;
        }
        return;
    }
    if (const auto* button = std::get_if<w::PointerButton>(&event)) {
        // A click toggles only when it both starts and ends on the switch: a press abandoned by
        // sliding onto it changes nothing.
        if (button->is_primary_press()) {
            // Armed only when the pointer is over the switch and no earlier widget has consumed
            // the event.
            pressed_ = hovered_ && !ctx.consumed;
        } else if (button->is_primary_release()) {
            // std::exchange clears pressed_ on every release, so a press never carries over to a
            // later release.
            const bool clicked = std::exchange(pressed_, false) && hovered_ && !ctx.consumed;
            if (clicked) {
                toggle();
                ctx.handled_node = node;
                ctx.consumed = true;
            }
        }
    }
}

w::CursorCode Switch::cursor_shape(mavo_ui::Point point) const {
    return bounds_.contains(point) ? w::k_cursor_pointer : w::k_cursor_none;
}

void Switch::set_focus(bool focused) {
    if (focused != focused_) {
        focused_ = focused;
        dirty_ = true;
    }
}

std::optional<a11y::AccessNode> Switch::accessibility() const {
    std::optional<std::string_view> label;
    if (label_) label = *label_;
    return w::toggle::toggle_accessibility(on_, focused_, true, label);
}

bool Switch::perform_action(uint8_t action) {
    // Activate and toggle both act as a click; any other action is refused with false, leaving it
    // to the caller.
    if (action != a11y::action::k_activate && action != a11y::action::k_toggle) return false;
    toggle();
    return true;
}

}  // namespace reko::widgets
