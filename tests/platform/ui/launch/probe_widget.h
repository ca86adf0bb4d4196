/*
 * Provides a root widget for frame-loop tests. It logs the names of the calls that change or use
 * it, in order, and answers the loop's questions from public fields that the test sets beforehand.
 * Layout gives it one leaf node, whose placed rectangle it keeps, and it draws that rectangle in
 * fill with the black marks on top. Each event records its scale and whether a document was
 * present; queued control invocations are handed out in order, and operations are recorded as
 * handled.
 */
#pragma once
// A root widget that writes down every call the frame makes and answers the frame's questions
// as the test sets them.

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/widget/layout_helpers.h"
#include "platform/ui/widget/widget.h"

namespace launch_test {

using namespace mavo_ui;
using namespace mavo_ui::widget;

class ProbeWidget : public Widget {
public:
    // Only calls that change or use the widget are logged; the queries such as needs_redraw are
    // not.
    std::vector<std::string> calls;
    // events, event_scales and event_had_document grow together, one entry for each handle_event
    // call, so the same index refers to the same event.
    std::vector<Event> events;
    std::vector<double> event_scales;
    std::vector<bool> event_had_document;

    // Reported once by take_structure_dirty and then cleared.
    bool structure_dirty = false;
    bool measure = false;
    bool redraw = false;
    bool animate = false;
    bool idle_sync = false;
    // Returned as given by next_wake_deadline; empty means no wake time is asked for.
    std::optional<Clock::time_point> deadline;
    std::vector<ControlInvocation> invocations;
    // Each handled operation as its action kind, a space, then its JSON.
    std::vector<std::string> performed;
    // Set by apply_layout, then returned by bounds and filled by draw.
    Rect rect;
    // What collect_damage reports; none keeps the default (the bounds while a redraw is wanted).
    std::optional<std::vector<Rect>> damage;
    // The paint context's visible area from the most recent draw.
    std::optional<Rect> drawn_visible;
    // What it draws: its box in this colour, then these rectangles.
    Color fill = Color::white();
    std::vector<Rect> marks;

    std::string_view type_name() const override { return "launch_test::ProbeWidget"; }

    void sync(mavo::doc::Document&, const SyncCtx&) override { calls.push_back("sync"); }
    // A single leaf with default style, registered to this widget so that the loop can route
    // events for the node to it.
    NodeId build_layout(LayoutTree& tree, const Theme&, NodeRegistry& registry) override {
        calls.push_back("build_layout");
        const NodeId node = tree.new_leaf(layout::Style{});
        registry.register_node(node, *this);
        return node;
    }
    void apply_layout(const LayoutTree& tree, NodeId node, double x, double y) override {
        calls.push_back("apply_layout");
        // node_layout_or_zero is used, so the rectangle becomes zero-sized when the node has no
        // layout, instead of failing.
        rect = rect_of(node_layout_or_zero(tree, node), x, y);
    }
    void draw(Scene& scene, const Affine& transform, TextRenderer&, const Theme&, const PaintCtx& paint) override {
        calls.push_back("draw");
        drawn_visible = paint.visible;
        scene.fill_rect(transform, rect, fill);
        for (const Rect& mark : marks) scene.fill_rect(transform, mark, Color::black());
    }
    void handle_event(const Event& event, const Modifiers&, EventCtx& ctx, NodeId, const LayoutTree&) override {
        calls.push_back("handle_event");
        events.push_back(event);
        event_scales.push_back(ctx.scale_factor);
        event_had_document.push_back(ctx.document != nullptr);
    }
    // std::exchange returns the flag and clears it in one step, so a second call reports false
    // until the test sets it again.
    bool take_structure_dirty() override {
        calls.push_back("take_structure_dirty");
        return std::exchange(structure_dirty, false);
    }
    bool layout_needs_measure() const override { return measure; }
    bool needs_redraw() const override { return redraw; }
    void collect_damage(std::vector<Rect>& out) const override {
        // With damage set, the listed rectangles are reported only while redraw is true; once
        // mark_drawn clears it, nothing is reported.
        if (!damage) return Widget::collect_damage(out);
        if (redraw) out.insert(out.end(), damage->begin(), damage->end());
    }
    // Clearing redraw here makes needs_redraw false after each drawn frame, so the test must set
    // it again to ask for another frame.
    void mark_drawn() override {
        calls.push_back("mark_drawn");
        redraw = false;
    }
    bool needs_animation_frame() const override { return animate; }
    bool needs_idle_sync() const override { return idle_sync; }
    std::optional<Clock::time_point> next_wake_deadline() const override { return deadline; }
    Rect bounds() const override { return rect; }

    // Hands out the queued invocations front first, one per call, then nullopt once the queue is
    // empty.
    std::optional<ControlInvocation> take_control_invocation() override {
        if (invocations.empty()) return std::nullopt;
        ControlInvocation next = invocations.front();
        invocations.erase(invocations.begin());
        return next;
    }
    std::span<const std::string_view> action_namespaces() const override { return k_namespaces; }
    // Every operation is recorded and reported as handled, whatever its flag or permission
    // context.
    OperationOutcome perform_operation(const Operation& operation, bool, const PermissionContext&) override {
        performed.push_back(operation.action.kind + " " + operation.action.json);
        return OperationOutcome::handled();
    }

private:
    // Static storage keeps the names alive for as long as the span returned by action_namespaces
    // is used.
    static constexpr std::string_view k_namespace_list[] = {"probe.operation"};
    static constexpr std::span<const std::string_view> k_namespaces{k_namespace_list};
};

}  // namespace launch_test
