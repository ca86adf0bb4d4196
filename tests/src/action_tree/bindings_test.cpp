/*
 * Tests that tie screen controls to the action tree. navigation_binding gives an address and an
 * encoded Navigate operation for the six rail routes only. A click on a rail item, the top-bar
 * toggle or a queue button is laid out and clicked through the harness Window. The widget then
 * holds one ControlInvocation until take_control_invocation removes it. Each test decodes that
 * invocation's JSON back into an operation or action and compares it with the expected value. The
 * queue button carries the opposite of the video's current queue membership, and it has no binding
 * for a video the catalogue does not list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "action_tree/bindings.h"
#include "action_tree/resource_tree.h"
#include "platform/actions/action_emitter.h"
#include "platform/ui/widget/local_state.h"
#include "screens/feed.h"
#include "screens/frame.h"
#include "tests/support/ui/screen_harness.h"
#include "tree_fixture.h"

namespace {

using mavo_actions::ActionAddress;
using mavo_actions::ControlInvocation;
using mavo_actions::OperationClass;
using reko::Catalogue;
using reko::IntentQueue;
using reko::Route;
using reko::actions::navigation_binding;
using reko::actions::toggle_sidebar_binding;
using reko::actions::video_queue_binding;
using reko::screens::Flex;
using reko::testing::find_by_id;
using reko::testing::Window;
using namespace reko::test;
using A = reko::RekoAction;
using O = reko::RekoOperation;
namespace ui = mavo_ui::widget;

// Gives nullopt when the kind is not the operation kind or the JSON does not parse, so a wrong
// invocation fails the comparison instead of stopping the test.
std::optional<O> decoded_operation(const ControlInvocation& invocation) {
    if (invocation.action.kind != reko::k_reko_operation_kind) return std::nullopt;
    auto operation = reko::reko_operation_from_json(invocation.action.json);
    if (!operation) return std::nullopt;
    return *operation;
}

// Routes that carry an argument (watch, channel, playlist, search) get no binding.
TEST(NavigationBinding, OnlyTheRailsRoutesHaveOne) {
    struct Case {
        Route route;
        std::optional<std::string> action;
    };
    const std::vector<Case> cases = {
        {Route::home(), "home"},
        {Route::trending(), "trending"},
        {Route::subscriptions(), "subscriptions"},
        {Route::queue(), "queue"},
        {Route::history(), "history"},
        {Route::settings(), "settings"},
        {Route::watch("v"), std::nullopt},
        {Route::channel("c"), std::nullopt},
        {Route::playlist("p"), std::nullopt},
        {Route::search("q"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto binding = navigation_binding(c.route);
        ASSERT_EQ(binding.has_value(), c.action.has_value()) << reko::route_name(c.route.kind);
        if (!binding) continue;
        EXPECT_EQ(binding->address(), (ActionAddress{"reko.navigation", *c.action}));
        auto invocation = binding->invocation();
        ASSERT_TRUE(invocation.has_value());
        EXPECT_EQ(decoded_operation(*invocation), O(O::Navigate{c.route}));
    }
}

TEST(NavigationBinding, ClickOnARailItemQueuesItsNavigation) {
    const ui::Theme theme = ui::Theme::dark();
    Catalogue catalogue;
    Flex rail = reko::screens::nav_rail(catalogue, theme, 86);
    Window window(200, 800, theme);
    window.layout(rail);
    const ui::Widget* trending = find_by_id(rail, "nav_trending");
    ASSERT_NE(trending, nullptr);
    EXPECT_TRUE(window.click(rail, *trending));

    // take_control_invocation removes what it returns, so the second call further down finds
    // nothing.
    std::optional<ControlInvocation> invocation = rail.take_control_invocation();
    ASSERT_TRUE(invocation.has_value());
    EXPECT_EQ(invocation->address, (ActionAddress{"reko.navigation", "trending"}));
    EXPECT_EQ(invocation->operation_class, OperationClass::Interface);
    EXPECT_EQ(decoded_operation(*invocation), O(O::Navigate{Route::trending()}));
    EXPECT_FALSE(rail.take_control_invocation().has_value());

    // The invocation names an action the registry's tree offers, so it is not refused there.
    const auto roots = reko::actions::append_action_resources(catalogue, reko::actions::DeviceSyncView{});
    // The address is resolved against the tree built from the same catalogue with an empty device
    // view.
    EXPECT_TRUE(mavo_actions::invoke_address(roots, invocation->address, {}).has_value());

    // Every rail item is bound, under its own element id.
    std::vector<std::string> bound;
    // Element ids follow rail order and need not match action names: the subscriptions item is
    // "nav_subs".
    for (const auto& binding : rail.control_action_bindings()) bound.push_back(binding.control_id);
    EXPECT_EQ(bound, (std::vector<std::string>{"nav_home", "nav_trending", "nav_subs", "nav_queue", "nav_history",
                                               "nav_settings"}));
}

TEST(ToggleSidebarBinding, TopBarToggleEmitsIt) {
    const ui::Theme theme = ui::Theme::dark();
    Catalogue catalogue;
    IntentQueue intents;
    ui::LocalState search = ui::local_state::create("");
    Flex bar = reko::screens::top_bar(catalogue, theme, intents, false, search, false);
    Window window(1280, 200, theme);
    window.layout(bar);
    const ui::Widget* toggle = find_by_id(bar, "nav_toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(window.click(bar, *toggle));
    // The toggle goes only through the control invocation, not the intent queue.
    EXPECT_TRUE(intents.take().empty());

    std::optional<ControlInvocation> invocation = bar.take_control_invocation();
    ASSERT_TRUE(invocation.has_value());
    EXPECT_EQ(invocation->address, (ActionAddress{"reko.navigation", "toggle-sidebar"}));
    EXPECT_EQ(decoded_operation(*invocation), O(O::ToggleSidebar{}));
    EXPECT_EQ(toggle->tooltip(), "Show or hide navigation");
    EXPECT_EQ(toggle_sidebar_binding()->address(), invocation->address);
}

TEST(VideoQueueBinding, QueueButtonSetsTheOppositeMembership) {
    const ui::Theme theme = ui::Theme::dark();
    struct Case {
        bool queued;
    };
    // Each state gets a fresh catalogue, so the queued case is not affected by the first click.
    for (const Case& c : std::vector<Case>{{false}, {true}}) {
        Catalogue catalogue;
        catalogue.videos = {video("v")};
        if (c.queued) catalogue.queue = {"v"};
        Flex button = reko::screens::queue_button(catalogue, theme, "v");
        Window window(300, 100, theme);
        window.layout(button);
        EXPECT_TRUE(window.click(button, button));

        std::optional<ControlInvocation> invocation = button.take_control_invocation();
        ASSERT_TRUE(invocation.has_value());
        // The resource address carries the video id after "reko.video:".
        EXPECT_EQ(invocation->address, (ActionAddress{"reko.video:v", "queue"}));
        EXPECT_EQ(invocation->action.kind, reko::k_reko_action_kind);
        EXPECT_EQ(invocation->marker, 1);
        auto action = reko::reko_action_from_json(invocation->action.json);
        ASSERT_TRUE(action.has_value());
        // The requested membership is the opposite of the current one: false gives true, true
        // gives false.
        EXPECT_EQ(*action, A(A::SetQueueMembership{"v", !c.queued}));
    }
}

// "gone" sits in the queue but not among the videos, so a queue entry alone gives no binding, and
// the button has no bindings and is not interactive.
TEST(VideoQueueBinding, UnknownVideoHasNoneAndItsButtonIsInert) {
    const ui::Theme theme = ui::Theme::dark();
    Catalogue catalogue;
    catalogue.videos = {video("v")};
    catalogue.queue = {"gone"};
    EXPECT_FALSE(video_queue_binding(catalogue, "gone").has_value());
    Flex button = reko::screens::queue_button(catalogue, theme, "gone");
    EXPECT_FALSE(button.is_interactive());
    EXPECT_TRUE(button.control_action_bindings().empty());
}

}  // namespace
