#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/layout/layout_tree.h"
#include "widgets/controls.h"

namespace {

using reko::Intent;
using reko::IntentQueue;
using reko::Setting;
using reko::widgets::Switch;
namespace ui = mavo_ui::widget;

const Intent k_toggle_autoplay = Intent::ToggleSetting{Setting::Autoplay};

// A laid-out 46 × 26 switch at (100, 50).
struct SwitchFixture : ::testing::Test {
    IntentQueue queue;
    ui::LayoutTree tree;
    ui::NodeRegistry registry;
    ui::NodeId node;
    Switch toggle{k_toggle_autoplay, queue, false};

    void SetUp() override {
        node = toggle.build_layout(tree, ui::Theme::dark(), registry);
        ASSERT_EQ(registry.find(node), &toggle);
        ASSERT_TRUE(tree.compute_layout(
            node, {mavo_ui::layout::AvailableSpace::definite(500), mavo_ui::layout::AvailableSpace::definite(500)}));
        toggle.apply_layout(tree, node, 100, 50);
    }

    // Answers whether the event was consumed.
    bool send(const ui::Event& event, bool consumed = false, double scale = 1.0) {
        ui::EventCtx ctx;
        ctx.consumed = consumed;
        ctx.scale_factor = scale;
        toggle.handle_event(event, {}, ctx, node, tree);
        if (ctx.consumed && !consumed) {
            EXPECT_EQ(ctx.handled_node, node);
        }
        return ctx.consumed;
    }
};

const ui::Event k_inside = ui::PointerMoved{{120, 60}};
const ui::Event k_outside = ui::PointerMoved{{20, 20}};
const ui::Event k_press = ui::PointerButton{0, ui::ButtonState::Pressed};
const ui::Event k_release = ui::PointerButton{0, ui::ButtonState::Released};
const ui::Event k_secondary_release = ui::PointerButton{2, ui::ButtonState::Released};

TEST_F(SwitchFixture, IsFixedSizeLeaf) {
    EXPECT_EQ(toggle.bounds(), (mavo_ui::Rect{100, 50, 146, 76}));
    EXPECT_FALSE(toggle.is_layout_dirty());
}

TEST_F(SwitchFixture, TogglesOnlyWhenPressAndReleaseAreBothOnIt) {
    struct Step {
        ui::Event event;
        bool consumed_before = false;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
        size_t pushes;
    };
    const std::vector<Case> cases = {
        {"click on it", {{k_inside}, {k_press}, {k_release}}, 1},
        {"press outside, release inside", {{k_outside}, {k_press}, {k_inside}, {k_release}}, 0},
        {"release alone", {{k_inside}, {k_release}}, 0},
        {"release without a move over it", {{k_press}, {k_release}}, 0},
        {"moved away before release", {{k_inside}, {k_press}, {k_outside}, {k_release}}, 0},
        {"out and back before release", {{k_inside}, {k_press}, {k_outside}, {k_inside}, {k_release}}, 1},
        {"consumed press", {{k_inside}, {k_press, true}, {k_release}}, 0},
        {"consumed release", {{k_inside}, {k_press}, {k_release, true}}, 0},
        {"other button", {{k_inside}, {k_press}, {k_secondary_release}}, 0},
        {"press alone", {{k_inside}, {k_press}}, 0},
        {"two clicks", {{k_inside}, {k_press}, {k_release}, {k_press}, {k_release}}, 2},
        {"second release without a press", {{k_inside}, {k_press}, {k_release}, {k_release}}, 1},
    };
    for (const Case& c : cases) {
        Switch fresh(k_toggle_autoplay, queue, false);
        toggle = std::move(fresh);
        toggle.apply_layout(tree, node, 100, 50);
        for (const Step& step : c.steps) send(step.event, step.consumed_before);
        const auto pushed = queue.take();
        EXPECT_EQ(pushed.size(), c.pushes) << c.name;
        for (const Intent& intent : pushed) EXPECT_EQ(intent, k_toggle_autoplay) << c.name;
        EXPECT_FALSE(toggle.on()) << c.name << ": the shown state waits for the rebuilt view";
    }
}

TEST_F(SwitchFixture, HoverFollowsLogicalPixels) {
    // At scale 2 the physical point (250, 110) is the logical (125, 55): inside.
    send(ui::PointerMoved{{250, 110}}, false, 2.0);
    EXPECT_TRUE(toggle.hovered());
    // The right edge is outside (half-open).
    send(ui::PointerMoved{{146, 60}});
    EXPECT_FALSE(toggle.hovered());
    EXPECT_EQ(toggle.cursor_shape({145.9, 60}), ui::k_cursor_pointer);
    EXPECT_EQ(toggle.cursor_shape({146, 60}), ui::k_cursor_none);
}

TEST_F(SwitchFixture, AccessibilityActionsToggleButFocusDoesNot) {
    struct Case {
        uint8_t action;
        bool handled;
    };
    for (const Case& c : std::vector<Case>{{0, true}, {1, false}, {2, true}, {7, false}}) {
        EXPECT_EQ(toggle.perform_action(c.action), c.handled) << int(c.action);
        EXPECT_EQ(queue.take().size(), c.handled ? 1u : 0u) << int(c.action);
    }
    EXPECT_FALSE(toggle.is_focused());
    EXPECT_TRUE(toggle.perform_key_action("mavo.key-action:settings:1/2/3", 0));
    EXPECT_FALSE(toggle.perform_key_action("mavo.key-action:settings:300", 0));
    EXPECT_EQ(queue.take().size(), 1u);
}

TEST_F(SwitchFixture, AccessNodeCarriesStateLabelAndFocus) {
    Switch labelled = Switch(k_toggle_autoplay, queue, true).with_id("autoplay_switch").with_label("Autoplay");
    labelled.set_focus(true);
    const auto node_info = labelled.accessibility();
    ASSERT_TRUE(node_info);
    EXPECT_EQ(node_info->name, "Autoplay");
    EXPECT_EQ(node_info->toggled, true);
    EXPECT_TRUE(node_info->focusable);
    EXPECT_TRUE(node_info->focused);
    EXPECT_EQ(labelled.id(), "autoplay_switch");

    const auto unlabelled = toggle.accessibility();
    ASSERT_TRUE(unlabelled);
    EXPECT_FALSE(unlabelled->name);
    EXPECT_EQ(unlabelled->toggled, false);
}

TEST_F(SwitchFixture, FocusChangeAndHoverNeedRedraw) {
    toggle.mark_drawn();
    toggle.set_focus(false);
    EXPECT_FALSE(toggle.needs_redraw());
    toggle.set_focus(true);
    EXPECT_TRUE(toggle.needs_redraw());
    toggle.mark_drawn();
    send(k_inside);
    EXPECT_TRUE(toggle.needs_redraw());
}

}  // namespace
