#pragma once
// The settings page: playback switches and quality, the SponsorBlock categories, DeArrow, and
// device sync with Grayjay devices (status, pairing, approval, revocation, sync now).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/widget/text_input.h"
#include "screens/frame.h"
#include "sync/device_sync.h"
#include "widgets/controls.h"

namespace reko::screens {

using InviteBuffer = DeviceSyncHandle::InviteBuffer;
using mavo_ui::widget::text_input::TextInput;

Scrollable settings(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents, const SyncStatus& sync,
                    const InviteBuffer& invite);
// The same at a given wall-clock time, in whole seconds since the epoch.
Scrollable settings(const Catalogue& catalogue, const Theme& theme, const IntentQueue& intents, const SyncStatus& sync,
                    const InviteBuffer& invite, int64_t now_seconds);

Flex setting_row(const Theme& theme, std::string_view title, std::string_view description, widgets::Switch toggle,
                 bool enabled = true);
Flex settings_section(const Theme& theme, std::string_view title, std::vector<Flex> rows);

// The first ten characters of the peer's key text.
std::string device_fingerprint(const PeerRecord& peer);
TextInput text_input_label(TextInput input, std::string label);

// "Ready", "Pairing…", ... for a status kind.
std::string_view sync_pill_text(uint8_t kind);
// "Could not sync · …", "Last synced 5 minutes ago" or "Not synced yet".
std::string peer_status_line(const PeerRecord& peer, int64_t now_seconds);
// Whole seconds since the epoch; 0 while the clock reads before it.
int64_t unix_seconds_now();

}  // namespace reko::screens
