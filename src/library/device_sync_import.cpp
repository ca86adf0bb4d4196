#include "library/device_sync_import.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "library/dispatch.h"
#include "model/text_format.h"
#include "platform/base/log.h"

namespace reko {

namespace {

std::string_view without_leading_slashes(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of('/'), text.size()));
    return text;
}

}  // namespace

std::vector<std::string> subscriptions_to_import(const Catalogue& library, std::span<const std::string> pulled) {
    std::set<std::string, std::less<>> present(library.subscriptions.begin(), library.subscriptions.end());
    std::vector<std::string> out;
    const size_t count = std::min(pulled.size(), k_pulled_items_per_update);
    for (size_t i = 0; i < count; ++i) {
        std::optional<std::string> link = normalize_video_link(pulled[i]);
        if (!link || link->size() > k_longest_pulled_item || present.contains(*link)) continue;
        const std::string_view path = without_leading_slashes(std::string_view(*link).substr(k_site_canonical_prefix.size()));
        const bool creator_subscribed = std::ranges::any_of(library.channels, [&](const Channel& channel) {
            return (channel.handle == *link || channel.handle == path) && library.is_subscribed(channel.id);
        });
        if (creator_subscribed) continue;
        present.insert(*link);
        out.push_back(std::move(*link));
    }
    return out;
}

std::vector<PulledWatch> watches_to_import(std::span<const std::string> pulled,
                                           const std::function<bool(std::string_view)>& recorded, uint64_t now_ms) {
    std::set<std::string, std::less<>> seen;
    std::vector<PulledWatch> out;
    const size_t count = std::min(pulled.size(), k_pulled_items_per_update);
    for (size_t i = 0; i < count; ++i) {
        // Devices send links to what was watched; the history keeps video ids.
        if (pulled[i].size() > k_longest_pulled_item) continue;
        std::optional<std::string> video = video_id_from_link(pulled[i]);
        if (!video || recorded(*video) || !seen.insert(*video).second) continue;
        out.push_back(PulledWatch{std::move(*video), now_ms > i ? now_ms - i : 0});
    }
    return out;
}

std::string device_sync_mutation_id(std::string_view owner, const PulledWatch& watch) {
    return fmt::format("{}:device-sync:{}:{}", owner, watch.video_id, watch.watched_at_ms);
}

void import_device_sync_action(mavo_actions::ActionHost& host, mavo::doc::Document& doc, std::string_view document_id,
                               const RekoAction& action, bool& changed) {
    auto applied = dispatch_reko_action(host, doc, action, std::string(k_device_sync_import_source), std::string(document_id));
    if (!applied) {
        mavo::log::warn("reko::app", "refused a pulled Reko device-sync action", {mavo::log::field("error", applied.error().debug())});
        return;
    }
    changed = true;
}

}  // namespace reko
