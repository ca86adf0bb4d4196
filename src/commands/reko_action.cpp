/*
 * Holds the out-of-line parts of RekoAction: the one instantiation of its JSON writer that the
 * header's extern declaration points to, the queue-or-reply test, and the round trip through JSON
 * text.
 */
#include "commands/reko_action.h"

#include "commands/tagged_json.h"

namespace reko {

template mavo::json::Json tagged::Enumeration<RekoAction>::to_value() const;

// Four of the sixteen members answer true.
bool RekoAction::marks_queue_or_reply() const {
    return std::holds_alternative<AddToQueue>(member) || std::holds_alternative<SetQueueMembership>(member) ||
           std::holds_alternative<ReplyToComment>(member) || std::holds_alternative<SetCommentReply>(member);
}

std::string reko_action_to_json(const RekoAction& action) { return mavo::json::write(action.to_value()); }

mavo::Result<RekoAction> reko_action_from_json(std::string_view bytes) {
    // A parse error is passed on unchanged. Success wraps the decoded member through the explicit
    // variant constructor.
    auto member = tagged::from_bytes<RekoAction::Member>(bytes, "RekoAction");
    if (!member) return mavo::err(member.error());
    return RekoAction(std::move(*member));
}

}  // namespace reko
