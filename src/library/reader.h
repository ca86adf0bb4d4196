#pragma once
// Copies the user's library from the shared document into the model state.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "model/catalogue.h"
#include "platform/doc/document.h"

namespace reko {

using LikedIds = std::set<std::string, std::less<>>;

// Replaces each part of the model (likes, comment likes, subscriptions, queue, settings) whose
// document form is readable and differs; true when anything was replaced. Unreadable values are
// skipped and leave the model's value as it was. Every id the document marks liked, shown or
// not, goes to `liked` when given.
// `own_subscriptions`, when given, is how many subscriptions at the front of the model's list
// are its own: entries the document does not mention, which come before the document's.
bool read_shared_library(const mavo::doc::Document& doc, Catalogue& catalogue, std::optional<LikedIds>* liked = nullptr,
                         size_t* own_subscriptions = nullptr);

// Overlays the settings the document holds in its "settings" map on `settings`.
void read_settings(const mavo::doc::Document& doc, mavo::doc::ObjId settings_map, Settings& settings);

// Every video id the document marks liked, known to the catalogue or not; none without a "likes" map.
std::optional<LikedIds> read_liked_ids(const mavo::doc::Document& doc);
// The model lists the liked videos it knows, in its video order; true when that list changed.
bool show_liked(const LikedIds& liked, Catalogue& catalogue);
// As show_liked, walking only the videos appended since the likes were last listed, unless the
// videos changed otherwise.
bool show_new_likes(const LikedIds& liked, Catalogue& catalogue);
// One video liked or no longer liked, taken into the list show_liked made, at the place the whole
// walk would give it (a video's id stands once in the model's videos); true when the list changed.
// Nothing when the list holds a video the model does not know: it is not show_liked's, and a whole
// walk is needed.
std::optional<bool> show_like(std::string_view video_id, bool liked, Catalogue& catalogue);

}  // namespace reko
