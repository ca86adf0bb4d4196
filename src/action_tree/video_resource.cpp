/*
 * Turns a catalogue video into a registry resource. The resource offers open, like, queue,
 * mark-watched, download and share actions, and optionally one child per comment for the first
 * k_comment_limit comments. Comments have no ids, so comment_key hashes their fields into a stable
 * key; that key addresses the comment resource and looks up its like state. Comment labels go
 * through collapse_white_space and then shortened_comment_text, so the registry gets one line of
 * bounded length.
 */
#include "action_tree/video_resource.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>

#include "action_tree/specs.h"
#include "commands/reko_action.h"
#include "platform/actions/labels.h"
#include "platform/base/fnv.h"
#include "platform/base/text.h"

namespace reko::actions {

namespace {

using mavo_actions::ActionSpec;
using mavo_actions::Resource;
using A = RekoAction;
using O = RekoOperation;

// Kept whole up to this many characters; a longer text is cut shorter still, so that the
// ellipsis always replaces a few characters rather than one.
constexpr size_t k_comment_text_whole = 48;
constexpr size_t k_comment_text_cut = 45;
// Added after every hashed field, so moving characters between adjacent fields, "ab"+"c" against
// "a"+"bc", changes the hash.
constexpr uint8_t k_field_separator = 0xff;

// Runs of white space become one space; the ends are trimmed.
std::string collapse_white_space(std::string_view text) {
    // The text is made valid UTF-8 first, because the glib stepping below assumes valid sequences.
    const std::string valid = mavo::text::make_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    bool pending_space = false;
    for (const char* p = valid.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
        const char* next = g_utf8_next_char(p);
        if (g_unichar_isspace(g_utf8_get_char(p))) {
            // A space is only noted once something has been written, and only emitted before the
            // next visible character, so leading and trailing white space both vanish: "  a \n b "
            // becomes "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out.append(p, static_cast<size_t>(next - p));
    }
    return out;
}

std::string shortened_comment_text(std::string_view text) {
    std::string collapsed = collapse_white_space(text);
    // Length is counted in characters, not bytes; the cut uses a character offset, so a multibyte
    // character is never split. A 48-character text is kept whole, while a 49-character one
    // becomes 45 characters plus "…".
    const auto chars = static_cast<size_t>(g_utf8_strlen(collapsed.c_str(), static_cast<gssize>(collapsed.size())));
    if (chars <= k_comment_text_whole) return collapsed;
    const char* end = g_utf8_offset_to_pointer(collapsed.c_str(), static_cast<glong>(k_comment_text_cut));
    collapsed.resize(static_cast<size_t>(end - collapsed.c_str()));
    return collapsed + "…";
}

Resource build_comment_resource(const Catalogue& catalogue, std::string_view video_id, const Comment& comment) {
    const std::string key = comment_key(video_id, comment);
    const auto like_state = catalogue.comment_likes.find(key);
    // A key missing from the map counts as not liked, so its action is "Like comment" with payload
    // true.
    const bool liked = like_state != catalogue.comment_likes.end() && like_state->second;

    Resource resource(fmt::format("reko.comment:{}", key), "reko.comment", comment_label(comment));
    resource.with_action(state_setting(
        reko_action_spec("like", liked ? "Unlike comment" : "Like comment", A::SetCommentLiked{key, !liked})));
    resource.with_action(
        text_parameter_action_spec("reply", "Reply to comment", "Reply", "your reply…", 1,
                                   [key](std::string_view text) { return reply_payload_builder(key, text); }));
    return resource;
}

}  // namespace

std::string comment_key(std::string_view video_id, const Comment& comment) {
    mavo::Fnv1a64 hash;
    for (std::string_view field :
         {std::string_view(video_id), std::string_view(comment.author), std::string_view(comment.initials),
          std::string_view(comment.text), std::string_view(comment.time_ago)})
        hash.add(field).add_byte(k_field_separator);
    // The hash is zero-padded to 16 hex digits, so a hash of 0xabc gives "v#0000000000000abc" for
    // video "v".
    return fmt::format("{}#{:016x}", video_id, hash.value());
}

std::string comment_label(const Comment& comment) {
    const std::string text = shortened_comment_text(comment.text);
    // An empty author drops the "Author: " prefix, leaving just the shortened text.
    return mavo_actions::display_label(comment.author.empty() ? text : fmt::format("{}: {}", comment.author, text));
}

std::optional<Resource> build_video_resource(const Catalogue& catalogue, std::string_view video_id,
                                             bool with_comments) {
    const Video* video = catalogue.find_video(video_id);
    if (video == nullptr) return std::nullopt;
    // Addresses and payloads use the id stored on the found record.
    const std::string& id = video->id;
    const bool liked = catalogue.is_liked(id);
    const bool queued = catalogue.is_queued(id);

    Resource resource(fmt::format("reko.video:{}", id), "reko.video", mavo_actions::display_label(video->title));
    add_operation(resource, "open", "Open video", O::OpenVideo{id});

    // The label stays "Like video" in both states; only the payload flips, to the negation of the
    // current like state.
    ActionSpec like = reko_action_spec("like", "Like video", A::SetVideoLiked{id, !liked});
    like.with_description("Set the like state for this video");
    resource.with_action(state_setting(std::move(like)));

    ActionSpec queue =
        reko_action_spec("queue", queued ? "Remove from queue" : "Add to queue", A::SetQueueMembership{id, !queued});
    queue.with_description("Set membership in the shared watch queue").with_contract(document_action_contract());
    resource.with_action(state_setting(std::move(queue)));

    if (auto watched = operation_action_spec("mark-watched", "Mark watched", O::RecordHistory{id})) {
        watched->with_description("Add this video to owner-local, device-synchronised watch history");
        resource.with_action(std::move(*watched));
    }
    if (auto download = operation_action_spec("download", "Download video", O::Download{id})) {
        // Download is always attached but marked unavailable with a reason code, so it is listed
        // but cannot run.
        download->unavailable("download_storage_unavailable", "Reko has no host-granted download storage capability");
        resource.with_action(std::move(*download));
    }
    if (auto share = operation_action_spec("share", "Copy share link", O::Share{id})) {
        // Share replaces its operation contract with the contract that names the clipboard and
        // sharing capabilities.
        share->with_contract(share_contract());
        resource.with_action(std::move(*share));
    }

    if (with_comments) {
        // Comments are added only when asked for, capped at k_comment_limit (50), in catalogue
        // order.
        const size_t count = std::min(video->comments.size(), k_comment_limit);
        for (size_t i = 0; i < count; ++i)
            resource.with_child(build_comment_resource(catalogue, id, video->comments[i]));
    }
    return resource;
}

}  // namespace reko::actions
