/*
 * Each member struct describes its own wire shape. k_name is its tag, k_fields names its JSON
 * keys, and tie gives references to its data fields in the same order as k_fields, with matching
 * counts. The tagged helpers use these, with the Member variant, to write and read actions.
 * Set-style members carry the target value, while toggle-style ones carry only what to toggle.
 */
#pragma once
// The mutations of the shared library document. They travel as JSON under the kind "reko.action"
// and may come from other replicas, so their JSON form is exact to the byte.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "commands/tagged.h"
#include "model/settings.h"
#include "platform/base/result.h"

namespace reko {

// The kind under which these actions travel. Changing it changes the bytes that other replicas
// look for.
inline constexpr std::string_view k_reko_action_kind = "reko.action";

struct RekoAction : tagged::Enumeration<RekoAction> {
    // shared_action_for turns a like intent into SetVideoLiked, carrying the value the control
    // showed, rather than into this toggle form.
    struct LikeVideo {
        static constexpr std::string_view k_name = "LikeVideo";
        // These strings are the JSON keys on the wire. Renaming one changes the bytes and the key
        // that other replicas read.
        static constexpr std::array<std::string_view, 1> k_fields = {"video_id"};
        static auto tie(auto& s) { return std::tie(s.video_id); }
        std::string video_id;
        bool operator==(const LikeVideo&) const = default;
    };
    struct SetVideoLiked {
        static constexpr std::string_view k_name = "SetVideoLiked";
        static constexpr std::array<std::string_view, 2> k_fields = {"video_id", "liked"};
        // Returns references to the fields in k_fields order. Reordering either one without the
        // other pairs keys with the wrong values.
        static auto tie(auto& s) { return std::tie(s.video_id, s.liked); }
        std::string video_id;
        bool liked = false;
        bool operator==(const SetVideoLiked&) const = default;
    };
    struct AddToQueue {
        static constexpr std::string_view k_name = "AddToQueue";
        static constexpr std::array<std::string_view, 1> k_fields = {"video_id"};
        static auto tie(auto& s) { return std::tie(s.video_id); }
        std::string video_id;
        bool operator==(const AddToQueue&) const = default;
    };
    struct SetQueueMembership {
        static constexpr std::string_view k_name = "SetQueueMembership";
        static constexpr std::array<std::string_view, 2> k_fields = {"video_id", "queued"};
        static auto tie(auto& s) { return std::tie(s.video_id, s.queued); }
        std::string video_id;
        bool queued = false;
        bool operator==(const SetQueueMembership&) const = default;
    };
    struct SetHistoryEntry {
        static constexpr std::string_view k_name = "SetHistoryEntry";
        static constexpr std::array<std::string_view, 5> k_fields = {"owner_id", "video_id", "watched_at_ms", "present",
                                                                     "mutation_id"};
        // Five fields, so tie and k_fields must both stay at five entries in this order.
        static auto tie(auto& s) { return std::tie(s.owner_id, s.video_id, s.watched_at_ms, s.present, s.mutation_id); }
        std::string owner_id;
        std::string video_id;
        uint64_t watched_at_ms = 0;
        bool present = false;
        std::string mutation_id;
        bool operator==(const SetHistoryEntry&) const = default;
    };
    struct ClearHistory {
        static constexpr std::string_view k_name = "ClearHistory";
        static constexpr std::array<std::string_view, 3> k_fields = {"owner_id", "cleared_at_ms", "clear_id"};
        static auto tie(auto& s) { return std::tie(s.owner_id, s.cleared_at_ms, s.clear_id); }
        std::string owner_id;
        uint64_t cleared_at_ms = 0;
        std::string clear_id;
        bool operator==(const ClearHistory&) const = default;
    };
    // shared_action_for produces SetSubscription instead, naming the stored subscription entry
    // rather than necessarily the channel id.
    struct ToggleSubscription {
        static constexpr std::string_view k_name = "ToggleSubscription";
        static constexpr std::array<std::string_view, 1> k_fields = {"channel_id"};
        static auto tie(auto& s) { return std::tie(s.channel_id); }
        std::string channel_id;
        bool operator==(const ToggleSubscription&) const = default;
    };
    // channel_id may be a handle or channel address, whichever form the library stored the
    // subscription under.
    struct SetSubscription {
        static constexpr std::string_view k_name = "SetSubscription";
        static constexpr std::array<std::string_view, 2> k_fields = {"channel_id", "subscribed"};
        static auto tie(auto& s) { return std::tie(s.channel_id, s.subscribed); }
        std::string channel_id;
        bool subscribed = false;
        bool operator==(const SetSubscription&) const = default;
    };
    struct SetSetting {
        static constexpr std::string_view k_name = "SetSetting";
        static constexpr std::array<std::string_view, 2> k_fields = {"setting", "enabled"};
        static auto tie(auto& s) { return std::tie(s.setting, s.enabled); }
        Setting setting = Setting::SponsorBlock;
        bool enabled = false;
        bool operator==(const SetSetting&) const = default;
    };
    struct CyclePreferredQuality {
        static constexpr std::string_view k_name = "CyclePreferredQuality";
        // Carries no data: it has an empty key list and no tie.
        static constexpr std::array<std::string_view, 0> k_fields = {};
        bool operator==(const CyclePreferredQuality&) const = default;
    };
    // shared_action_for builds this only for a quality that passes is_valid_quality.
    struct SetPreferredQuality {
        static constexpr std::string_view k_name = "SetPreferredQuality";
        static constexpr std::array<std::string_view, 1> k_fields = {"quality"};
        static auto tie(auto& s) { return std::tie(s.quality); }
        std::string quality;
        bool operator==(const SetPreferredQuality&) const = default;
    };
    // Produced by shared_action_for with the mode after the one the control showed, or after the
    // stored mode.
    struct SetSponsorCategory {
        static constexpr std::string_view k_name = "SetSponsorCategory";
        static constexpr std::array<std::string_view, 2> k_fields = {"category", "mode"};
        static auto tie(auto& s) { return std::tie(s.category, s.mode); }
        SponsorCategory category = SponsorCategory::Sponsor;
        SponsorMode mode = SponsorMode::Skip;
        bool operator==(const SetSponsorCategory&) const = default;
    };
    // `index` is the comment's position in the video's comment list; the document forms the
    // comment key from it when `comment_id` is empty.
    struct LikeComment {
        static constexpr std::string_view k_name = "LikeComment";
        static constexpr std::array<std::string_view, 3> k_fields = {"video_id", "index", "comment_id"};
        static auto tie(auto& s) { return std::tie(s.video_id, s.index, s.comment_id); }
        std::string video_id;
        uint64_t index = 0;
        std::string comment_id;
        bool operator==(const LikeComment&) const = default;
    };
    struct SetCommentLiked {
        static constexpr std::string_view k_name = "SetCommentLiked";
        static constexpr std::array<std::string_view, 2> k_fields = {"comment_id", "liked"};
        static auto tie(auto& s) { return std::tie(s.comment_id, s.liked); }
        std::string comment_id;
        bool liked = false;
        bool operator==(const SetCommentLiked&) const = default;
    };
    // Like LikeComment, it names its comment by video and index, with comment_id as an optional
    // key.
    struct ReplyToComment {
        static constexpr std::string_view k_name = "ReplyToComment";
        static constexpr std::array<std::string_view, 4> k_fields = {"video_id", "index", "comment_id", "text"};
        static auto tie(auto& s) { return std::tie(s.video_id, s.index, s.comment_id, s.text); }
        std::string video_id;
        uint64_t index = 0;
        std::string comment_id;
        std::string text;
        bool operator==(const ReplyToComment&) const = default;
    };
    struct SetCommentReply {
        static constexpr std::string_view k_name = "SetCommentReply";
        static constexpr std::array<std::string_view, 4> k_fields = {"comment_id", "reply_id", "text", "active"};
        static auto tie(auto& s) { return std::tie(s.comment_id, s.reply_id, s.text, s.active); }
        std::string comment_id;
        std::string reply_id;
        std::string text;
        bool active = false;
        bool operator==(const SetCommentReply&) const = default;
    };

    // In member-number order: the position in this list is the member's number.
    using Member =
        std::variant<LikeVideo, SetVideoLiked, AddToQueue, SetQueueMembership, SetHistoryEntry, ClearHistory,
                     ToggleSubscription, SetSubscription, SetSetting, CyclePreferredQuality, SetPreferredQuality,
                     SetSponsorCategory, LikeComment, SetCommentLiked, ReplyToComment, SetCommentReply>;

    // Lets a member struct convert to RekoAction directly, as in the returns of shared_action_for.
    template <tagged::AlternativeOf<Member> M>
    RekoAction(M m) : member(std::move(m)) {}
    // Takes an already built variant, as reko_action_from_json does after decoding.
    explicit RekoAction(Member m) : member(std::move(m)) {}

    // Whether the action touches the watch queue or a comment reply; registry entries built from the
    // action carry the answer as their marker.
    bool marks_queue_or_reply() const;

    // Two actions are equal only when they hold the same member with equal fields.
    bool operator==(const RekoAction&) const = default;

    Member member;
};

// Made once, in the action's own source.
extern template mavo::json::Json tagged::Enumeration<RekoAction>::to_value() const;

// Compact JSON; never fails, whatever the texts hold.
std::string reko_action_to_json(const RekoAction& action);
// Fails when tagged::from_bytes cannot decode the bytes as one of the members.
mavo::Result<RekoAction> reko_action_from_json(std::string_view bytes);

}  // namespace reko
