/*
 * Applies one RekoAction to the shared document. refusal turns some members away and checks the
 * preferred quality before anything is written; only then does the Apply visitor write. Each write
 * puts one or two scalars at a key in a map below the library root, making any missing maps along
 * the way. Writer turns each document engine failure into an automerge ActionError. The map and
 * key names match what reader.cpp reads.
 */
#include "library/reducer.h"

#include <fmt/format.h>

#include "library/doc_values.h"
#include "model/text_format.h"

namespace reko {
namespace {

using mavo::doc::Document;
using mavo::doc::ObjId;
using mavo_actions::ActionError;
using ActionResult = mavo::Result<void, ActionError>;

// The document engine's own failures, as the registry names them.
class Writer {
public:
    explicit Writer(Document& doc) : doc_(doc) {}

    // doc_map_entry gives the map at `key` under `parent`; its error passes through as an
    // automerge error.
    mavo::Result<ObjId, ActionError> map(ObjId parent, std::string_view key) {
        auto m = doc_map_entry(doc_, parent, key);
        if (!m) return mavo::err(ActionError::automerge(m.error()));
        return *m;
    }

    // The map at the end of a path of maps below the application's root map, each created as needed.
    mavo::Result<ObjId, ActionError> path(std::initializer_list<std::string_view> maps) {
        auto obj = map(mavo::doc::ROOT, k_library_root_key);
        for (std::string_view m : maps) {
            if (!obj) break;
            obj = map(*obj, m);
        }
        return obj;
    }

    ActionResult put(ObjId obj, std::string_view key, const mavo::doc::Scalar& value) {
        auto status = doc_.put(obj, key, value);
        if (!status) return mavo::err(ActionError::automerge(status.error()));
        return mavo::Ok{};
    }

    // Makes or finds the path's maps, then writes one value; a failing path means nothing is
    // written.
    ActionResult put_at(std::initializer_list<std::string_view> maps, std::string_view key,
                        const mavo::doc::Scalar& value) {
        auto obj = path(maps);
        if (!obj) return mavo::err(obj.error());
        return put(*obj, key, value);
    }

private:
    Document& doc_;
};

// Gives the refusal text, or nothing when the action may be applied. A SetPreferredQuality with an
// invalid quality is refused here, so such a quality is never written.
std::optional<std::string> refusal(const RekoAction& action) {
    using A = RekoAction;
    if (action.get_if<A::LikeVideo>() || action.get_if<A::SetHistoryEntry>() || action.get_if<A::ClearHistory>() ||
        action.get_if<A::ToggleSubscription>() || action.get_if<A::CyclePreferredQuality>()) {
        return std::string(k_refused_action_text);
    }
    if (auto* q = action.get_if<A::SetPreferredQuality>(); q && !is_valid_quality(q->quality)) {
        return fmt::format("unsupported preferred quality: {}", q->quality);
    }
    return std::nullopt;
}

// Each operator returns the first failing write's error, or Ok.
struct Apply {
    Writer& w;
    using A = RekoAction;

    ActionResult operator()(const A::SetVideoLiked& a) { return w.put_at({"likes"}, a.video_id, a.liked); }
    // AddToQueue always writes true, while SetQueueMembership writes whichever state it carries.
    ActionResult operator()(const A::AddToQueue& a) { return w.put_at({"queue"}, a.video_id, true); }
    ActionResult operator()(const A::SetQueueMembership& a) { return w.put_at({"queue"}, a.video_id, a.queued); }
    ActionResult operator()(const A::SetSubscription& a) {
        return w.put_at({"subscriptions"}, a.channel_id, a.subscribed);
    }
    ActionResult operator()(const A::SetSetting& a) {
        return w.put_at({"settings"}, setting_document_key(a.setting), a.enabled);
    }
    ActionResult operator()(const A::SetPreferredQuality& a) {
        return w.put_at({"settings"}, "preferred_quality", a.quality);
    }
    ActionResult operator()(const A::SetSponsorCategory& a) {
        return w.put_at({"settings", "sponsor_categories"}, sponsor_category_api_name(a.category),
                        std::string(sponsor_mode_document_word(a.mode)));
    }
    ActionResult operator()(const A::LikeComment& a) {
        // LikeComment builds its key with comment_key, falling back to "<video id>#<index>".
        // SetCommentLiked takes its comment_id as the key as it is.
        return w.put_at({"comment_likes"}, comment_key(a.video_id, a.index, a.comment_id), true);
    }
    ActionResult operator()(const A::SetCommentLiked& a) { return w.put_at({"comment_likes"}, a.comment_id, a.liked); }
    ActionResult operator()(const A::ReplyToComment& a) {
        std::string key = comment_key(a.video_id, a.index, a.comment_id);
        // Each reply is stored as text in a map named by the comment key, at a key that reply_id
        // derives from that key and the text.
        return w.put_at({"comment_replies", key}, reply_id(key, a.text), a.text);
    }
    ActionResult operator()(const A::SetCommentReply& a) {
        auto reply = w.path({"comment_replies", a.comment_id, a.reply_id});
        if (!reply) return mavo::err(reply.error());
        // The text goes first; when it fails, "active" is not written.
        if (auto r = w.put(*reply, "text", a.text); !r) return r;
        return w.put(*reply, "active", a.active);
    }
    // Refused before any write; listed so that a new member cannot be forgotten here.
    ActionResult operator()(const A::LikeVideo&) { return refused(); }
    ActionResult operator()(const A::SetHistoryEntry&) { return refused(); }
    ActionResult operator()(const A::ClearHistory&) { return refused(); }
    ActionResult operator()(const A::ToggleSubscription&) { return refused(); }
    ActionResult operator()(const A::CyclePreferredQuality&) { return refused(); }

    static ActionResult refused() { return mavo::err(ActionError::refused(std::string(k_refused_action_text))); }
};

}  // namespace

// Example: ("v1", 3, "c9") gives "c9", and ("v1", 3, "") gives "v1#3".
std::string comment_key(std::string_view video_id, uint64_t index, std::string_view comment_id) {
    if (!comment_id.empty()) return std::string(comment_id);
    return fmt::format("{}#{}", video_id, index);
}

ActionResult apply_reko_action(const RekoAction& action, Document& doc) {
    // The refusal check runs before a Writer exists, so a refused action never reaches the
    // document.
    if (auto refused = refusal(action)) return mavo::err(ActionError::refused(std::move(*refused)));
    Writer writer(doc);
    return std::visit(Apply{writer}, action.member);
}

}  // namespace reko
