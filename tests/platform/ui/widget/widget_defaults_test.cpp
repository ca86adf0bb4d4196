// What a widget gets from the interface when it implements an operation not itself.

#include <gtest/gtest.h>

#include "tests/support/ui/probe_widget.h"

namespace mavo_ui::widget::testing {
namespace {

// Checks what a widget inherits from the base interface when it overrides nothing, using Probe
// widgets whose public fields set what each one reports. A container's answers come from its
// children: redraw and layout flags follow their current state, damage is the container's own
// bounds, the deadline is the earliest, and operations are offered to children in order until one
// handles or stops. Key-action ids are parsed into byte paths before reaching perform_action, and
// PresenceCtx decides what drawing skips. probe() builds a heap Probe for add(), which takes
// ownership, so tests keep a raw pointer first when they must change a child afterwards.
std::unique_ptr<Probe> probe(std::string name, EventLog log = nullptr) {
    return std::make_unique<Probe>(std::move(name), std::move(log));
}

// mark_drawn does not clear needs_redraw here, so a leaf that overrides none of this is painted,
// laid out and measured again on every frame.
TEST(WidgetDefaults, LeafIsRedrawnAndRelaidEveryFrame) {
    Probe leaf("leaf");
    EXPECT_TRUE(leaf.needs_redraw());
    EXPECT_TRUE(leaf.is_layout_dirty());
    EXPECT_TRUE(leaf.layout_needs_measure());
    leaf.mark_drawn();
    EXPECT_TRUE(leaf.needs_redraw());
}

// The parent keeps no copy of these flags: once b is cleared through the kept pointer, the
// parent's answer changes with it.
TEST(WidgetDefaults, ContainerAnswersFromItsChildren) {
    Probe parent("parent");
    auto a = probe("a");
    auto b = probe("b");
    a->redraw = false;
    b->redraw = false;
    a->layout_dirty = false;
    b->layout_dirty = true;
    Probe* b_ptr = b.get();
    parent.add(std::move(a)).add(std::move(b));

    EXPECT_FALSE(parent.needs_redraw());
    EXPECT_TRUE(parent.is_layout_dirty());
    EXPECT_TRUE(parent.layout_needs_measure());
    b_ptr->layout_dirty = false;
    EXPECT_FALSE(parent.layout_needs_measure());
}

// One call returns true because some child was set and clears both a and b. c starts clean, and
// the second call returning false shows that nothing was left set.
TEST(WidgetDefaults, TakeStructureDirtyClearsEveryChildInOneCall) {
    Probe parent("parent");
    auto a = probe("a");
    auto b = probe("b");
    a->structure_dirty = true;
    b->structure_dirty = true;
    Probe* a_ptr = a.get();
    Probe* b_ptr = b.get();
    parent.add(std::move(a)).add(std::move(b)).add(probe("c"));

    EXPECT_TRUE(parent.take_structure_dirty());
    EXPECT_FALSE(a_ptr->structure_dirty);
    EXPECT_FALSE(b_ptr->structure_dirty);
    EXPECT_FALSE(parent.take_structure_dirty());
}

// The single entry is the parent's placed rectangle, not the child's {30,30,40,40}. Once no child
// needs a redraw, nothing is pushed at all.
TEST(WidgetDefaults, DamageIsTheWholeBoundsOnlyWhenARedrawIsNeeded) {
    Probe parent("parent");
    parent.placed = {10, 20, 110, 60};
    auto child = probe("child");
    child->placed = {30, 30, 40, 40};
    child->redraw = true;
    Probe* child_ptr = child.get();
    parent.add(std::move(child));

    std::vector<Rect> damage;
    parent.collect_damage(damage);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0], (Rect{10, 20, 110, 60}));

    child_ptr->redraw = false;
    damage.clear();
    parent.collect_damage(damage);
    EXPECT_TRUE(damage.empty());
}

// The child with no deadline is skipped, and the 1 s deadline wins even though it is added last. A
// leaf with nothing to wait for gives an empty optional.
TEST(WidgetDefaults, EarliestDeadlineAmongChildren) {
    const auto now = Clock::now();
    Probe parent("parent");
    auto late = probe("late");
    late->deadline = now + std::chrono::seconds(5);
    auto early = probe("early");
    early->deadline = now + std::chrono::seconds(1);
    parent.add(std::move(late)).add(probe("none")).add(std::move(early));
    EXPECT_EQ(parent.next_wake_deadline(), now + std::chrono::seconds(1));
    EXPECT_FALSE(Probe("leaf").next_wake_deadline());
}

TEST(WidgetDefaults, DebugNameIsTheLastSegmentOfTheTypeName) { EXPECT_EQ(Probe("p").debug_name(), "Probe"); }

struct TooltipCase {
    const char* name;
    Point point;
    std::optional<std::string> tooltip;
    bool shown;
};

// Bounds {10,10,110,40} include their top-left edges and exclude the right and bottom ones, so
// (10,10) answers while (110,20) and (50,40) do not. An empty text counts as no tooltip.
TEST(WidgetDefaults, TooltipAtUsesHalfOpenBoundsAndSkipsEmptyTexts) {
    const TooltipCase cases[] = {
        {"inside", {50, 20}, "Play", true},       {"top-left corner", {10, 10}, "Play", true},
        {"right edge", {110, 20}, "Play", false}, {"bottom edge", {50, 40}, "Play", false},
        {"empty text", {50, 20}, "", false},      {"no tooltip", {50, 20}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Probe widget("w");
        widget.placed = {10, 10, 110, 40};
        widget.tooltip_text = c.tooltip;
        auto answer = widget.tooltip_at(c.point);
        EXPECT_EQ(answer.has_value(), c.shown) << c.name;
        if (answer) {
            EXPECT_EQ(answer->first, widget.placed) << c.name;
            EXPECT_EQ(answer->second, *c.tooltip) << c.name;
        }
    }
}

// A widget that handles accessibility actions, recording what reached it.
class Actionable : public Probe {
public:
    Actionable() : Probe("actionable") {}
    std::vector<uint8_t> actions;
    // Records each action and claims it, so a test can see whether a key action got through. A
    // plain Probe returns false instead.
    bool perform_action(uint8_t action) override {
        actions.push_back(action);
        return true;
    }
};

TEST(WidgetDefaults, KeyActionIdsReachPerformActionOnlyWhenWellFormed) {
    struct Case {
        const char* id;
        bool reaches;
    };
    // An id must be the prefix, some text, a colon, then decimal numbers from 0 to 255 joined by
    // single slashes. An empty path, an empty segment, 300, a sign or a letter rejects it before
    // perform_action is called.
    const Case cases[] = {
        {"mavo.key-action:any text:1/2/3", true}, {"mavo.key-action::0", true},
        {"mavo.key-action:x:255", true},          {"mavo.key-action:x:", false},
        {"mavo.key-action:x:1//2", false},        {"mavo.key-action:x:300", false},
        {"mavo.key-action:x:-1", false},          {"mavo.key-action:x:+1", false},
        {"mavo.key-action:x:1/a", false},         {"mavo.key-action:no second colon", false},
        {"other.key-action:x:1", false},          {"", false},
    };
    for (const auto& c : cases) {
        Actionable widget;
        EXPECT_EQ(widget.perform_key_action(c.id, 0), c.reaches) << c.id;
        EXPECT_EQ(widget.actions.size(), c.reaches ? 1u : 0u) << c.id;
    }
    Probe plain("plain");
    EXPECT_FALSE(plain.perform_key_action("mavo.key-action:x:1", 0));
}

TEST(WidgetDefaults, KeyActionPathKeepsItsPieces) {
    auto path = parse_key_action_path("mavo.key-action:a:b:1/20/3");
    // Only the first colon after the prefix splits; "b:1" is not a number.
    EXPECT_FALSE(path);
    path = parse_key_action_path("mavo.key-action:a:1/20/3");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (std::vector<uint8_t>{1, 20, 3}));
}

TEST(WidgetDefaults, DispatchActionForwardsToPerformAction) {
    Actionable widget;
    EXPECT_TRUE(widget.dispatch_action(1));
    EXPECT_EQ(widget.actions, std::vector<uint8_t>{1});
}

TEST(PresenceCtx, CullsOnlyWhatSharesNoAreaWithTheVisibleRectangle) {
    struct Case {
        const char* name;
        std::optional<Rect> visible;
        Rect bounds;
        bool culled;
    };
    // Culling needs an overlap with no area: bounds that only touch an edge, inverted bounds and
    // zero-size bounds are all culled. Without a visible rectangle nothing is culled.
    const Case cases[] = {
        {"no visible rectangle", std::nullopt, {5000, 5000, 5010, 5010}, false},
        {"overlapping", Rect{0, 0, 100, 100}, {90, 90, 120, 120}, false},
        {"touching the bottom edge", Rect{0, 0, 100, 100}, {0, 100, 50, 150}, true},
        {"touching the right edge", Rect{0, 0, 100, 100}, {100, 0, 150, 50}, true},
        {"far away", Rect{0, 0, 100, 100}, {500, 500, 600, 600}, true},
        {"inside out", Rect{0, 0, 100, 100}, {60, 60, 40, 40}, true},
        {"zero-size bounds inside", Rect{0, 0, 100, 100}, {50, 50, 50, 50}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(PresenceCtx{c.visible}.is_culled(c.bounds), c.culled) << c.name;
}

// Bounds {200,200,300,300} lie outside {0,0,100,100}, so draw is never reached.
// PresenceCtx::empty() has no rectangle, so the same widget then draws once.
TEST(WidgetDefaults, DrawWithPresenceSkipsACulledWidgetAndItsChildren) {
    auto log = new_log();
    Probe widget("w", log);
    widget.placed = {200, 200, 300, 300};
    Scene scene;
    TextRenderer text;
    widget.draw_with_presence(scene, Affine::identity(), text, Theme::dark(),
                              PresenceCtx::with_visible({0, 0, 100, 100}));
    EXPECT_TRUE(log->empty());
    widget.draw_with_presence(scene, Affine::identity(), text, Theme::dark(), PresenceCtx::empty());
    EXPECT_EQ(*log, std::vector<std::string>{"w:draw"});
}

TEST(WidgetDefaults, OperationsAreRoutedToChildrenOnlyWhenAsked) {
    auto log = new_log();
    Probe parent("parent", log);
    auto first = probe("first", log);
    auto second = probe("second", log);
    auto third = probe("third", log);
    second->operation_answer = OperationOutcome::handled(mavo::err("refused"));
    parent.add(std::move(first)).add(std::move(second)).add(std::move(third));

    // With routing off, the answer is NotHandled. With it on, the parent is asked first and then
    // each child in order. The Handled outcome from second comes back unchanged, error included,
    // so third is never asked.
    const Operation op{mavo_actions::OperationClass::Interface, {"kind", "{}"}};
    EXPECT_EQ(parent.perform_operation(op, false, PermissionContext::permissive()).kind,
              OperationOutcome::Kind::NotHandled);

    log->clear();
    auto outcome = parent.perform_operation(op, true, PermissionContext::permissive());
    EXPECT_EQ(outcome.kind, OperationOutcome::Kind::Handled);
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(), "refused");
    // The search stops at the child that handled it.
    EXPECT_EQ(*log, (std::vector<std::string>{"parent:operation", "first:operation", "second:operation"}));
}

// A Stop from the first child becomes the tree's answer, so the later child that would handle the
// operation is never used.
TEST(WidgetDefaults, AStopFromAChildEndsTheSearchWithAStop) {
    Probe parent("parent");
    auto stopper = probe("stopper");
    stopper->operation_answer = OperationOutcome::stop();
    auto after = probe("after");
    after->operation_answer = OperationOutcome::handled();
    parent.add(std::move(stopper)).add(std::move(after));
    const Operation op{mavo_actions::OperationClass::Effect, {"kind", "{}"}};
    EXPECT_EQ(parent.perform_operation_in_tree(op, true, PermissionContext{}).kind, OperationOutcome::Kind::Stop);
}

}  // namespace
}  // namespace mavo_ui::widget::testing
