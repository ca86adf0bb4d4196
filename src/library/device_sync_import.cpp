#include "library/device_sync_import.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "library/dispatch.h"
#include "model/text_format.h"
#include "platform/base/log.h"

namespace reko {

namespace {

using KeySet = std::set<std::string, std::less<>>;

// The names a creator the library knows goes by join the subscribed names when either is subscribed.
void add_channel_names(KeySet& keys, const Channel& channel) {
    const std::string id = creator_key(channel.id);
    const std::string handle = channel.handle.empty() ? id : creator_key(channel.handle);
    if (keys.contains(id) || keys.contains(handle)) {
        keys.insert(id);
        keys.insert(handle);
    }
}

std::string plural(size_t count, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace

namespace {

// A known creator as its links name it.
struct KnownCreator {
    std::string id;
    std::string handle;
};

// The known creators the subscriptions name by id, each once: asked of each creator the catalogue
// knows, so that the cost follows the creators known, not the length of the subscriptions.
std::vector<KnownCreator> known_creators(const Catalogue& library) {
    std::vector<KnownCreator> known;
    std::unordered_set<std::string_view> taken;
    for (const Channel& channel : library.channels)
        if (library.subscriptions.contains(channel.id) && taken.insert(channel.id).second)
            known.push_back(KnownCreator{channel.id, channel.handle});
    return known;
}

std::vector<std::string> links_of(const std::vector<std::string>& subscriptions,
                                  const std::vector<KnownCreator>& creators) {
    std::map<std::string_view, const KnownCreator*> known;
    for (const KnownCreator& creator : creators) known.emplace(creator.id, &creator);
    // A hash of views into the links themselves, which never move (the room for all of them is
    // taken first).
    std::vector<std::string> links;
    links.reserve(subscriptions.size());
    std::unordered_set<std::string_view> listed;
    listed.reserve(subscriptions.size());
    for (const std::string& entry : subscriptions) {
        std::optional<std::string> link;
        if (auto creator = known.find(entry); creator != known.end()) {
            link = creator_link(creator->second->handle);
            if (!link) link = creator_link(creator->second->id);
        }
        if (!link) link = creator_link(entry);
        if (!link) continue;
        links.push_back(std::move(*link));
        if (!listed.insert(links.back()).second) links.pop_back();
    }
    return links;
}

}  // namespace

std::vector<std::string> subscription_links(const Catalogue& library) {
    return links_of(library.subscriptions, known_creators(library));
}

std::function<std::vector<std::string>()> subscription_links_later(const Catalogue& library) {
    return [subscriptions = library.subscriptions.shared(), known = known_creators(library)] {
        return links_of(*subscriptions, known);
    };
}

std::string device_sync_mutation_id(std::string_view owner, const PulledWatch& watch) {
    return fmt::format("{}:device-sync:{}:{}", owner, watch.video_id, watch.watched_at_ms);
}

void PulledImport::add(std::vector<std::string> subscriptions, std::vector<std::string> watched, uint64_t now_ms) {
    // A pass that repeats one still waiting word for word brings nothing new. (One partly read has
    // let its first items go: a repeat of it is taken in, and what it repeats is left out there.)
    for (const Pass& waiting : unread_)
        if (waiting.next_subscription == 0 && waiting.next_watch == 0 && waiting.subscriptions == subscriptions &&
            waiting.watched == watched)
            return;
    size_t over = 0;
    const auto cut = [&](std::vector<std::string>& items, size_t waiting) {
        const size_t room = k_most_waiting_pulled - std::min(waiting, k_most_waiting_pulled);
        if (items.size() <= room) return;
        over += items.size() - room;
        items.resize(room);
    };
    cut(subscriptions, unread_subscriptions_ + subscriptions_.size());
    cut(watched, unread_watched_ + watched_.size());
    dropped(over);
    if (subscriptions.empty() && watched.empty()) return;
    unread_subscriptions_ += subscriptions.size();
    unread_watched_ += watched.size();
    unread_.push_back(Pass{std::move(subscriptions), std::move(watched), now_ms});
}

void PulledImport::dropped(size_t count) {
    if (count > 0)
        mavo::log::warn("reko::app", "dropped what devices sent beyond what may wait to be taken in",
                        {mavo::log::field("dropped", std::to_string(count))});
}

void PulledImport::read_subscriptions(size_t limit) {
    size_t left = k_pulled_read_per_step;
    for (auto pass = unread_.begin(); left > 0 && subscriptions_.size() < limit && pass != unread_.end(); ++pass) {
        for (; left > 0 && subscriptions_.size() < limit && pass->next_subscription < pass->subscriptions.size();
             --left) {
            const std::string pulled = std::move(pass->subscriptions[pass->next_subscription++]);
            --unread_subscriptions_;
            if (pulled.size() > k_longest_pulled_item) continue;
            std::optional<std::string> link = normalize_video_link(pulled);
            if (!link || link->size() > k_longest_pulled_item) continue;
            if (waiting_creators_.insert(creator_key(*link)).second) subscriptions_.push_back(std::move(*link));
        }
    }
    drop_read_passes();
}

void PulledImport::read_watches(size_t limit) {
    size_t left = k_pulled_read_per_step;
    for (auto pass = unread_.begin(); left > 0 && watched_.size() < limit && pass != unread_.end(); ++pass) {
        for (; left > 0 && watched_.size() < limit && pass->next_watch < pass->watched.size(); --left) {
            const size_t at = pass->next_watch++;
            const std::string pulled = std::move(pass->watched[at]);
            --unread_watched_;
            if (pulled.size() > k_longest_pulled_item) continue;
            // Devices send links to what was watched; the history keeps video ids. The list is
            // newest first: each a millisecond older than the one before keeps its order.
            std::optional<std::string> video = video_id_from_link(pulled);
            if (!video) continue;
            const uint64_t watched_at_ms = pass->now_ms > at ? pass->now_ms - at : 0;
            if (waiting_videos_.insert(*video).second)
                watched_.push_back(PulledWatch{std::move(*video), watched_at_ms});
        }
    }
    drop_read_passes();
}

void PulledImport::drop_read_passes() {
    while (!unread_.empty() && unread_.front().next_subscription == unread_.front().subscriptions.size() &&
           unread_.front().next_watch == unread_.front().watched.size())
        unread_.pop_front();
}

// Every name the library's subscriptions go by: each entry's, then the id and handle of each known
// creator one of them names. Creators the catalogue came to know since are read as they come: they
// only ever add names.
bool PulledImport::read_present(const Catalogue& library) {
    if (!present_ || library.channels.size() < present_->channels_read) present_.emplace();
    PresentNames& present = *present_;
    const std::vector<std::string>& entries = library.subscriptions.entries();
    size_t left = k_present_read_per_step;
    for (; left > 0 && present.entries_read < entries.size(); --left)
        present.keys.insert(creator_key(entries[present.entries_read++]));
    if (present.entries_read < entries.size()) return false;
    for (; left > 0 && present.channels_read < library.channels.size(); --left)
        add_channel_names(present.keys, library.channels[present.channels_read++]);
    return present.channels_read == library.channels.size();
}

std::vector<std::string> PulledImport::next_subscriptions(const Catalogue& library, size_t limit) {
    read_subscriptions(limit);
    if (subscriptions_.empty() || !read_present(library)) return {};
    KeySet& present = present_->keys;
    std::vector<std::string> out;
    for (size_t taken = 0; taken < limit && !subscriptions_.empty(); ++taken) {
        std::string link = std::move(subscriptions_.front());
        subscriptions_.pop_front();
        std::string key = creator_key(link);
        waiting_creators_.erase(key);
        if (present.insert(std::move(key)).second) out.push_back(std::move(link));
    }
    return out;
}

std::vector<PulledWatch> PulledImport::next_watches(const std::function<bool(std::string_view)>& recorded,
                                                    size_t limit) {
    read_watches(limit);
    std::set<std::string, std::less<>> seen;
    std::vector<PulledWatch> out;
    for (size_t taken = 0; taken < limit && !watched_.empty(); ++taken) {
        PulledWatch watch = std::move(watched_.front());
        watched_.pop_front();
        waiting_videos_.erase(watch.video_id);
        if (!recorded(watch.video_id) && seen.insert(watch.video_id).second) out.push_back(std::move(watch));
    }
    return out;
}

std::optional<std::string> import_summary(size_t subscriptions, size_t watched) {
    if (subscriptions == 0 && watched == 0) return std::nullopt;
    if (watched == 0)
        return fmt::format("Device sync added {}.", plural(subscriptions, "subscription", "subscriptions"));
    if (subscriptions == 0)
        return fmt::format("Device sync added {} to your history.", plural(watched, "watched video", "watched videos"));
    return fmt::format("Device sync added {} and {} to your history.",
                       plural(subscriptions, "subscription", "subscriptions"),
                       plural(watched, "watched video", "watched videos"));
}

void import_device_sync_action(mavo_actions::ActionHost& host, mavo::doc::Document& doc, std::string_view document_id,
                               const RekoAction& action, bool& changed) {
    auto applied =
        dispatch_reko_action(host, doc, action, std::string(k_device_sync_import_source), std::string(document_id));
    if (!applied) {
        mavo::log::warn("reko::app", "refused a pulled Reko device-sync action",
                        {mavo::log::field("error", applied.error().debug())});
        return;
    }
    changed = true;
}

}  // namespace reko
