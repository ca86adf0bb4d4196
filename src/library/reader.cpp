/*
 * Reads the user's library out of the shared document and shows it in the Catalogue, in two steps.
 * read_library only looks at the document: it finds the maps under the library root key and
 * collects likes, comment likes, subscriptions and the queue into a LibraryRead. show_library then
 * replaces each catalogue part that differs and reads the settings from the document at that
 * moment. The liked list is kept in the catalogue's video order: show_liked rebuilds it,
 * show_new_likes walks only appended videos, and show_like edits one place, all tracked through
 * likes_listed_for. Subscriptions the document never mentions stay at the front of the list.
 */
#include "library/reader.h"

#include <algorithm>
#include <set>

#include "library/doc_values.h"

namespace reko {
namespace {

using mavo::doc::Document;
using mavo::doc::ObjId;

// A map whose keys cannot be read counts as one with no keys, so every caller simply walks an
// empty list.
std::vector<std::string> keys_of(const Document& doc, ObjId obj) {
    auto keys = doc.keys(obj);
    return keys ? std::move(*keys) : std::vector<std::string>{};
}

// The keys whose value is the boolean true, in the document's key order.
std::vector<std::string> true_keys(const Document& doc, ObjId obj) {
    std::vector<std::string> out;
    for (std::string& key : keys_of(doc, obj)) {
        // bool_at gives an optional, so the comparison with true skips keys whose value is false
        // as well as values that are not booleans.
        if (bool_at(doc, obj, key) == true) out.push_back(std::move(key));
    }
    return out;
}

// Compares before moving, so a part the document left as it was reports no change and is not
// reassigned.
template <class T>
bool replace_if_different(T& target, T value) {
    if (target == value) return false;
    target = std::move(value);
    return true;
}

}  // namespace

// Each value overlays the settings only when it has the right type: a setting needs a boolean, the
// quality needs valid text, and a sponsor category needs a word that parses to a mode. Any other
// value, or a missing key, leaves what `settings` held.
void read_settings(const Document& doc, ObjId obj, Settings& settings) {
    for (Setting s : k_all_settings) {
        if (auto b = bool_at(doc, obj, setting_document_key(s))) settings.set(s, *b);
    }
    // The lookup can fail, or succeed with no value at the key; both are skipped.
    if (auto v = doc.get(obj, "preferred_quality"); v && v->has_value()) {
        if (const std::string* q = mavo::doc::as_text(**v); q && is_valid_quality(*q)) settings.preferred_quality = *q;
    }
    if (auto categories = map_at(doc, obj, "sponsor_categories")) {
        // Only the categories in k_all_sponsor_categories are looked up, so keys the program does
        // not know are ignored.
        for (SponsorCategory c : k_all_sponsor_categories) {
            std::string_view api = sponsor_category_api_name(c);
            auto v = doc.get(*categories, api);
            if (!v || !v->has_value()) continue;
            const std::string* word = mavo::doc::as_text(**v);
            if (word == nullptr) continue;
            if (auto mode = sponsor_mode_from_document_word(*word))
                settings.sponsor_categories[std::string(api)] = *mode;
        }
    }
}

namespace {

// Entries the document has never mentioned (the sample catalogue's) are the model's own:
// subscribing to another channel must not make them vanish. They come first, then the document's.
EntryList merged_subscriptions(EntryList subscribed, const std::vector<std::string>& unsubscribed,
                               const std::vector<std::string>& model, size_t& own) {
    // binary_search needs both lists in ascending order, as the reader's key-ordered lists give
    // them; an entry in either one counts as mentioned.
    const auto mentioned = [&](const std::string& entry) {
        return std::binary_search(subscribed.begin(), subscribed.end(), entry) ||
               std::binary_search(unsubscribed.begin(), unsubscribed.end(), entry);
    };
    std::vector<std::string> merged;
    // Drops an entry that the model's own list holds twice.
    std::set<std::string, std::less<>> listed;
    for (const std::string& entry : model)
        if (!mentioned(entry) && listed.insert(entry).second) merged.push_back(entry);
    // Example: model [a, b, c], document subscribed [b, d], unsubscribed [c] gives merged [a] and
    // own 1. The result is [a, b, d]: c stays out because the document unsubscribed it.
    own = merged.size();
    // Each of the document's is mentioned, so none is among the model's own: no entry twice.
    subscribed.insert_front(std::move(merged));
    return subscribed;
}

LikedIds liked_in(const Document& doc, ObjId likes) {
    std::vector<std::string> ids = true_keys(doc, likes);
    return LikedIds(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
}

}  // namespace

// An empty likes map gives an empty set. Only a missing root or a missing likes map gives nothing.
std::optional<LikedIds> read_liked_ids(const Document& doc) {
    auto root = map_at(doc, mavo::doc::ROOT, k_library_root_key);
    if (!root) return std::nullopt;
    auto likes = map_at(doc, *root, "likes");
    if (!likes) return std::nullopt;
    return liked_in(doc, *likes);
}

// Without the root map every part stays absent, and show_library then leaves the catalogue alone.
// Each part below is present exactly when its own map exists.
LibraryRead read_library(const Document& doc) {
    LibraryRead read;
    LibraryRead::Maps& maps = read.maps;
    maps.root = map_at(doc, mavo::doc::ROOT, k_library_root_key);
    if (!maps.root) return read;
    maps.likes = map_at(doc, *maps.root, "likes");
    maps.comment_likes = map_at(doc, *maps.root, "comment_likes");
    maps.subscriptions = map_at(doc, *maps.root, "subscriptions");
    maps.queue = map_at(doc, *maps.root, "queue");
    maps.settings = map_at(doc, *maps.root, "settings");
    // The sponsor categories are looked for only inside the settings map.
    if (maps.settings) maps.sponsor_categories = map_at(doc, *maps.settings, "sponsor_categories");

    if (maps.likes) read.liked = liked_in(doc, *maps.likes);
    if (maps.comment_likes) {
        // Both true and false states are kept, unlike likes and queue; a non-boolean value is
        // dropped.
        std::map<std::string, bool> states;
        for (std::string& key : keys_of(doc, *maps.comment_likes)) {
            if (auto b = bool_at(doc, *maps.comment_likes, key)) states.emplace(std::move(key), *b);
        }
        read.comment_likes = std::move(states);
    }
    if (maps.subscriptions) {
        std::vector<std::string> subscribed;
        std::vector<std::string> unsubscribed;
        for (std::string& key : keys_of(doc, *maps.subscriptions)) {
            const std::optional<bool> value = bool_at(doc, *maps.subscriptions, key);
            // A value that is not a boolean goes into neither list, so the entry counts as
            // unmentioned.
            if (value) (*value ? subscribed : unsubscribed).push_back(std::move(key));
        }
        read.subscriptions.emplace(EntryList(std::move(subscribed)), std::move(unsubscribed));
    }
    if (maps.queue) read.queue = EntryList(true_keys(doc, *maps.queue));
    return read;
}

// Walks every video, so the order is the catalogue's video order. The walk is recorded in
// likes_listed_for even when the list comes out unchanged.
bool show_liked(const LikedIds& liked, Catalogue& catalogue) {
    std::vector<std::string> shown;
    for (const Video& v : catalogue.videos)
        if (liked.contains(v.id)) shown.push_back(v.id);
    catalogue.likes_listed_for.forget();
    catalogue.likes_listed_for.saw(catalogue.videos);
    if (catalogue.likes == shown) return false;
    catalogue.likes = std::move(shown);
    return true;
}

bool show_new_likes(const LikedIds& liked, Catalogue& catalogue) {
    // from is the first video not yet walked; 0 means no walk was recorded or the videos changed
    // other than by appending, and then only a whole walk is right.
    const size_t from = catalogue.likes_listed_for.from(catalogue.videos);
    if (from == 0) return show_liked(liked, catalogue);
    bool changed = false;
    for (size_t at = from; at < catalogue.videos.size(); ++at) {
        const std::string& id = catalogue.videos[at].id;
        if (!liked.contains(id)) continue;
        const std::optional<bool> shown = show_like(id, true, catalogue);
        // A liked entry that names an unknown video means the list is not show_liked's, so it is
        // rebuilt from the start.
        if (!shown) return show_liked(liked, catalogue);
        changed |= *shown;
    }
    catalogue.likes_listed_for.saw(catalogue.videos);
    return changed;
}

// Finds the position by binary search over the liked list, mapping each entry to its video's
// place. Example: videos [v0, v1, v2, v3] and likes [v1, v3]; liking v2 (place 2) ends with low at
// 1, giving [v1, v2, v3]. A video the catalogue does not know gives false: it cannot be shown.
std::optional<bool> show_like(std::string_view video_id, bool liked, Catalogue& catalogue) {
    const Video* video = catalogue.find_video(video_id);
    if (video == nullptr) return false;
    const auto place_of = [&](std::string_view id) -> std::optional<size_t> {
        const Video* shown = catalogue.find_video(id);
        if (shown == nullptr) return std::nullopt;
        return size_t(shown - catalogue.videos.data());
    };
    const size_t place = size_t(video - catalogue.videos.data());
    // The likes are in the videos' order: the first one not before the video's place.
    size_t low = 0;
    size_t high = catalogue.likes.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const std::optional<size_t> at = place_of(catalogue.likes[middle]);
        if (!at) return std::nullopt;
        if (*at < place) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // After the search, the video is listed exactly when the entry at low is its id.
    const bool shown = low < catalogue.likes.size() && catalogue.likes[low] == video_id;
    if (shown == liked) return false;
    if (liked) {
        catalogue.likes.insert(low, std::string(video_id));
    } else {
        catalogue.likes.erase(low);
    }
    return true;
}

// Without the root map nothing is touched, and neither out-parameter is written. The liked set is
// moved out only after show_liked has used it.
bool show_library(LibraryRead read, const Document& doc, Catalogue& catalogue, std::optional<LikedIds>* liked_out,
                  size_t* own_subscriptions) {
    if (!read.maps.root) return false;
    bool changed = false;

    if (read.liked) changed |= show_liked(*read.liked, catalogue);
    if (liked_out) *liked_out = std::move(read.liked);
    if (read.comment_likes) changed |= replace_if_different(catalogue.comment_likes, std::move(*read.comment_likes));
    // With no subscriptions map, every subscription the catalogue already has counts as its own.
    size_t own = catalogue.subscriptions.size();
    if (read.subscriptions) {
        auto& [subscribed, unsubscribed] = *read.subscriptions;
        changed |= replace_if_different(
            catalogue.subscriptions,
            merged_subscriptions(std::move(subscribed), unsubscribed, catalogue.subscriptions, own));
    }
    if (own_subscriptions) *own_subscriptions = own;
    if (read.queue) changed |= replace_if_different(catalogue.queue, std::move(*read.queue));
    if (read.maps.settings) {
        // The settings are overlaid on a copy of the current ones, so values the document lacks
        // stay as they were.
        Settings settings = catalogue.settings;
        read_settings(doc, *read.maps.settings, settings);
        changed |= replace_if_different(catalogue.settings, std::move(settings));
    }
    return changed;
}

bool read_shared_library(const Document& doc, Catalogue& catalogue, std::optional<LikedIds>* liked_out,
                         size_t* own_subscriptions) {
    return show_library(read_library(doc), doc, catalogue, liked_out, own_subscriptions);
}

}  // namespace reko
