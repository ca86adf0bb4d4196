#pragma once
// What the user's other devices send, sorted into what the library and the watch history take,
// and what a device is told of the library. Changes pulled from a device enter the shared library
// document the same way local ones do: as actions through the shared-document action host;
// watched videos go to the owner's history store.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/reko_action.h"
#include "model/catalogue.h"
#include "platform/actions/action_host.h"
#include "platform/doc/document.h"

namespace reko {

inline constexpr std::string_view k_device_sync_import_source = "Reko device sync import";
// Longer links and ids are no link or id anyone sends: they are dropped unread.
inline constexpr size_t k_longest_pulled_item = 256;
// How long one frame spends taking in what devices sent, slice by slice: a long list is taken in
// over several frames rather than holding one. A slice takes at most k_import_slice steps of each
// kind, the clock read after each; a step takes in one item at most, reads at most
// k_pulled_read_per_step of what devices sent and at most k_present_read_per_step entries of what
// the library holds. The share is overrun by a small, bounded part of a slice, whatever a device sent.
inline constexpr std::chrono::microseconds k_import_budget{4000};
inline constexpr size_t k_import_slice = 8;
inline constexpr size_t k_pulled_read_per_step = 256;
inline constexpr size_t k_present_read_per_step = 256;
// How much of each kind waits to be taken in at most; what a device sends beyond it is dropped
// (the next pass sends it again).
inline constexpr size_t k_most_waiting_pulled = 100'000;

// The library as a device is told it: one address per subscription, as the site writes it, each once.
std::vector<std::string> subscription_links(const Catalogue& library);
// The same, made later (on another thread) from what it is made of as it is now: the known creators
// copied, the subscriptions shared (the list copies them before changing while they are shared).
std::function<std::vector<std::string>()> subscription_links_later(const Catalogue& library);

struct PulledWatch {
    std::string video_id;
    uint64_t watched_at_ms = 0;
    bool operator==(const PulledWatch&) const = default;
};

// The history entry's mutation id: "{owner}:device-sync:{video}:{watched at}".
std::string device_sync_mutation_id(std::string_view owner, const PulledWatch& watch);

// What the library holds, by every name its subscriptions go by, as far as it has been read.
struct PresentNames {
    std::set<std::string, std::less<>> keys;
    size_t entries_read = 0;
    size_t channels_read = 0;
};

// What devices sent and the library and the history have yet to take, in the order it came.
// Everything is kept, each item once and up to k_most_waiting_pulled of each kind: the "already
// there" test is made batch by batch as it is written, so a later update never loses what an
// earlier one brought.
class PulledImport {
public:
    // Queues one pass's lists. Links go on in the site's canonical form; watched videos, listed
    // newest first, are stamped now, each a millisecond older than the one listed before it, so
    // the history keeps the device's order.
    // Costs the same however long the lists: each item is read as it comes to be taken.
    void add(std::vector<std::string> subscriptions, std::vector<std::string> watched, uint64_t now_ms);
    bool empty() const { return subscriptions_.empty() && watched_.empty() && unread_.empty(); }
    bool subscriptions_waiting() const { return !subscriptions_.empty() || unread_subscriptions_ > 0; }
    bool watches_waiting() const { return !watched_.empty() || unread_watched_ > 0; }

    // The next subscription links the library lacks: at most `limit` taken off the queue, those
    // the library holds already (by any form of the creator's name) left out. A call reads at most
    // k_pulled_read_per_step more of what devices sent (what is no link, or waits already, is
    // passed over there), so it may take nothing while some wait. What the library holds is read
    // k_present_read_per_step entries a call (nothing is taken off the queue until all is read),
    // then kept with what was taken since (and the creators the catalogue came to know), until
    // library_changed(): a change the import did not make itself.
    std::vector<std::string> next_subscriptions(const Catalogue& library, size_t limit);
    void library_changed() { present_.reset(); }
    // The next watched videos the history lacks: at most `limit` taken off the queue, those
    // `recorded` says the history holds (at any age, shown or removed) left out. A call reads at
    // most k_pulled_read_per_step more of what devices sent.
    std::vector<PulledWatch> next_watches(const std::function<bool(std::string_view)>& recorded, size_t limit);

private:
    // One pass as a device sent it, read from its front as its items come to be taken (each item
    // read is let go there and then: a long pass is not freed all at once).
    struct Pass {
        std::vector<std::string> subscriptions;
        std::vector<std::string> watched;
        uint64_t now_ms = 0;
        size_t next_subscription = 0;
        size_t next_watch = 0;
    };
    // Reads what was added until `limit` items of each kind wait, k_pulled_read_per_step items
    // are read, or nothing is left unread.
    void read_subscriptions(size_t limit);
    void read_watches(size_t limit);
    // Reads on in what the library holds; true once all of it is read.
    bool read_present(const Catalogue& library);
    void drop_read_passes();
    void dropped(size_t count);

    // Passes not yet read through; a pass that repeats one of them word for word adds nothing.
    std::deque<Pass> unread_;
    size_t unread_subscriptions_ = 0;
    size_t unread_watched_ = 0;
    std::deque<std::string> subscriptions_;
    std::deque<PulledWatch> watched_;
    // What waits, by creator key and by video id: a pass that repeats an earlier one, still
    // waiting, adds nothing.
    std::set<std::string, std::less<>> waiting_creators_;
    std::set<std::string, std::less<>> waiting_videos_;
    std::optional<PresentNames> present_;
};

// "Device sync added …" with what came in, or nothing when nothing did.
std::optional<std::string> import_summary(size_t subscriptions, size_t watched);

// Applies one pulled action; sets `changed` when it was applied and leaves it alone when the
// document refused it (a warning names the refusal).
void import_device_sync_action(mavo_actions::ActionHost& host, mavo::doc::Document& doc, std::string_view document_id,
                               const RekoAction& action, bool& changed);

}  // namespace reko
