/*
 * A general container widget. Its public fields are turned into one layout style; it lays out its
 * children beneath it, paints an optional surface, then the children, and routes events to them.
 * An intent with its queue, or an action binding, makes it a clickable button, and activate()
 * tries the binding before the intent. Children are matched to layout nodes by index, so children_
 * must keep the order used in build_layout. Redraw and layout state combine its own flag with the
 * children's.
 */
#include "widgets/flex.h"

#include <algorithm>

#include "platform/ui/widget/layout_helpers.h"
#include "platform/ui/widget/text.h"

namespace reko::widgets::flex {

namespace layout = mavo_ui::layout;

namespace {

constexpr uint8_t k_access_role_button = mavo_ui::a11y::role::k_button;
// The accessible name for an interactive box that was given no label.
constexpr std::string_view k_unnamed_control = "Action";
// The id reported for this box's binding when no id was set.
constexpr std::string_view k_unidentified_control = "reko.custom-control";

layout::AlignItems align_items(FlexAlign align) {
    switch (align) {
        case FlexAlign::Start:
            return layout::AlignItems::Start;
        case FlexAlign::Center:
            return layout::AlignItems::Center;
        case FlexAlign::End:
            return layout::AlignItems::End;
        case FlexAlign::Stretch:
            return layout::AlignItems::Stretch;
    }
    // Reached only for a value outside the named enum cases, such as a cast integer.
    return layout::AlignItems::Start;
}

layout::JustifyContent justify_content(FlexJustify justify) {
    switch (justify) {
        case FlexJustify::Start:
            return layout::JustifyContent::Start;
        case FlexJustify::Center:
            return layout::JustifyContent::Center;
        case FlexJustify::End:
            return layout::JustifyContent::End;
        case FlexJustify::SpaceBetween:
            return layout::JustifyContent::SpaceBetween;
    }
    return layout::JustifyContent::Start;
}

layout::Dimension px_or_auto(const std::optional<float>& value) {
    return value ? layout::Dimension::px(*value) : layout::Dimension::automatic();
}

}  // namespace

Flex::Flex(uint8_t main_axis)
    : direction(main_axis), align(main_axis == k_row ? FlexAlign::Center : FlexAlign::Start) {}

Flex Flex::with_padding(float p) && {
    // The same padding on all four sides.
    padding = {p, p, p, p};
    return std::move(*this);
}

Flex Flex::with_id(std::string element_id) && {
    id_ = std::move(element_id);
    return std::move(*this);
}

// A label names the control in one line, whatever the title or name from outside it holds.
Flex Flex::with_label(std::string text) && {
    // The label always replaces the old one. The tooltip is set only if none exists, so a tooltip
    // given earlier survives.
    std::string label = mavo_ui::widget::text::shown_paragraph(text);
    if (!tooltip_) tooltip_ = label;
    label_ = std::move(label);
    return std::move(*this);
}

Flex Flex::with_intent(IntentQueue queue, Intent intent) && {
    const std::string description(intent.description());
    // The intent's description becomes both name and tooltip, overwriting an earlier label. A
    // later with_label changes the name but keeps this tooltip.
    label_ = description;
    tooltip_ = description;
    queue_ = std::move(queue);
    intent_ = std::move(intent);
    return std::move(*this);
}

Flex Flex::with_binding(mavo_actions::ActionBinding binding) && {
    // Clears the intent route, so activate() has one path. A with_intent called after this leaves
    // the emitter in place, and activate() still uses the binding first.
    emitter_.emplace(std::move(binding));
    queue_.reset();
    intent_.reset();
    return std::move(*this);
}

Flex Flex::with_unknown(IntentQueue queue, UnknownRecord record) && {
    // The record and queue wait for the first draw that is not culled; see tell_shown.
    shown_queue_.emplace(std::move(queue));
    unknown_.emplace(std::move(record));
    return std::move(*this);
}

// Told once: the page is built anew when the record becomes known, and this box goes with it.
void Flex::tell_shown() {
    // Without a record or a queue nothing happens. The reset after the move keeps later frames
    // from pushing the record again.
    if (!unknown_ || !shown_queue_) return;
    shown_queue_->push_shown(std::move(*unknown_));
    unknown_.reset();
}

Flex Flex::child(std::unique_ptr<ui::Widget> widget) && {
    // Null widgets are skipped, so every loop over children_ can dereference each entry.
    if (widget) children_.push_back(std::move(widget));
    return std::move(*this);
}

bool Flex::activate() {
    if (emitter_) {
        auto emitted = emitter_->emit();
        // Counts as activation only when emit yields a value that is true. An error or a false
        // leaves the event unconsumed.
        return emitted.has_value() && *emitted;
    }
    if (queue_ && intent_) {
        queue_->push(intent_->clone());
        // The intent route always reports success once the clone is pushed.
        return true;
    }
    return false;
}

std::optional<std::string_view> Flex::id() const {
    if (!id_) return std::nullopt;
    return std::string_view(*id_);
}

void Flex::sync(mavo::doc::Document& document, const ui::SyncCtx& ctx) {
    for (auto& c : children_) c->sync(document, ctx);
}

layout::Style Flex::layout_style(const ui::Theme& theme) const {
    layout::Style style;
    // Grid takes precedence over block, and block over flex.
    if (grid)
        style.display = layout::Display::Grid;
    else if (block)
        style.display = layout::Display::Block;
    else
        style.display = layout::Display::Flex;

    if (grid) {
        // Larger text widens the columns; smaller text never narrows them.
        const float scale = std::max(theme.text_scale, 1.0f);
        // With a grid value of 120, text_scale 1.5 gives columns of 180, while 0.8 keeps them at
        // 120.
        style.grid_columns = layout::AutoFillColumns{*grid * scale};
    }

    if (floating || modal) {
        // Taken out of flow and stretched over the containing box with zero insets.
        style.position = layout::Position::Absolute;
        style.inset = layout::Edges<layout::Dimension>::all(layout::Dimension::px(0));
    }

    style.align_items = align_items(align);
    style.justify_content = justify_content(justify);
    style.gap = {gap, gap};
    style.padding = {padding.left, padding.right, padding.top, padding.bottom};

    style.size = {width.to_dimension(), height.to_dimension()};
    style.min_size = {px_or_auto(min_width), px_or_auto(min_height)};
    // Only the width is capped; the height has no maximum here.
    style.max_size = {px_or_auto(max_width), layout::Dimension::automatic()};

    style.flex_grow = grow;
    style.flex_shrink = shrink;
    // A growing box starts from a zero basis, so spare space is split by the grow factors rather
    // than by the children's content sizes.
    style.flex_basis = grow > 0 ? layout::Dimension::px(0) : layout::Dimension::automatic();

    const auto overflow = clip ? layout::Overflow::Hidden : layout::Overflow::Visible;
    style.overflow = {overflow, overflow};
    style.flex_direction = direction == k_column ? layout::FlexDirection::Column : layout::FlexDirection::Row;
    style.flex_wrap = wrap ? layout::FlexWrap::Wrap : layout::FlexWrap::NoWrap;
    return style;
}

ui::NodeId Flex::build_layout(ui::LayoutTree& tree, const ui::Theme& theme, ui::NodeRegistry& registry) {
    std::vector<ui::NodeId> nodes;
    nodes.reserve(children_.size());
    // Children are built first because the parent node needs their ids; nodes keeps their order
    // for the index matching in apply_layout and handle_event.
    for (auto& c : children_) nodes.push_back(c->build_layout(tree, theme, registry));

    const layout::Style style = layout_style(theme);
    // A box without children becomes a leaf node.
    const ui::NodeId node = nodes.empty() ? leaf_node(tree, style) : ui::node_with_children(tree, style, nodes);
    registry.register_node(node, *this);
    return node;
}

void Flex::apply_layout(const ui::LayoutTree& tree, ui::NodeId node, double origin_x, double origin_y) {
    const layout::Layout computed = node_layout(tree, node);
    // The computed location is relative to the parent; adding the origin makes it absolute, and
    // children then receive that as their own origin.
    const double x0 = origin_x + double(computed.location.x);
    const double y0 = origin_y + double(computed.location.y);
    // Content that overflows the box still belongs to it (hover, damage, culling).
    bounds_ = Rect{x0, y0, x0 + double(std::max(computed.size.width, computed.content_size.width)),
                   y0 + double(std::max(computed.size.height, computed.content_size.height))};

    auto nodes = tree.children(node);
    if (!nodes) return;
    // Taking the smaller count skips any surplus on either side instead of indexing out of range.
    const size_t count = std::min(children_.size(), nodes->size());
    for (size_t i = 0; i < count; ++i) children_[i]->apply_layout(tree, (*nodes)[i], bounds_.x0, bounds_.y0);
}

void Flex::paint_surface(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, const Rect& rect,
                         const Surface& look) {
    if (look.fill) scene.fill(transform, mavo_ui::RoundedRect{rect, look.radius}, *look.fill);
    if (look.border) {
        const double w = look.border->width;
        // A stroke is centred on its path, so insetting by half the width keeps the border inside
        // rect. The radius shrinks by the same amount, never below zero, so the corner stays
        // parallel to the fill. Width 2 with radius 8 gives an edge 1 px in, with radius 7.
        const Rect edge = rect.normalized().inset(w / 2);
        mavo_ui::Stroke stroke;
        stroke.width = w;
        stroke.join = mavo_ui::LineJoin::Round;
        stroke.cap = mavo_ui::LineCap::Round;
        stroke.miter_limit = 4;
        scene.stroke(transform, mavo_ui::RoundedRect{edge, std::max(look.radius - w / 2, 0.0)}, stroke,
                     look.border->color);
    }
}

template <class Draw>
void Flex::paint(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, Draw&& draw_child) {
    // The hover surface is used only when hovered and set. Otherwise the plain surface is used,
    // and if it is empty nothing is painted.
    const std::optional<Surface>& look = hovered_ && hover_surface ? hover_surface : surface;
    if (look) paint_surface(scene, transform, bounds_, *look);
    if (clip) scene.push_clip(transform, bounds_, 1.0f);
    for (auto& c : children_)
        if (!c->is_floating()) draw_child(*c);
    // A second loop paints floating children after the others, so they land on top whatever their
    // place in children_.
    for (auto& c : children_)
        if (c->is_floating()) draw_child(*c);
    if (clip) scene.pop_clip();
}

void Flex::draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                const ui::Theme& theme, const ui::PaintCtx& paint_ctx) {
    paint(scene, transform, [&](ui::Widget& c) { c.draw(scene, transform, text, theme, paint_ctx); });
}

void Flex::draw_with_presence(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                              const ui::Theme& theme, const ui::PresenceCtx& presence) {
    // A culled box returns before tell_shown, so a record is reported only by a box that is
    // actually painted.
    if (presence.is_culled(bounds_)) return;
    tell_shown();
    // Children of a clipping box get a context clipped to its bounds, so the presence checks below
    // use the clipped area.
    const ui::PresenceCtx inside = clip ? presence.clipped_to(bounds_) : presence;
    paint(scene, transform, [&](ui::Widget& c) { c.draw_with_presence(scene, transform, text, theme, inside); });
}

void Flex::dispatch_to_children(const ui::Event& event, const ui::Modifiers& modifiers, ui::EventCtx& ctx,
                                std::span<const ui::NodeId> nodes, const ui::LayoutTree& tree, bool floating_ones) {
    const size_t count = std::min(children_.size(), nodes.size());
    // Stops at the first child that consumes the event. The floating flag decides which of the two
    // passes a child takes part in.
    for (size_t i = 0; i < count && !ctx.consumed; ++i)
        if (children_[i]->is_floating() == floating_ones)
            children_[i]->handle_event(event, modifiers, ctx, nodes[i], tree);
}

void Flex::handle_event(const ui::Event& event, const ui::Modifiers& modifiers, ui::EventCtx& ctx, ui::NodeId node,
                        const ui::LayoutTree& tree) {
    if (auto nodes = tree.children(node)) {
        // A modal child (or one holding a modal below it) takes every event while it is shown.
        for (size_t i = 0; i < children_.size(); ++i) {
            // The first capturing child gets the event alone, and this box's own handling is
            // skipped. If that child has no layout node, the loop breaks and normal dispatch runs.
            if (!children_[i]->wants_pointer_capture()) continue;
            if (i < nodes->size()) {
                children_[i]->handle_event(event, modifiers, ctx, (*nodes)[i], tree);
                return;
            }
            break;
        }
        // Overlays are on top, so they are served first and can shield what lies beneath.
        dispatch_to_children(event, modifiers, ctx, *nodes, tree, true);
        dispatch_to_children(event, modifiers, ctx, *nodes, tree, false);
    }
    // Runs after the children, so a press a child consumed fails the !ctx.consumed checks in
    // handle_own.
    if (is_interactive()) handle_own(event, ctx);
}

void Flex::handle_own(const ui::Event& event, ui::EventCtx& ctx) {
    if (const auto* moved = std::get_if<ui::PointerMoved>(&event)) {
        const bool inside = bounds_.contains(ctx.logical(moved->position));
        if (inside != hovered_) {
            hovered_ = inside;
            dirty_ = true;
        }
        return;
    }
    if (const auto* button = std::get_if<ui::PointerButton>(&event)) {
        if (button->is_primary_press()) {
            // Arms only over the box and when no child took the event first.
            if (hovered_ && !ctx.consumed) {
                pressed_ = true;
                dirty_ = true;
            }
        } else if (button->is_primary_release()) {
            // Consumes the release only if activate() reports success. pressed_ is cleared and a
            // redraw requested on every release either way.
            if (pressed_ && hovered_ && !ctx.consumed) ctx.consumed = activate();
            pressed_ = false;
            dirty_ = true;
        }
        return;
    }
    if (const auto* key = std::get_if<ui::KeyEvent>(&event)) {
        const bool activation_key = key->is_named(ui::NamedKey::Enter) || key->is_named(ui::NamedKey::Space);
        // Enter or Space activates only a focused box, and consumes the key only when activation
        // succeeds.
        if (key->pressed() && activation_key && focused_ && !ctx.consumed && activate()) ctx.consumed = true;
    }
}

ui::CursorCode Flex::cursor_shape(mavo_ui::Point point) const {
    return is_interactive() && bounds_.contains(point) ? ui::k_cursor_pointer : ui::k_cursor_none;
}

std::optional<std::string_view> Flex::tooltip() const {
    if (!is_interactive() || !tooltip_) return std::nullopt;
    return std::string_view(*tooltip_);
}

void Flex::set_focus(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    dirty_ = true;
}

std::optional<mavo_ui::a11y::AccessNode> Flex::accessibility() const {
    // Boxes that are not interactive expose no node of their own.
    if (!is_interactive()) return std::nullopt;
    mavo_ui::a11y::AccessNode node;
    node.role = k_access_role_button;
    node.name = label_.value_or(std::string(k_unnamed_control));
    node.bounds = bounds_;
    node.focusable = true;
    node.focused = focused_;
    return node;
}

bool Flex::perform_action(uint8_t action) {
    if (!is_interactive()) return false;
    switch (action) {
        case mavo_ui::a11y::action::k_activate:
            return activate();
        case mavo_ui::a11y::action::k_focus:
            // Focus always succeeds and only sets the flag and asks for a redraw.
            set_focus(true);
            return true;
        default:
            return false;
    }
}

std::vector<ui::ControlBindingMetadata> Flex::control_action_bindings() const {
    std::vector<ui::ControlBindingMetadata> bindings;
    // This box's own binding is listed before any of its children's.
    if (emitter_)
        bindings.push_back(mavo_actions::control_binding_metadata(id_.value_or(std::string(k_unidentified_control)),
                                                                  emitter_->binding()));
    ui::children_flat_map(*this, bindings, [](const ui::Widget& c) { return c.control_action_bindings(); });
    return bindings;
}

std::optional<ui::ControlInvocation> Flex::take_control_invocation() {
    // Its own pending invocation is taken before any child's, so a call returns at most one.
    if (emitter_)
        if (auto pending = emitter_->take()) return pending;
    return ui::children_take_control_invocation(*this);
}

void Flex::refresh_control_action_availability(const mavo_actions::AvailabilityContext& context) {
    if (emitter_) mavo_actions::refresh_emitter_availability(*emitter_, context);
    for (auto& c : children_) c->refresh_control_action_availability(context);
}

bool Flex::needs_redraw() const {
    return dirty_ || ui::children_any(*this, [](const ui::Widget& c) { return c.needs_redraw(); });
}

void Flex::collect_damage(std::vector<Rect>& damage) const {
    // A dirty box reports its whole bounds, which already cover the children, so their damage is
    // not gathered separately.
    if (dirty_)
        damage.push_back(bounds_);
    else
        ui::children_collect_damage(*this, damage);
}

void Flex::mark_drawn() {
    dirty_ = false;
    for (auto& c : children_) c->mark_drawn();
}

bool Flex::is_layout_dirty() const {
    // Nothing of its own makes layout dirty; only a child can ask for a new layout.
    return ui::children_any(*this, [](const ui::Widget& c) { return c.is_layout_dirty(); });
}

bool Flex::take_structure_dirty() {
    bool dirty = false;
    // The child call comes first in the ||, so every child's flag is taken even after one returned
    // true. With the operands swapped, later flags would stay set.
    for (auto& c : children_) dirty = c->take_structure_dirty() || dirty;
    return dirty;
}

bool Flex::wants_pointer_capture() const {
    // True for a modal box or any box holding a capturing child, so its parent hands it every
    // event.
    return modal || ui::children_any(*this, [](const ui::Widget& c) { return c.wants_pointer_capture(); });
}

}  // namespace reko::widgets::flex
