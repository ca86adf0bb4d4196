#include "commands/intent_rules.h"

#include <string>

namespace reko {

std::optional<RekoAction> shared_action_for(const Catalogue& model, const Intent& intent) {
    if (const auto* toggle = intent.get_if<Intent::ToggleSubscription>()) {
        // The subscription may be stored under the creator's handle or channel address; the
        // action must name that entry, or the document keeps the subscription.
        const std::optional<std::string> entry = model.subscription_entry(toggle->channel_id);
        return RekoAction::SetSubscription{entry.value_or(toggle->channel_id), !entry.has_value()};
    }
    if (const auto* cycle = intent.get_if<Intent::CycleSponsorCategory>()) {
        // From the stored mode, as the local effect does: while SponsorBlock is off every mode
        // is in effect Disabled, yet the user still picks the one it will have.
        return RekoAction::SetSponsorCategory{cycle->category,
                                              next_sponsor_mode(stored_sponsor_mode(model.settings, cycle->category))};
    }
    if (const auto* setting = intent.get_if<Intent::ToggleSetting>()) {
        return RekoAction::SetSetting{setting->setting, !model.settings.get(setting->setting)};
    }
    if (const auto* quality = intent.get_if<Intent::SetQuality>()) {
        if (is_valid_quality(quality->quality)) return RekoAction::SetPreferredQuality{quality->quality};
        return std::nullopt;
    }
    if (const auto* like = intent.get_if<Intent::ToggleLike>()) {
        return RekoAction::SetVideoLiked{like->video_id, !model.is_liked(like->video_id)};
    }
    return std::nullopt;
}

bool apply_catalogue_intent(Catalogue& model, const Intent& intent) {
    if (const auto* t = intent.get_if<Intent::ToggleResultType>()) {
        model.result_filter.toggle(t->kind);
    } else if (shared_action_for(model, intent)) {
        // The library changes in the shared document alone; the catalogue shows it once read back.
    } else if (intent.get_if<Intent::OpenPalette>()) {
        model.palette_open = true;
    } else if (intent.get_if<Intent::ClosePalette>()) {
        model.palette_open = false;
    } else {
        return false;
    }
    return true;
}

}  // namespace reko
