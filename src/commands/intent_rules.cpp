#include "commands/intent_rules.h"

#include <string>

namespace reko {

std::optional<RekoAction> shared_action_for(const Catalogue& model, const Intent& intent) {
    if (const auto* toggle = intent.get_if<Intent::ToggleSubscription>()) {
        // The subscription may be stored under the creator's handle or channel address; the
        // action must name that entry, or the document keeps the subscription.
        const std::optional<std::string> entry = model.subscription_entry(toggle->channel_id);
        return RekoAction::SetSubscription{entry.value_or(toggle->channel_id),
                                           !toggle->subscribed.value_or(entry.has_value())};
    }
    if (const auto* cycle = intent.get_if<Intent::CycleSponsorCategory>()) {
        // From the stored mode, as the local effect does: while SponsorBlock is off every mode
        // is in effect Disabled, yet the user still picks the one it will have.
        const SponsorMode shown = cycle->mode.value_or(stored_sponsor_mode(model.settings, cycle->category));
        return RekoAction::SetSponsorCategory{cycle->category, next_sponsor_mode(shown)};
    }
    if (const auto* setting = intent.get_if<Intent::ToggleSetting>()) {
        return RekoAction::SetSetting{setting->setting,
                                      !setting->enabled.value_or(model.settings.get(setting->setting))};
    }
    if (const auto* quality = intent.get_if<Intent::SetQuality>()) {
        if (is_valid_quality(quality->quality)) return RekoAction::SetPreferredQuality{quality->quality};
        return std::nullopt;
    }
    if (const auto* like = intent.get_if<Intent::ToggleLike>()) {
        return RekoAction::SetVideoLiked{like->video_id, !like->liked.value_or(model.is_liked(like->video_id))};
    }
    return std::nullopt;
}

}  // namespace reko
