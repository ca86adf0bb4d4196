#pragma once
// What the user's other devices send, sorted into what the library and the watch history take.
// Changes pulled from a device enter the shared library document the same way local ones do: as
// actions through the shared-document action host; watched videos go to the owner's history.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/reko_action.h"
#include "model/catalogue.h"
#include "platform/actions/action_host.h"
#include "platform/doc/document.h"

namespace reko {

inline constexpr std::string_view k_device_sync_import_source = "Reko device sync import";
inline constexpr size_t k_pulled_items_per_update = 100;
// Longer links and ids are no link or id anyone sends: they are dropped unread.
inline constexpr size_t k_longest_pulled_item = 256;

// The subscription links the library lacks, onto the site's canonical host, in the device's order
// and each once. A link counts as present when the library lists it, or lists a creator whose
// handle is that link.
std::vector<std::string> subscriptions_to_import(const Catalogue& library, std::span<const std::string> pulled);

struct PulledWatch {
    std::string video_id;
    uint64_t watched_at_ms = 0;
    bool operator==(const PulledWatch&) const = default;
};

// The watched videos to record, from the links (or ids) the device listed newest first: each
// video once, skipping those `recorded` says the history holds. The device's order is kept by
// making each item a millisecond older than the one listed before it.
std::vector<PulledWatch> watches_to_import(std::span<const std::string> pulled,
                                           const std::function<bool(std::string_view)>& recorded, uint64_t now_ms);

// The history entry's mutation id: "{owner}:device-sync:{video}:{watched at}".
std::string device_sync_mutation_id(std::string_view owner, const PulledWatch& watch);

// Applies one pulled action; sets `changed` when it was applied and leaves it alone when the
// document refused it (a warning names the refusal).
void import_device_sync_action(mavo_actions::ActionHost& host, mavo::doc::Document& doc, std::string_view document_id,
                               const RekoAction& action, bool& changed);

}  // namespace reko
