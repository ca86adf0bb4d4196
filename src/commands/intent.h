#pragma once
// What a control means when it is activated. Controls never act themselves: they push an intent
// and the application handles it after the event. The intent also names the control for
// assistive technology, so every button, card and switch is described the same way.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/tagged.h"
#include "model/route.h"
#include "model/settings.h"

namespace reko {

struct Intent {
    struct Navigate {
        Route route;
        bool operator==(const Navigate&) const = default;
    };
    struct OpenVideo {
        std::string video_id;
        bool operator==(const OpenVideo&) const = default;
    };
    struct ClearHistory {
        bool operator==(const ClearHistory&) const = default;
    };
    struct OpenChannel {
        std::string channel_id;
        bool operator==(const OpenChannel&) const = default;
    };
    struct OpenPlaylist {
        std::string playlist_id;
        bool operator==(const OpenPlaylist&) const = default;
    };
    // 0 videos, 1 playlists, 2 creators.
    struct ToggleResultType {
        uint8_t kind = 0;
        bool operator==(const ToggleResultType&) const = default;
    };
    struct GoBack {
        bool operator==(const GoBack&) const = default;
    };
    // A toggle carries what its control showed when it was built: the press does what the user
    // saw it would, even when the library changed meanwhile (another window's save, taken in
    // between the picture and the press). Without it, the press starts from the library as it is.
    struct ToggleSubscription {
        std::string channel_id;
        std::optional<bool> subscribed = std::nullopt;
        bool operator==(const ToggleSubscription&) const = default;
    };
    // A fraction of the video's duration.
    struct Seek {
        double fraction = 0.0;
        bool operator==(const Seek&) const = default;
    };
    struct TogglePlayback {
        bool operator==(const TogglePlayback&) const = default;
    };
    struct CycleSponsorCategory {
        SponsorCategory category = SponsorCategory::Sponsor;
        std::optional<SponsorMode> mode = std::nullopt;
        bool operator==(const CycleSponsorCategory&) const = default;
    };
    struct SkipSegment {
        double target_seconds = 0.0;
        bool operator==(const SkipSegment&) const = default;
    };
    struct ToggleSetting {
        Setting setting = Setting::SponsorBlock;
        std::optional<bool> enabled = std::nullopt;
        bool operator==(const ToggleSetting&) const = default;
    };
    struct Search {
        bool operator==(const Search&) const = default;
    };
    struct SetQuality {
        std::string quality;
        bool operator==(const SetQuality&) const = default;
    };
    struct ToggleLike {
        std::string video_id;
        std::optional<bool> liked = std::nullopt;
        bool operator==(const ToggleLike&) const = default;
    };
    struct Share {
        std::string video_id;
        bool operator==(const Share&) const = default;
    };
    struct ToggleSidebar {
        bool operator==(const ToggleSidebar&) const = default;
    };
    struct OpenPalette {
        bool operator==(const OpenPalette&) const = default;
    };
    struct ClosePalette {
        bool operator==(const ClosePalette&) const = default;
    };
    // A palette result's address: a watch or channel deep link.
    struct OpenSearchResult {
        std::string address;
        bool operator==(const OpenSearchResult&) const = default;
    };
    struct PairDevice {
        bool operator==(const PairDevice&) const = default;
    };
    struct SyncDevices {
        bool operator==(const SyncDevices&) const = default;
    };
    struct ApproveDevice {
        std::string peer_id;
        bool operator==(const ApproveDevice&) const = default;
    };
    struct RevokeDevice {
        std::string peer_id;
        bool operator==(const RevokeDevice&) const = default;
    };

    // In member order; Navigate stands for ten numbers, one per route.
    using Member = std::variant<Navigate, OpenVideo, ClearHistory, OpenChannel, OpenPlaylist, ToggleResultType, GoBack,
                                ToggleSubscription, Seek, TogglePlayback, CycleSponsorCategory, SkipSegment,
                                ToggleSetting, Search, SetQuality, ToggleLike, Share, ToggleSidebar, OpenPalette,
                                ClosePalette, OpenSearchResult, PairDevice, SyncDevices, ApproveDevice, RevokeDevice>;

    template <tagged::AlternativeOf<Member> M>
    Intent(M m) : member(std::move(m)) {}
    explicit Intent(Member m) : member(std::move(m)) {}

    // The place in the one sequence of intents: 0–9 navigate to the routes in route order, the
    // commands follow from 10 to 33.
    size_t number() const;

    // The fixed accessible description of the control that carries this intent.
    std::string_view description() const;

    Intent clone() const { return *this; }

    template <class M>
    const M* get_if() const {
        return std::get_if<M>(&member);
    }

    bool operator==(const Intent&) const = default;

    Member member;
};

}  // namespace reko
