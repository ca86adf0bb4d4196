#pragma once
// The pages the application puts into its root, one per route, each inside its scroll view, and
// the action palette. The creator, playlist, search and settings pages are plain lists until
// their screens exist; the palette is its query field alone.

#include <optional>

#include "action/intent_queue.h"
#include "model/catalogue.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/image_store/image_store.h"
#include "platform/ui/widget/local_state.h"
#include "platform/ui/widget/scrollable.h"
#include "widgets/flex.h"
#include "widgets/player_host.h"

namespace reko::page {

using Theme = mavo_ui::theme::Theme;
using Scrollable = mavo_ui::widget::scrollable::Scrollable;
using widgets::Flex;

struct PageInputs {
    const Catalogue& state;
    const Theme& theme;
    const IntentQueue& intents;
    const std::optional<mavo_ui::image_store::ImageStore>& images;
    const widgets::SharedPlayer& player;
    double content_width = 0;
    double viewport_height = 1;
};

// The current route's page, wrapped in its scroll view.
Scrollable route_screen(const PageInputs& inputs);

// None while the palette is closed.
std::optional<Flex> action_palette(const Catalogue& state, const Theme& theme, const IntentQueue& intents,
                                   const mavo_ui::widget::LocalState& palette_text);

}  // namespace reko::page
