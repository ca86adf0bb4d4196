#pragma once
// The page of the current route, as its screen builds it, inside its scroll view.

#include <optional>

#include "commands/intent_queue.h"
#include "model/catalogue.h"
#include "platform/ui/draw/theme.h"
#include "platform/ui/image_store/image_store.h"
#include "platform/ui/widget/scrollable.h"
#include "sync/device_sync.h"
#include "widgets/player_host.h"

namespace reko::page {

struct PageInputs {
    const Catalogue& state;
    const mavo_ui::theme::Theme& theme;
    const IntentQueue& intents;
    const std::optional<mavo_ui::image_store::ImageStore>& images;
    const widgets::SharedPlayer& player;
    const DeviceSyncHandle& device_sync;
    // The device-sync status as the Settings page shows it.
    const SyncStatus& sync_status;
    double content_width = 0;
    double viewport_height = 1;
};

mavo_ui::widget::scrollable::Scrollable route_screen(const PageInputs& inputs);

}  // namespace reko::page
