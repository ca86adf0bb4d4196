#pragma once
// Lays out and drives a widget tree through the toolkit's frame state, as the window would.

#include <gtest/gtest.h>

#include "platform/ui/widget/state.h"

namespace mavo_ui::widget::testing {

struct FrameFixture : ::testing::Test {
    explicit FrameFixture(float width = 400, float height = 300) : state(width, height) {}

    TextRenderer text;
    Theme theme = Theme::dark();
    State state;

    void frame(Widget& root) {
        state.build(root, theme, text);
        ASSERT_TRUE(state.compute());
        state.apply(root);
    }

    // Whether the event was consumed.
    bool send(Widget& root, const Event& event, double scale = 1.0, Modifiers modifiers = {}) {
        EventCtx ctx;
        ctx.scale_factor = scale;
        state.handle_event(root, event, modifiers, ctx);
        return ctx.consumed;
    }
};

}  // namespace mavo_ui::widget::testing
