/*
 * Every public field is a knob a test sets before a frame. build_layout builds the children's
 * nodes before its own fixed-size node and registers the probe for it. apply_layout stores the
 * probe's rectangle and passes its corner on to the children, paired by index. handle_event offers
 * an event to the children first, then logs it and may consume it. A query whose optional is unset
 * falls back to Widget's default.
 */
#pragma once
// A configurable widget for tests: it answers the queries it is told to, records the events
// that reach it in a log shared between probes, and otherwise keeps the interface's defaults.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/widget/layout_helpers.h"
#include "platform/ui/widget/widget.h"

namespace mavo_ui::widget::testing {

using EventLog = std::shared_ptr<std::vector<std::string>>;

// A shared log keeps the order of events across probes, each entry "name:what".
inline EventLog new_log() { return std::make_shared<std::vector<std::string>>(); }

class Probe : public Widget {
public:
    // Without a log, record does nothing.
    explicit Probe(std::string name, EventLog log = nullptr) : name_(std::move(name)), log_(std::move(log)) {}

    // Size in the layout, and how it lays out its children.
    float width = 10;
    float height = 10;
    layout::FlexDirection direction = layout::FlexDirection::Row;
    layout::AlignItems align = layout::AlignItems::Stretch;
    // Sets the consumed flag on every event it sees unconsumed, or on those the predicate picks.
    bool consume = false;
    std::function<bool(const Event&)> consumes;
    bool capture = false;
    bool floating = false;
    std::optional<bool> redraw;
    std::optional<bool> layout_dirty;
    bool structure_dirty = false;
    std::optional<std::string> tooltip_text;
    std::optional<Clock::time_point> deadline;
    // Returned as is unless its kind is NotHandled, in which case Widget's default answers.
    OperationOutcome operation_answer;
    std::vector<std::unique_ptr<Widget>> kids;
    // Set by apply_layout; bounds and draw use it.
    Rect placed;
    // Counts measure calls.
    int measured = 0;

    Probe& add(std::unique_ptr<Widget> child) {
        kids.push_back(std::move(child));
        return *this;
    }

    std::string_view type_name() const override { return "mavo_ui::widget::testing::Probe"; }

    NodeId build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) override {
        std::vector<NodeId> nodes;
        // Children's nodes come first because node_with_children needs their ids; with no children
        // the probe is a leaf.
        for (auto& kid : kids) nodes.push_back(kid->build_layout(tree, theme, registry));
        layout::Style style;
        style.size = {layout::Dimension::px(width), layout::Dimension::px(height)};
        // With no shrinking, the probe keeps width and height even in a smaller parent.
        style.flex_shrink = 0;
        style.flex_direction = direction;
        style.align_items = align;
        const NodeId node = nodes.empty() ? tree.new_leaf(style) : node_with_children(tree, style, nodes);
        registry.register_node(node, *this);
        return node;
    }
    layout::Size<float> measure(layout::Size<std::optional<float>> known, layout::Size<layout::AvailableSpace>,
                                TextRenderer&) override {
        ++measured;
        // Known sizes win: known width 50 with no height gives {50, 10} under the defaults.
        return {known.width.value_or(width), known.height.value_or(height)};
    }
    void apply_layout(const LayoutTree& tree, NodeId node, double x, double y) override {
        placed = rect_of(node_layout_or_zero(tree, node), x, y);
        const auto nodes = child_nodes(tree, node);
        // Only as many children as both lists hold are placed; each is given the probe's top-left
        // corner as its origin.
        for (size_t i = 0; i < std::min(nodes.size(), kids.size()); ++i)
            kids[i]->apply_layout(tree, nodes[i], placed.x0, placed.y0);
    }
    void draw(Scene& scene, const Affine& transform, TextRenderer&, const Theme&, const PaintCtx&) override {
        scene.fill_rect(transform, placed, Color::white());
        record("draw");
    }
    void handle_event(const Event& event, const Modifiers& modifiers, EventCtx& ctx, NodeId node,
                      const LayoutTree& tree) override {
        const auto nodes = child_nodes(tree, node);
        // The loop stops at the first child that consumes, but the probe still logs the event, so
        // a consuming child logs "child:button" before its parent's "parent:button".
        for (size_t i = 0; i < std::min(nodes.size(), kids.size()) && !ctx.consumed; ++i)
            kids[i]->handle_event(event, modifiers, ctx, nodes[i], tree);
        // Any event that is not a move, button or wheel is logged as "key".
        record(std::holds_alternative<PointerMoved>(event)    ? "move"
               : std::holds_alternative<PointerButton>(event) ? "button"
               : std::holds_alternative<Wheel>(event)         ? "wheel"
                                                              : "key");
        if ((consume || (consumes && consumes(event))) && !ctx.consumed) ctx.consumed = true;
    }

    std::span<const std::unique_ptr<Widget>> children() const override { return kids; }
    std::span<std::unique_ptr<Widget>> children_mut() override { return kids; }
    Rect bounds() const override { return placed; }
    std::optional<std::string_view> tooltip() const override {
        if (!tooltip_text) return std::nullopt;
        return std::string_view(*tooltip_text);
    }
    bool wants_pointer_capture() const override { return capture || Widget::wants_pointer_capture(); }
    bool is_floating() const override { return floating; }
    bool needs_redraw() const override { return redraw ? *redraw : Widget::needs_redraw(); }
    bool is_layout_dirty() const override { return layout_dirty ? *layout_dirty : Widget::is_layout_dirty(); }
    bool take_structure_dirty() override {
        // Widget's flag is taken every time, even when the probe's own is set, and the probe's own
        // is cleared, so a second call is false unless something marked it again.
        const bool below = Widget::take_structure_dirty();
        const bool mine = structure_dirty;
        structure_dirty = false;
        return mine || below;
    }
    std::optional<Clock::time_point> next_wake_deadline() const override {
        return deadline ? deadline : Widget::next_wake_deadline();
    }
    OperationOutcome perform_operation(const Operation& operation, bool route, const PermissionContext& p) override {
        record("operation");
        if (operation_answer.kind != OperationOutcome::Kind::NotHandled) return operation_answer;
        return Widget::perform_operation(operation, route, p);
    }

private:
    void record(const char* what) {
        if (log_) log_->push_back(name_ + ":" + what);
    }

    std::string name_;
    EventLog log_;
};

}  // namespace mavo_ui::widget::testing
