#pragma once
// The page the window shows.

#include <cstdint>
#include <string>
#include <string_view>

namespace reko {

struct Route {
    enum class Kind : uint8_t {
        Home = 0,
        Trending = 1,
        Subscriptions = 2,
        Queue = 3,
        Watch = 4,     // arg: video id
        Channel = 5,   // arg: creator id
        Playlist = 6,  // arg: playlist id
        Search = 7,    // arg: query
        History = 8,
        Settings = 9,
    };

    Kind kind = Kind::Home;
    std::string arg;  // empty for the kinds without a payload

    static Route home() { return {Kind::Home, {}}; }
    static Route trending() { return {Kind::Trending, {}}; }
    static Route subscriptions() { return {Kind::Subscriptions, {}}; }
    static Route queue() { return {Kind::Queue, {}}; }
    static Route watch(std::string video_id) { return {Kind::Watch, std::move(video_id)}; }
    static Route channel(std::string channel_id) { return {Kind::Channel, std::move(channel_id)}; }
    static Route playlist(std::string playlist_id) { return {Kind::Playlist, std::move(playlist_id)}; }
    static Route search(std::string query) { return {Kind::Search, std::move(query)}; }
    static Route history() { return {Kind::History, {}}; }
    static Route settings() { return {Kind::Settings, {}}; }

    static bool has_payload(Kind k) {
        return k == Kind::Watch || k == Kind::Channel || k == Kind::Playlist || k == Kind::Search;
    }

    bool operator==(const Route&) const = default;
};

// The member name ("Home", "Watch", ...).
std::string_view route_name(Route::Kind kind);

}  // namespace reko
