#pragma once
// The pieces of the window the application assembles into its root: the page of the current
// route inside its scroll view, the top bar, the navigation rail and the action palette. They are
// plain builders over the model; the application wires them together and keeps the page.

#include <memory>
#include <optional>

#include "action/intent_queue.h"
#include "action/route.h"
#include "model/catalogue.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/image_store/image_store.h"
#include "platform/ui/widget/local_state.h"
#include "platform/ui/widget/scrollable.h"
#include "widgets/flex.h"

namespace reko::page {

using Theme = mavo_ui::theme::Theme;
using Scrollable = mavo_ui::widget::scrollable::Scrollable;
using widgets::Flex;

struct PageInputs {
    const Catalogue& state;
    const Theme& theme;
    const IntentQueue& intents;
    const std::optional<mavo_ui::image_store::ImageStore>& images;
    double content_width = 0;
    double viewport_height = 1;
};

// The route's page, wrapped in its scroll view.
Scrollable route_screen(const PageInputs& inputs);

Flex top_bar(const Catalogue& state, const Theme& theme, const IntentQueue& intents, bool can_go_back,
             const mavo_ui::widget::LocalState& search_text, bool compact);
Flex nav_rail(const Catalogue& state, const Theme& theme, const IntentQueue& intents, float width);
// None while the palette is closed.
std::optional<Flex> action_palette(const Catalogue& state, const Theme& theme, const IntentQueue& intents,
                                   const mavo_ui::widget::LocalState& palette_text);

}  // namespace reko::page
