#pragma once
// Copies the user's library from the shared document into the model state.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "platform/doc/document.h"

namespace reko {

using LikedIds = std::set<std::string, std::less<>>;

// The user's library as one document holds it, read without a model to put it in: where its parts
// are and what each says. Reading it touches the document alone, so any thread that holds the
// document may do it.
struct LibraryRead {
    // Absent where the document has no such map.
    struct Maps {
        std::optional<mavo::doc::ObjId> root, likes, comment_likes, subscriptions, queue, settings, sponsor_categories;
    };
    Maps maps;
    // Every id marked liked; none without a "likes" map.
    std::optional<LikedIds> liked;
    std::optional<std::map<std::string, bool>> comment_likes;
    // The subscriptions' keys whose value is true and those whose value is false, each in key
    // order; none without a "subscriptions" map.
    std::optional<std::pair<EntryList, std::vector<std::string>>> subscriptions;
    std::optional<EntryList> queue;
};

LibraryRead read_library(const mavo::doc::Document& doc);
// Puts the read into the model as read_shared_library does; the settings come from `doc`, which is
// the document read or the same document since. The liked ids and the own subscriptions go where
// read_shared_library puts them.
bool show_library(LibraryRead read, const mavo::doc::Document& doc, Catalogue& catalogue,
                  std::optional<LikedIds>* liked = nullptr, size_t* own_subscriptions = nullptr);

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
