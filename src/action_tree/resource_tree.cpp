/*
 * Builds the whole action tree under the single root "reko.app": the watched video when on the
 * Watch route, then navigation, the library collections and the playback settings. Every label and
 * payload is computed from the catalogue passed in, so a toggle's payload carries the value it
 * would set next rather than a flip. Each list-backed collection reads at most k_collection_limit
 * leading entries. append_action_resources attaches the device-sync resource after the rest is
 * built. find_child_resource looks up a root's direct children in the finished tree.
 */
#include "action_tree/resource_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "action_tree/specs.h"
#include "commands/reko_action.h"
#include "platform/actions/labels.h"
#include "platform/base/text.h"

namespace reko::actions {

namespace {

using mavo_actions::ActionSpec;
using mavo_actions::display_label;
using mavo_actions::Resource;
using A = RekoAction;
using O = RekoOperation;

// std::min keeps the count within the vector, since span::first needs a count no larger than the
// size; 250 ids give the first 100, and an empty vector gives an empty span.
std::span<const std::string> first_entries(const std::vector<std::string>& ids) {
    return std::span(ids).first(std::min(ids.size(), k_collection_limit));
}

Resource collection(std::string address, std::string label) {
    return Resource(std::move(address), "reko.collection", std::move(label));
}

// Only the video whose id equals the Watch route's argument gets its comments. A video the
// catalogue cannot resolve is skipped without being replaced, so the collection may hold fewer
// than the limit.
Resource build_videos(const Catalogue& catalogue) {
    Resource videos = collection("reko.videos", "Videos");
    const bool watching = catalogue.route.kind == Route::Kind::Watch;
    const size_t count = std::min(catalogue.videos.size(), k_collection_limit);
    for (size_t i = 0; i < count; ++i) {
        const std::string& id = catalogue.videos[i].id;
        if (auto video = build_video_resource(catalogue, id, watching && catalogue.route.arg == id))
            videos.with_child(std::move(*video));
    }
    return videos;
}

// Every channel in range becomes a child; build_creator_resource cannot fail, so none are skipped
// here.
Resource build_creators(const Catalogue& catalogue) {
    Resource creators = collection("reko.creators", "Creators");
    const size_t count = std::min(catalogue.channels.size(), k_collection_limit);
    for (size_t i = 0; i < count; ++i) creators.with_child(build_creator_resource(catalogue, catalogue.channels[i]));
    return creators;
}

// Playlist entries offer only "open"; the address carries the playlist id, so two playlists with
// equal titles stay distinct.
Resource build_playlists(const Catalogue& catalogue) {
    Resource playlists = collection("reko.playlists", "Playlists");
    const size_t count = std::min(catalogue.playlists.size(), k_collection_limit);
    for (size_t i = 0; i < count; ++i) {
        const Playlist& playlist = catalogue.playlists[i];
        Resource entry(fmt::format("reko.playlist:{}", playlist.id), "reko.playlist", display_label(playlist.title));
        add_operation(entry, "open", "Open playlist", O::OpenPlaylist{playlist.id});
        playlists.with_child(std::move(entry));
    }
    return playlists;
}

// An entry may name a creator the catalogue does not know, for example one stored by handle. It
// still gets a fallback label and "unsubscribe", with the stored entry as payload so the same text
// is removed. It gets "open" only when the channel resolves.
Resource build_subscriptions(const Catalogue& catalogue) {
    Resource subscriptions = collection("reko.subscriptions", "Subscriptions");
    for (const std::string& entry : first_entries(catalogue.subscriptions)) {
        const Channel* channel = catalogue.find_channel(entry);
        Resource subscription(fmt::format("reko.subscription:{}", entry), "reko.subscription",
                              display_label(channel ? channel->name : fmt::format("Subscribed creator {}", entry)));
        subscription.with_action(
            state_setting(reko_action_spec("unsubscribe", "Unsubscribe", A::SetSubscription{entry, false})));
        if (channel) add_operation(subscription, "open", "Open creator", O::OpenChannel{entry});
        subscriptions.with_child(std::move(subscription));
    }
    return subscriptions;
}

// As with subscriptions, an unknown queued id keeps a fallback label and "remove", but gets "open"
// only when the video is known.
Resource build_queue(const Catalogue& catalogue) {
    Resource queue = collection("reko.queue", "Shared watch queue");
    for (const std::string& id : first_entries(catalogue.queue)) {
        const Video* video = catalogue.find_video(id);
        Resource entry(fmt::format("reko.queue:{}", id), "reko.queue-entry",
                       display_label(video ? video->title : fmt::format("Queued video {}", id)));
        entry.with_action(
            state_setting(reko_action_spec("remove", "Remove from queue", A::SetQueueMembership{id, false})));
        if (video) add_operation(entry, "open", "Open video", O::OpenVideo{id});
        queue.with_child(std::move(entry));
    }
    return queue;
}

// The clear action is attached to the collection itself, before the entries, and is flagged
// destructive; it is left out when its spec cannot be built.
Resource build_history(const Catalogue& catalogue) {
    Resource history = collection("reko.history", "Watch history");
    if (auto clear = operation_action_spec("clear", "Clear watch history", O::ClearHistory{})) {
        clear->with_description("Clear owner-local, device-synchronised watch history").destructive();
        history.with_action(std::move(*clear));
    }
    for (const std::string& id : first_entries(catalogue.history)) {
        const Video* video = catalogue.find_video(id);
        Resource entry(fmt::format("reko.history:{}", id), "reko.history-entry",
                       display_label(video ? video->title : fmt::format("Watched video {}", id)));
        // Opening stays offered for an entry the catalogue has lost: the page fetches it again.
        add_operation(entry, "open", "Open video", O::OpenVideo{id});
        add_operation(entry, "remove", "Remove from history", O::RemoveHistory{id});
        history.with_child(std::move(entry));
    }
    return history;
}

// One kind of search result: the known records among the first result ids.
template <class Record, class Find, class Name, class Open>
void add_search_results(Resource& results, std::string_view kind, const std::vector<std::string>& ids, Find find,
                        Name name, std::string_view open_label, Open open) {
    // Ids the catalogue cannot resolve are skipped silently. The kind in the address keeps a video
    // and a channel with the same id apart, for example "reko.search-result:video:x" and
    // "reko.search-result:channel:x".
    for (const std::string& id : first_entries(ids)) {
        const Record* record = find(id);
        if (record == nullptr) continue;
        Resource entry(fmt::format("reko.search-result:{}:{}", kind, id), "reko.search-result",
                       display_label(name(*record)));
        add_operation(entry, "open", std::string(open_label), open(id));
        results.with_child(std::move(entry));
    }
}

// The query is trimmed first, so "  cats " labels the collection "Search results: cats". A blank
// query returns the empty collection with the plain label, even when the result id lists still
// hold ids.
Resource build_search_results(const Catalogue& catalogue) {
    const std::string_view query = mavo::text::trim(catalogue.search_text);
    if (query.empty()) return collection("reko.search-results", "Search results");
    Resource results = collection("reko.search-results", display_label(fmt::format("Search results: {}", query)));
    add_search_results<Video>(
        results, "video", catalogue.search_video_ids, [&](std::string_view id) { return catalogue.find_video(id); },
        [](const Video& v) { return v.title; }, "Open video", [](const std::string& id) { return O::OpenVideo{id}; });
    add_search_results<Playlist>(
        results, "playlist", catalogue.search_playlist_ids,
        [&](std::string_view id) { return catalogue.find_playlist(id); }, [](const Playlist& p) { return p.title; },
        "Open playlist", [](const std::string& id) { return O::OpenPlaylist{id}; });
    add_search_results<Channel>(
        results, "channel", catalogue.search_channel_ids,
        [&](std::string_view id) { return catalogue.find_channel(id); }, [](const Channel& c) { return c.name; },
        "Open creator", [](const std::string& id) { return O::OpenChannel{id}; });
    return results;
}

// Children are added in a fixed order; downloads is a placeholder collection with no children and
// no actions.
Resource build_library(const Catalogue& catalogue) {
    Resource library("reko.library", "reko.library", "Known library");
    library.with_child(build_videos(catalogue))
        .with_child(build_creators(catalogue))
        .with_child(build_playlists(catalogue))
        .with_child(build_subscriptions(catalogue))
        .with_child(build_queue(catalogue))
        .with_child(build_history(catalogue))
        .with_child(build_search_results(catalogue))
        .with_child(collection("reko.downloads", "Downloads (none available)"));
    return library;
}

// One row per boolean setting: the action name, its label and the setting it flips.
struct SettingToggle {
    std::string_view name;
    std::string_view label;
    Setting setting;
};

// Each row becomes one action on the settings resource, in this order.
constexpr std::array<SettingToggle, 5> k_setting_toggles = {{
    {"autoplay", "Toggle autoplay", Setting::Autoplay},
    {"comments", "Toggle comments", Setting::ShowComments},
    {"sponsorblock", "Toggle SponsorBlock", Setting::SponsorBlock},
    {"dearrow", "Toggle DeArrow", Setting::DeArrow},
    {"dislikes", "Toggle dislike counts", Setting::ReturnDislike},
}};

// The mode cycling would store next, by the same rule the settings page applies locally.
SponsorMode next_sponsor_mode(const Settings& settings, SponsorCategory category) {
    // The reko:: qualification names the one-argument function in the enclosing namespace, which
    // takes the stored mode, instead of this two-argument wrapper.
    return reko::next_sponsor_mode(stored_sponsor_mode(settings, category));
}

// Each payload is the value the action would store next, read from the settings at build time: a
// toggle carries the negated current value, and quality carries next_quality of the current
// choice. Each sponsor category carries the next mode after its stored one. Labels show the
// current value, so both go stale together until the tree is rebuilt.
Resource build_settings(const Catalogue& catalogue) {
    const Settings& settings = catalogue.settings;
    Resource resource("reko.settings", "reko.settings", "Playback settings");
    for (const SettingToggle& toggle : k_setting_toggles)
        resource.with_action(
            state_setting(reko_action_spec(std::string(toggle.name), std::string(toggle.label),
                                           A::SetSetting{toggle.setting, !settings.get(toggle.setting)})));

    Resource quality("reko.setting:preferred-quality", "reko.setting",
                     display_label(fmt::format("Preferred quality: {}", settings.preferred_quality)));
    quality.with_action(
        state_setting(reko_action_spec("cycle", "Cycle preferred quality",
                                       A::SetPreferredQuality{std::string(next_quality(settings.preferred_quality))})));
    resource.with_child(std::move(quality));

    for (SponsorCategory category : k_all_sponsor_categories) {
        const SponsorMode mode = stored_sponsor_mode(settings, category);
        Resource entry(fmt::format("reko.setting:sponsor-category:{}", sponsor_category_api_name(category)),
                       "reko.setting",
                       fmt::format("SponsorBlock {}: {}", sponsor_category_label(category), sponsor_mode_label(mode)));
        entry.with_action(
            state_setting(reko_action_spec("cycle", fmt::format("Cycle {} handling", sponsor_category_label(category)),
                                           A::SetSponsorCategory{category, next_sponsor_mode(settings, category)})));
        resource.with_child(std::move(entry));
    }
    return resource;
}

}  // namespace

// The route argument is used as the video id, and comments are always included. The address is
// replaced, so the library's "reko.video:{}" copy and this one never share an address.
// "play-pause" is added only here.
std::optional<Resource> build_current_resource(const Catalogue& catalogue) {
    if (catalogue.route.kind != Route::Kind::Watch) return std::nullopt;
    std::optional<Resource> current = build_video_resource(catalogue, catalogue.route.arg, true);
    if (!current) return std::nullopt;
    current->set_address(fmt::format("reko.current:{}", catalogue.route.arg));
    add_operation(*current, "play-pause", "Play or pause", O::TogglePlayback{});
    return current;
}

Resource build_creator_resource(const Catalogue& catalogue, const Channel& channel) {
    Resource creator(fmt::format("reko.channel:{}", channel.id), "reko.channel", display_label(channel.name));
    add_operation(creator, "open", "Open creator", O::OpenChannel{channel.id});
    // A subscription may be stored under the creator's handle or channel address rather than its
    // id; naming the stored entry is what lets an unsubscribe remove it.
    const std::optional<std::string> entry = catalogue.subscription_entry(channel.id);
    // For a creator subscribed under "@name" the payload is SetSubscription{"@name", false}; for
    // one with no stored entry it is SetSubscription{channel.id, true}.
    creator.with_action(state_setting(reko_action_spec(
        "subscribe", "Subscribe or unsubscribe", A::SetSubscription{entry.value_or(channel.id), !entry.has_value()})));
    return creator;
}

// The current video, when present, comes first among the root's children, ahead of navigation,
// library and settings.
std::vector<Resource> build_app_resource_tree(const Catalogue& catalogue) {
    Resource app("reko.app", "reko.application", "Reko");
    if (std::optional<Resource> current = build_current_resource(catalogue)) app.with_child(std::move(*current));
    app.with_child(build_navigation_resource())
        .with_child(build_library(catalogue))
        .with_child(build_settings(catalogue));
    std::vector<Resource> roots;
    roots.push_back(std::move(app));
    return roots;
}

// The device-sync resource is attached after the tree is built, so it is the root's last child.
std::vector<Resource> append_action_resources(const Catalogue& catalogue, const DeviceSyncView& device_sync) {
    std::vector<Resource> roots = build_app_resource_tree(catalogue);
    if (!roots.empty()) roots.front().with_child(build_device_sync_resources(device_sync));
    return roots;
}

// Converts the handle to a view and forwards it.
std::vector<Resource> append_action_resources(const Catalogue& catalogue, const DeviceSyncHandle& device_sync) {
    return append_action_resources(catalogue, device_sync_view(device_sync));
}

// Only each root's direct children are checked, so "reko.library" is found but "reko.videos" or
// "reko.video:x", which sit deeper, are not. The first match is returned by copy.
std::optional<Resource> find_child_resource(const std::vector<Resource>& roots, std::string_view address) {
    for (const Resource& root : roots)
        for (const Resource& child : root.children())
            if (child.address() == address) return child;
    return std::nullopt;
}

}  // namespace reko::actions
