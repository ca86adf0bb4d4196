#pragma once
// Buttons and events for driving Flex trees through the toolkit's frame state.

#include <gtest/gtest.h>

#include "commands/intent_queue.h"
#include "tests/support/ui/frame_fixture.h"
#include "tests/support/ui/probe_widget.h"
#include "widgets/flex.h"

namespace reko::widgets::testing {

using mavo_ui::widget::testing::EventLog;
using mavo_ui::widget::testing::new_log;
using mavo_ui::widget::testing::Probe;
namespace ui = mavo_ui::widget;

inline const ui::Event k_press = ui::PointerButton{0, ui::ButtonState::Pressed};
inline const ui::Event k_release = ui::PointerButton{0, ui::ButtonState::Released};
inline ui::Event move_to(double x, double y) { return ui::PointerMoved{{x, y}}; }
inline ui::Event key(ui::NamedKey named) { return ui::KeyEvent{named}; }

// A 100 × 40 button at the window's top-left corner that pushes GoBack.
inline Flex button(const IntentQueue& queue) {
    Flex flex = Flex::row().with_intent(queue, Intent(Intent::GoBack{}));
    flex.width = FlexSize::Px{100};
    flex.height = FlexSize::Px{40};
    return flex;
}

struct FlexFixture : mavo_ui::widget::testing::FrameFixture {
    IntentQueue queue;

    size_t pushed() { return queue.take().size(); }
};

}  // namespace reko::widgets::testing
