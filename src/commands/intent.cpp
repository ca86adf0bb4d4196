/*
 * Gives every intent its place in one numbering and its accessible text. A Navigate intent takes
 * its number and text from the kind of its route. Every other member takes them from its position
 * in the variant: its number is shifted past the route numbers, and its text comes from a table
 * indexed by that position.
 */
#include "commands/intent.h"

#include <array>

namespace reko {
namespace {

// Must equal the number of Route::Kind values, which the switch below lists as ten. number()
// assumes those kinds convert to 0 through 9.
constexpr size_t k_route_count = 10;

// By member position; the first entry stands in for Navigate, whose text depends on the route.
constexpr std::array<std::string_view, std::variant_size_v<Intent::Member>> k_command_descriptions = {
    "",
    "Open video",
    "Clear watch history",
    "Open creator",
    "Open playlist",
    "Toggle result type",
    "Go back",
    "Subscribe or unsubscribe",
    "Seek video",
    "Play or pause",
    "Change segment handling",
    "Skip segment",
    "Change setting",
    "Search",
    "Change playback quality",
    "Like or unlike video",
    "Copy share link",
    "Show or hide navigation",
    "Search Reko actions",
    "Close action search",
    "Open search result",
    "Pair Grayjay device",
    "Sync approved devices now",
    "Approve device access",
    "Revoke device access",
};

// The five top-level views get their own text. Routes that need an id or a query all share "Open
// view".
std::string_view navigate_description(Route::Kind kind) {
    switch (kind) {
        case Route::Kind::Home:
            return "Open Home";
        case Route::Kind::Trending:
            return "Open Trending";
        case Route::Kind::Subscriptions:
            return "Open subscriptions";
        case Route::Kind::History:
            return "Open watch history";
        case Route::Kind::Settings:
            return "Open settings";
        case Route::Kind::Queue:
        case Route::Kind::Watch:
        case Route::Kind::Channel:
        case Route::Kind::Playlist:
        case Route::Kind::Search:
            break;
    }
    return "Open view";
}

}  // namespace

size_t Intent::number() const {
    if (const auto* nav = std::get_if<Navigate>(&member)) return static_cast<size_t>(nav->route.kind);
    // Navigate, at variant index 0, takes up all the numbers from 0 to 9, so the index is shifted
    // by k_route_count - 1. OpenVideo at index 1 becomes 10, and RevokeDevice at index 24 becomes
    // 33.
    return k_route_count + member.index() - 1;
}

std::string_view Intent::description() const {
    if (const auto* nav = std::get_if<Navigate>(&member)) return navigate_description(nav->route.kind);
    // The table's size comes from the variant, so every index has an entry. Entry 0 is never read
    // here because Navigate returns above.
    return k_command_descriptions[member.index()];
}

}  // namespace reko
