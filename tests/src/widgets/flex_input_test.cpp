// How a Flex routes input to its children and acts as a button.

#include "flex_fixture.h"

namespace reko::widgets::testing {
namespace {

// One event sent to the button, paired with whether `send` must report it as consumed.
struct ClickStep {
    ui::Event event;
    bool consumed;
};

// `name` labels failures and becomes the gtest name. `steps` are replayed in order. `activations`
// is how many entries the queue holds after the last step. `pressed_after` is the `is_pressed`
// state at the end.
struct ClickCase {
    const char* name;
    std::vector<ClickStep> steps;
    size_t activations;
    bool pressed_after;
};

// Joins the fixture's frame state and intent queue with gtest's parameter support, so each
// `ClickCase` runs on a fresh queue.
class FlexClicks : public FlexFixture, public ::testing::WithParamInterface<ClickCase> {};

// The button is framed before any event so it has the 100 × 40 bounds at the origin. Each step's
// consumed flag is checked with its index, so a failure names the step.
TEST_P(FlexClicks, ActivateOnlyWhenPressAndReleaseHappenOverIt) {
    const ClickCase& c = GetParam();
    Flex flex = button(queue);
    frame(flex);
    for (size_t i = 0; i < c.steps.size(); ++i)
        EXPECT_EQ(send(flex, c.steps[i].event), c.steps[i].consumed) << c.name << ", step " << i;
    // `pushed` drains the queue, so this counts every activation of the whole sequence once.
    EXPECT_EQ(pushed(), c.activations) << c.name;
    EXPECT_EQ(flex.is_pressed(), c.pressed_after) << c.name;
}

// Press alone is never consumed; a release is consumed only when it activates. A press without a
// prior move doesn't activate, since the pointer was never seen over the button. x = 100 lies
// outside the half-open box. Pointer button 1 is ignored. Two full clicks push twice.
INSTANTIATE_TEST_SUITE_P(
    Flex, FlexClicks,
    ::testing::Values(
        ClickCase{
            "move, press, release inside", {{move_to(50, 20), false}, {k_press, false}, {k_release, true}}, 1, false},
        ClickCase{"press inside, move out, release",
                  {{move_to(50, 20), false}, {k_press, false}, {move_to(150, 20), false}, {k_release, false}},
                  0,
                  false},
        ClickCase{"press and release without a move", {{k_press, false}, {k_release, false}}, 0, false},
        ClickCase{"on the right edge (half-open)",
                  {{move_to(100, 20), false}, {k_press, false}, {k_release, false}},
                  0,
                  false},
        ClickCase{"press stays pressed", {{move_to(10, 10), false}, {k_press, false}}, 0, true},
        ClickCase{"secondary button",
                  {{move_to(50, 20), false},
                   {ui::PointerButton{1, ui::ButtonState::Pressed}, false},
                   {ui::PointerButton{1, ui::ButtonState::Released}, false}},
                  0,
                  false},
        ClickCase{"two clicks",
                  {{move_to(50, 20), false}, {k_press, false}, {k_release, true}, {k_press, false}, {k_release, true}},
                  2,
                  false}),
    [](const auto& param_info) {
        // gtest test names accept only letters, digits and underscores, so every other character
        // becomes '_', e.g. "move, press, release inside" becomes "move__press__release_inside".
        std::string name = param_info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// With a scale of 2, (150, 60) lands at (75, 30), inside the 100 × 40 box. (210, 60) lands at
// (105, 30), past the right edge.
TEST_F(FlexFixture, HoverUsesTheScaleFactor) {
    Flex flex = button(queue);
    frame(flex);
    send(flex, move_to(150, 60), 2.0);
    EXPECT_TRUE(flex.is_hovered());
    send(flex, move_to(210, 60), 2.0);
    EXPECT_FALSE(flex.is_hovered());
}

// A new Flex starts dirty, so `mark_drawn` clears it first. The first move enters the box and
// flips hover, which is dirty. The second move stays inside, so hover is unchanged and nothing is
// marked.
TEST_F(FlexFixture, AMoveSetsDirtyOnlyWhenHoverChanges) {
    Flex flex = button(queue);
    frame(flex);
    flex.mark_drawn();
    send(flex, move_to(10, 10));
    EXPECT_TRUE(flex.needs_redraw());
    flex.mark_drawn();
    send(flex, move_to(20, 10));
    EXPECT_FALSE(flex.needs_redraw());
}

// A hover repaints the button it changed, not the page around it.
TEST_F(FlexFixture, DamageIsTheBoxWhoseLookChanged) {
    // Two 100 × 40 buttons in a column with gap 10: the second starts at 40 + 10 = 50 and ends at
    // 90, as asserted below.
    Flex first = button(queue);
    Flex second = button(queue);
    Flex page = Flex::column();
    page.gap = 10;
    page = std::move(page).child(std::move(first)).child(std::move(second));
    frame(page);
    const Rect lower = page.children()[1]->bounds();
    ASSERT_EQ(lower, (Rect{0, 50, 100, 90}));

    struct Case {
        const char* name;
        std::function<void(Flex&)> change;
        std::vector<Rect> damage;
    };
    // Each case starts after `mark_drawn`, so only that change's damage is collected. "leaving it"
    // depends on the hover set by the previous case, since all cases share one page.
    const Case cases[] = {
        {"nothing", [](Flex&) {}, {}},
        {"hovering a child", [&](Flex& f) { send(f, move_to(20, 60)); }, {lower}},
        {"leaving it", [&](Flex& f) { send(f, move_to(300, 280)); }, {lower}},
        {"the container's own look", [&](Flex& f) { f.set_focus(true); }, {page.bounds()}},
    };
    // Cases run in array order on the same page; reordering them would leave "leaving it" with no
    // hover to lose.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.mark_drawn();
        c.change(page);
        std::vector<Rect> damage;
        page.collect_damage(damage);
        EXPECT_EQ(damage, c.damage);
    }
}

// The probe child consumes only releases. The press at (5, 5) passes through, so the Flex becomes
// pressed. The release is swallowed by the child: `send` reports it consumed and no intent is
// pushed. The pressed state is still reset, and that reset marks a redraw.
TEST_F(FlexFixture, AChildThatConsumedTheReleaseStopsActivationButNotTheReset) {
    Flex flex = button(queue);
    auto child = std::make_unique<Probe>("child");
    child->consumes = [](const ui::Event& e) {
        const auto* b = std::get_if<ui::PointerButton>(&e);
        return b && b->state == ui::ButtonState::Released;
    };
    flex = std::move(flex).child(std::move(child));
    frame(flex);
    send(flex, move_to(5, 5));
    send(flex, k_press);
    ASSERT_TRUE(flex.is_pressed());
    flex.mark_drawn();
    EXPECT_TRUE(send(flex, k_release));
    EXPECT_EQ(pushed(), 0u);
    EXPECT_FALSE(flex.is_pressed());
    EXPECT_TRUE(flex.needs_redraw());
}

// The outer button is 400 × 300 and holds a sibling probe and a modal column. Once the modal
// exists, the outer asks for pointer capture. The move, press, release and Enter key all reach
// only the probe inside the modal, giving four log entries. The outer is never hovered and pushes
// nothing, even though (390, 290) is within its bounds.
TEST_F(FlexFixture, AModalChildCapturesEveryEvent) {
    auto log = new_log();
    Flex outer = button(queue);
    outer.width = FlexSize::Px{400};
    outer.height = FlexSize::Px{300};
    Flex modal = Flex::column();
    modal.modal = true;
    modal = std::move(modal).child(Probe("inside-modal", log));
    outer = std::move(outer).child(Probe("sibling", log)).child(std::move(modal));
    frame(outer);
    EXPECT_TRUE(outer.wants_pointer_capture());

    send(outer, move_to(390, 290));
    send(outer, k_press);
    send(outer, k_release);
    send(outer, key(ui::NamedKey::Enter));
    EXPECT_EQ(pushed(), 0u);
    EXPECT_FALSE(outer.is_hovered());
    for (const auto& entry : *log) EXPECT_TRUE(entry.starts_with("inside-modal:")) << entry;
    EXPECT_EQ(log->size(), 4u);
}

// Children keep insertion order, so index 1 is the floating cover. While it consumes, only it sees
// the move.
TEST_F(FlexFixture, FloatingChildrenAreServedFirstAndCanShieldTheRest) {
    auto log = new_log();
    Flex outer = Flex::column();
    outer.width = FlexSize::Px{200};
    outer.height = FlexSize::Px{200};
    Probe cover("floating", log);
    cover.floating = true;
    cover.consume = true;
    outer = std::move(outer).child(Probe("first", log)).child(std::move(cover)).child(Probe("last", log));
    frame(outer);
    send(outer, move_to(5, 5));
    EXPECT_EQ(*log, std::vector<std::string>{"floating:move"});

    // Not consuming, the overlay still comes first, then the others in order.
    static_cast<Probe&>(*outer.children_mut()[1]).consume = false;
    log->clear();
    send(outer, move_to(6, 6));
    EXPECT_EQ(*log, (std::vector<std::string>{"floating:move", "first:move", "last:move"}));
}

// An unfocused button ignores Enter and reports it unconsumed.
TEST_F(FlexFixture, KeysActivateOnlyAFocusedButton) {
    Flex flex = button(queue);
    frame(flex);
    EXPECT_FALSE(send(flex, key(ui::NamedKey::Enter)));
    EXPECT_EQ(pushed(), 0u);

    // Focus comes through the accessibility focus action. Pressed Space and Enter then each push
    // an intent and are consumed. A released Enter and a text key "x" are neither consumed nor
    // pushed.
    EXPECT_TRUE(flex.perform_action(mavo_ui::a11y::action::k_focus));
    EXPECT_TRUE(flex.is_focused());
    EXPECT_TRUE(send(flex, key(ui::NamedKey::Space)));
    EXPECT_TRUE(send(flex, key(ui::NamedKey::Enter)));
    EXPECT_FALSE(send(flex, ui::KeyEvent{ui::NamedKey::Enter, ui::KeyState::Released}));
    EXPECT_FALSE(send(flex, ui::KeyEvent{std::string("x")}));
    EXPECT_EQ(pushed(), 2u);

    // Key then click: two pushes.
    send(flex, key(ui::NamedKey::Enter));
    // The key push and the click push both land in the queue before it is drained, so this counts
    // 2.
    send(flex, move_to(5, 5));
    send(flex, k_press);
    send(flex, k_release);
    EXPECT_EQ(pushed(), 2u);
}

// A Flex with neither intent nor binding has no hover, focus, accessibility node, cursor or
// tooltip, even with a label, and refuses both actions. It still forwards input: the child logs
// the move and one "button" entry each for press and release.
TEST_F(FlexFixture, PlainContainerIgnoresInputButRoutesIt) {
    auto log = new_log();
    Flex plain = Flex::row();
    plain.width = FlexSize::Px{100};
    plain.height = FlexSize::Px{40};
    plain = std::move(plain).with_label("Not a button").child(Probe("child", log));
    frame(plain);

    send(plain, move_to(5, 5));
    send(plain, k_press);
    send(plain, k_release);
    EXPECT_FALSE(plain.is_hovered());
    EXPECT_FALSE(plain.is_focusable());
    EXPECT_FALSE(plain.accessibility());
    EXPECT_EQ(plain.cursor_shape({5, 5}), ui::k_cursor_none);
    EXPECT_FALSE(plain.tooltip());
    EXPECT_FALSE(plain.perform_action(mavo_ui::a11y::action::k_activate));
    EXPECT_FALSE(plain.perform_action(mavo_ui::a11y::action::k_focus));
    EXPECT_FALSE(plain.is_focused());
    EXPECT_EQ(*log, (std::vector<std::string>{"child:move", "child:button", "child:button"}));
}

TEST_F(FlexFixture, ButtonDescribesItself) {
    Flex flex = button(queue);
    frame(flex);
    EXPECT_TRUE(flex.is_focusable());
    // The cursor test is half-open like hit testing: x = 100 is already outside.
    EXPECT_EQ(flex.cursor_shape({5, 5}), ui::k_cursor_pointer);
    EXPECT_EQ(flex.cursor_shape({100, 5}), ui::k_cursor_none);
    auto node = flex.accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role, 17);
    // The accessible name is the intent's own description; the bounds match the framed box.
    EXPECT_EQ(node->name, std::string(Intent(Intent::GoBack{}).description()));
    EXPECT_EQ(node->bounds, (mavo_ui::Rect{0, 0, 100, 40}));
    EXPECT_TRUE(node->focusable);
    EXPECT_FALSE(node->toggled);
    EXPECT_EQ(flex.perform_action(7), false);

    // A Flex with only a binding and no label gets an accessibility node named "Action", not the
    // spec's title "Go".
    Flex bare = Flex::row().with_binding(*mavo_actions::ActionBinding::unit_for(
        mavo_actions::Resource("r", "k", "R")
            .with_action(mavo_actions::ActionSpec("go", "Go", mavo_actions::EncodedAction{"k", "{}"})),
        "go"));
    EXPECT_EQ(bare.accessibility()->name, "Action");
}

// Needs no frame: labels and tooltips come from the builders alone.
TEST(FlexLabels, LabelAndTooltipFollowTheBuilders) {
    IntentQueue queue;
    const std::string description(Intent(Intent::OpenPalette{}).description());
    // Label set after the intent: the label is "Search", but the tooltip is still the intent's
    // description.
    Flex after_intent = Flex::row().with_intent(queue, Intent(Intent::OpenPalette{})).with_label("Search");
    EXPECT_EQ(after_intent.label(), "Search");
    EXPECT_EQ(after_intent.tooltip(), description);

    const std::string_view borrowed = "Home";
    // A `string_view` label compares equal to its text. A plain container shows no tooltip, even
    // with a label.
    Flex plain = Flex::row().with_label(borrowed);
    EXPECT_EQ(plain.label(), "Home");
    EXPECT_FALSE(plain.tooltip()) << "a plain container shows no tooltip";

    // Label set before the binding: the tooltip is the label "Open", not the spec's title "Go".
    Flex labelled_first = Flex::row().with_label("Open");
    labelled_first =
        std::move(labelled_first)
            .with_binding(*mavo_actions::ActionBinding::unit_for(
                mavo_actions::Resource("r", "k", "R")
                    .with_action(mavo_actions::ActionSpec("go", "Go", mavo_actions::EncodedAction{"k", "{}"})),
                "go"));
    EXPECT_EQ(labelled_first.tooltip(), "Open");
}

// One resource with a single "sync" action, classed as an effect. Its encoded payload is the JSON
// string "SyncDevices", checked below against the invocation.
mavo_actions::Resource device_resource() {
    mavo_actions::Resource resource("reko.device:abc", "reko.device", "Phone");
    resource.with_action(
        mavo_actions::ActionSpec("sync", "Sync now", mavo_actions::EncodedAction{"reko.operation", R"("SyncDevices")"})
            .with_operation_class(mavo_actions::OperationClass::Effect));
    return resource;
}

// Reports every binding unavailable, so a refresh withdraws whatever action a control holds.
struct Unavailable : mavo_actions::AvailabilityContext {
    bool is_available(const mavo_actions::ActionBinding&) const override { return false; }
};

// A bound button emits a control invocation on click instead of pushing to the queue.
TEST_F(FlexFixture, BoundButtonEmitsInvocationsTheToolkitTakes) {
    Flex flex = button(queue).with_binding(*mavo_actions::ActionBinding::unit_for(device_resource(), "sync"));
    flex = std::move(flex).with_id("sync_btn");
    frame(flex);

    send(flex, move_to(5, 5));
    send(flex, k_press);
    EXPECT_TRUE(send(flex, k_release));
    EXPECT_EQ(pushed(), 0u) << "a bound button pushes no intent";
    // The invocation is handed out once; the next take returns nothing.
    auto invocation = flex.take_control_invocation();
    ASSERT_TRUE(invocation);
    EXPECT_EQ(invocation->action.json, R"("SyncDevices")");
    EXPECT_FALSE(flex.take_control_invocation());

    // The control id comes from `with_id`.
    auto bindings = flex.control_action_bindings();
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].control_id, "sync_btn");

    // An emitter whose action went away refuses the click and forgets what was pending.
    flex.perform_action(mavo_ui::a11y::action::k_activate);
    flex.refresh_control_action_availability(Unavailable{});
    EXPECT_FALSE(flex.take_control_invocation());
    send(flex, k_press);
    EXPECT_FALSE(send(flex, k_release));
}

// Bindings are listed parent first, then child. A control without an id gets
// "reko.custom-control".
TEST(FlexBindings, ChildrenBindingsFollowTheOwnAndUnnamedControlsGetADefaultId) {
    auto binding = *mavo_actions::ActionBinding::unit_for(device_resource(), "sync");
    Flex inner = Flex::row().with_binding(binding);
    Flex outer = Flex::column().with_binding(binding).with_id("outer").child(std::move(inner));
    auto bindings = outer.control_action_bindings();
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].control_id, "outer");
    EXPECT_EQ(bindings[1].control_id, "reko.custom-control");
    EXPECT_TRUE(outer.has_action_control_bindings());

    // Both activations queue invocations. They are taken in the same order, parent then child, and
    // then none remain.
    outer.perform_action(mavo_ui::a11y::action::k_activate);
    static_cast<Flex&>(*outer.children_mut()[0]).perform_action(mavo_ui::a11y::action::k_activate);
    EXPECT_TRUE(outer.take_control_invocation());
    EXPECT_TRUE(outer.take_control_invocation()) << "the child's comes next";
    EXPECT_FALSE(outer.take_control_invocation());
}

// No frame is needed. The key action with a segment after its last colon activates the button and
// pushes once; the one that ends at the colon is refused.
TEST_F(FlexFixture, KeyActionsReachTheButton) {
    Flex flex = button(queue);
    EXPECT_TRUE(flex.perform_key_action("mavo.key-action:back:1/2/3", mavo_ui::a11y::action::k_activate));
    EXPECT_FALSE(flex.perform_key_action("mavo.key-action:back:", mavo_ui::a11y::action::k_activate));
    EXPECT_EQ(pushed(), 1u);
}

}  // namespace
}  // namespace reko::widgets::testing
