#include "library/reader.h"

#include <algorithm>
#include <set>

#include "library/doc_values.h"

namespace reko {
namespace {

using mavo::doc::Document;
using mavo::doc::ObjId;

std::vector<std::string> keys_of(const Document& doc, ObjId obj) {
    auto keys = doc.keys(obj);
    return keys ? std::move(*keys) : std::vector<std::string>{};
}

// The keys whose value is the boolean true, in the document's key order.
std::vector<std::string> true_keys(const Document& doc, ObjId obj) {
    std::vector<std::string> out;
    for (std::string& key : keys_of(doc, obj)) {
        if (bool_at(doc, obj, key) == true) out.push_back(std::move(key));
    }
    return out;
}

template <class T>
bool replace_if_different(T& target, T value) {
    if (target == value) return false;
    target = std::move(value);
    return true;
}

}  // namespace

void read_settings(const Document& doc, ObjId obj, Settings& settings) {
    for (Setting s : k_all_settings) {
        if (auto b = bool_at(doc, obj, setting_document_key(s))) settings.set(s, *b);
    }
    if (auto v = doc.get(obj, "preferred_quality"); v && v->has_value()) {
        if (const std::string* q = mavo::doc::as_text(**v); q && is_valid_quality(*q)) settings.preferred_quality = *q;
    }
    if (auto categories = map_at(doc, obj, "sponsor_categories")) {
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
std::vector<std::string> merged_subscriptions(const Document& doc, ObjId subscriptions,
                                              const std::vector<std::string>& model, size_t& own) {
    std::set<std::string, std::less<>> mentioned;
    std::vector<std::string> subscribed;
    for (std::string& key : keys_of(doc, subscriptions)) {
        const std::optional<bool> value = bool_at(doc, subscriptions, key);
        if (!value) continue;
        if (*value) subscribed.push_back(key);
        mentioned.insert(std::move(key));
    }
    std::vector<std::string> merged;
    std::set<std::string, std::less<>> listed;
    for (const std::string& entry : model)
        if (!mentioned.contains(entry) && listed.insert(entry).second) merged.push_back(entry);
    own = merged.size();
    for (std::string& entry : subscribed)
        if (listed.insert(entry).second) merged.push_back(std::move(entry));
    return merged;
}

}  // namespace

std::optional<LikedIds> read_liked_ids(const Document& doc) {
    auto root = map_at(doc, mavo::doc::ROOT, k_library_root_key);
    if (!root) return std::nullopt;
    auto likes = map_at(doc, *root, "likes");
    if (!likes) return std::nullopt;
    std::vector<std::string> ids = true_keys(doc, *likes);
    return LikedIds(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
}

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
    const size_t from = catalogue.likes_listed_for.from(catalogue.videos);
    if (from == 0) return show_liked(liked, catalogue);
    bool changed = false;
    for (size_t at = from; at < catalogue.videos.size(); ++at) {
        const std::string& id = catalogue.videos[at].id;
        if (!liked.contains(id)) continue;
        const std::optional<bool> shown = show_like(id, true, catalogue);
        if (!shown) return show_liked(liked, catalogue);
        changed |= *shown;
    }
    catalogue.likes_listed_for.saw(catalogue.videos);
    return changed;
}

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
    const bool shown = low < catalogue.likes.size() && catalogue.likes[low] == video_id;
    if (shown == liked) return false;
    if (liked) {
        catalogue.likes.insert(low, std::string(video_id));
    } else {
        catalogue.likes.erase(low);
    }
    return true;
}

bool read_shared_library(const Document& doc, Catalogue& catalogue, std::optional<LikedIds>* liked_out,
                         size_t* own_subscriptions) {
    auto root = map_at(doc, mavo::doc::ROOT, k_library_root_key);
    if (!root) return false;
    bool changed = false;

    std::optional<LikedIds> liked = read_liked_ids(doc);
    if (liked) changed |= show_liked(*liked, catalogue);
    if (liked_out) *liked_out = std::move(liked);
    if (auto comment_likes = map_at(doc, *root, "comment_likes")) {
        std::map<std::string, bool> states;
        for (std::string& key : keys_of(doc, *comment_likes)) {
            if (auto b = bool_at(doc, *comment_likes, key)) states.emplace(std::move(key), *b);
        }
        changed |= replace_if_different(catalogue.comment_likes, std::move(states));
    }
    size_t own = catalogue.subscriptions.size();
    if (auto subscriptions = map_at(doc, *root, "subscriptions")) {
        changed |=
            replace_if_different(catalogue.subscriptions,
                                 EntryList(merged_subscriptions(doc, *subscriptions, catalogue.subscriptions, own)));
    }
    if (own_subscriptions) *own_subscriptions = own;
    if (auto queue = map_at(doc, *root, "queue")) {
        changed |= replace_if_different(catalogue.queue, EntryList(true_keys(doc, *queue)));
    }
    if (auto settings_map = map_at(doc, *root, "settings")) {
        Settings settings = catalogue.settings;
        read_settings(doc, *settings_map, settings);
        changed |= replace_if_different(catalogue.settings, std::move(settings));
    }
    return changed;
}

}  // namespace reko
