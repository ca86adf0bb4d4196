/*
 * Declares the closed set of window commands as a tagged enumeration. Each member struct carries
 * its wire name, its field names in declaration order and a tie of those fields, and the generic
 * templates of commands/tagged.h and commands/tagged_json.h use these to write, read and print it.
 * A RekoOperation holds one member in its variant, and its number, name, debug text and JSON form
 * all follow from that member's position and declarations. Senders turn an operation into text
 * with reko_operation_to_json. The receiver hands the kind and bytes to decode_operation, which
 * reads them only under k_reko_operation_kind and keeps a failed pairing payload out of its error
 * text.
 */
#pragma once
// The local commands of the window. They travel as JSON under the kind "reko.operation" through
// action addresses and the palette, and come back to the root widget to be performed.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "commands/tagged.h"
#include "model/route.h"
#include "platform/base/result.h"

namespace reko {

// The kind decode_operation compares against; an invocation under any other kind gets std::nullopt
// and is left for another decoder.
inline constexpr std::string_view k_reko_operation_kind = "reko.operation";

struct RekoOperation : tagged::Enumeration<RekoOperation> {
    struct TogglePlayback {
        static constexpr std::string_view k_name = "TogglePlayback";
        // Zero fields make has_fields false, so this member needs no tie: it is written as the
        // bare string "TogglePlayback" and read back from that string or from
        // {"TogglePlayback":null}.
        static constexpr std::array<std::string_view, 0> k_fields = {};
        bool operator==(const TogglePlayback&) const = default;
    };
    struct ToggleSidebar {
        static constexpr std::string_view k_name = "ToggleSidebar";
        static constexpr std::array<std::string_view, 0> k_fields = {};
        bool operator==(const ToggleSidebar&) const = default;
    };
    struct Share {
        static constexpr std::string_view k_name = "Share";
        // k_fields and tie must name the same fields in the same order, because the writer and
        // reader pair the i-th name with the i-th tied field. Share{"abc"} is written as
        // {"Share":{"video_id":"abc"}}.
        static constexpr std::array<std::string_view, 1> k_fields = {"video_id"};
        static auto tie(auto& s) { return std::tie(s.video_id); }
        std::string video_id;
        bool operator==(const Share&) const = default;
    };
    struct Navigate {
        static constexpr std::string_view k_name = "Navigate";
        static constexpr std::array<std::string_view, 1> k_fields = {"route"};
        static auto tie(auto& s) { return std::tie(s.route); }
        // A Route field is written and read through route_to_json and route_from_json, and its
        // debug text is the route's kind name followed by its argument when that kind has a
        // payload.
        Route route;
        bool operator==(const Navigate&) const = default;
    };
    struct OpenVideo {
        static constexpr std::string_view k_name = "OpenVideo";
        static constexpr std::array<std::string_view, 1> k_fields = {"video_id"};
        static auto tie(auto& s) { return std::tie(s.video_id); }
        std::string video_id;
        bool operator==(const OpenVideo&) const = default;
    };
    struct OpenChannel {
        static constexpr std::string_view k_name = "OpenChannel";
        static constexpr std::array<std::string_view, 1> k_fields = {"channel_id"};
        static auto tie(auto& s) { return std::tie(s.channel_id); }
        std::string channel_id;
        bool operator==(const OpenChannel&) const = default;
    };
    struct OpenPlaylist {
        static constexpr std::string_view k_name = "OpenPlaylist";
        static constexpr std::array<std::string_view, 1> k_fields = {"playlist_id"};
        static auto tie(auto& s) { return std::tie(s.playlist_id); }
        std::string playlist_id;
        bool operator==(const OpenPlaylist&) const = default;
    };
    struct Download {
        static constexpr std::string_view k_name = "Download";
        static constexpr std::array<std::string_view, 1> k_fields = {"video_id"};
        static auto tie(auto& s) { return std::tie(s.video_id); }
        std::string video_id;
        bool operator==(const Download&) const = default;
    };
    struct PairDevice {
        static constexpr std::string_view k_name = "PairDevice";
        static constexpr std::array<std::string_view, 1> k_fields = {"invite"};
        // Only the debug text looks at this flag: fmt() prints PairDevice { invite: <redacted> },
        // while to_value and reko_operation_to_json still write the invite itself.
        static constexpr bool k_redacted = true;
        static auto tie(auto& s) { return std::tie(s.invite); }
        std::string invite;
        bool operator==(const PairDevice&) const = default;
    };
    struct SyncDevices {
        static constexpr std::string_view k_name = "SyncDevices";
        static constexpr std::array<std::string_view, 0> k_fields = {};
        bool operator==(const SyncDevices&) const = default;
    };
    struct ApproveDevice {
        static constexpr std::string_view k_name = "ApproveDevice";
        static constexpr std::array<std::string_view, 1> k_fields = {"peer_id"};
        static auto tie(auto& s) { return std::tie(s.peer_id); }
        std::string peer_id;
        bool operator==(const ApproveDevice&) const = default;
    };
    struct RevokeDevice {
        static constexpr std::string_view k_name = "RevokeDevice";
        static constexpr std::array<std::string_view, 1> k_fields = {"peer_id"};
        static auto tie(auto& s) { return std::tie(s.peer_id); }
        std::string peer_id;
        bool operator==(const RevokeDevice&) const = default;
    };
    struct RecordHistory {
        static constexpr std::string_view k_name = "RecordHistory";
        static constexpr std::array<std::string_view, 1> k_fields = {"video_id"};
        static auto tie(auto& s) { return std::tie(s.video_id); }
        std::string video_id;
        bool operator==(const RecordHistory&) const = default;
    };
    struct RemoveHistory {
        static constexpr std::string_view k_name = "RemoveHistory";
        static constexpr std::array<std::string_view, 1> k_fields = {"video_id"};
        static auto tie(auto& s) { return std::tie(s.video_id); }
        std::string video_id;
        bool operator==(const RemoveHistory&) const = default;
    };
    struct ClearHistory {
        static constexpr std::string_view k_name = "ClearHistory";
        static constexpr std::array<std::string_view, 0> k_fields = {};
        bool operator==(const ClearHistory&) const = default;
    };

    // In member-number order: the position in this list is the member's number.
    using Member =
        std::variant<TogglePlayback, ToggleSidebar, Share, Navigate, OpenVideo, OpenChannel, OpenPlaylist, Download,
                     PairDevice, SyncDevices, ApproveDevice, RevokeDevice, RecordHistory, RemoveHistory, ClearHistory>;

    // Lets any member struct convert implicitly, as in RekoOperation op =
    // RekoOperation::Download{"abc"}. The AlternativeOf constraint admits exactly the fifteen
    // alternatives of Member and no other type.
    template <tagged::AlternativeOf<Member> M>
    RekoOperation(M m) : member(std::move(m)) {}
    // Takes a whole variant, as reko_operation_from_json does after the reader has picked the
    // alternative.
    explicit RekoOperation(Member m) : member(std::move(m)) {}

    // Compares the member variants, so two operations are equal only when they hold the same
    // alternative with equal fields.
    bool operator==(const RekoOperation&) const = default;

    Member member;
};

// Made once, in the operation's own source.
extern template mavo::json::Json tagged::Enumeration<RekoOperation>::to_value() const;

// Compact JSON; never fails, whatever the texts hold.
std::string reko_operation_to_json(const RekoOperation& operation);
// Reads under the enumeration name "RekoOperation", which appears in its error texts. It fails on
// a payload over k_max_payload_bytes, on text that is not JSON, on an unknown member name, or on a
// field of the wrong type.
mavo::Result<RekoOperation> reko_operation_from_json(std::string_view bytes);

// None when the kind is not "reko.operation" (the invocation is someone else's); else the
// operation or the reader's error text. The error never quotes a pairing invite.
std::optional<mavo::Result<RekoOperation>> decode_operation(std::string_view kind, std::string_view bytes);

}  // namespace reko
