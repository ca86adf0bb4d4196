/*
 * Builds and completes the context that travels with an action: action_context titles it after the
 * action's JSON variant name, and enriched_by later adds the type, heads and actor that the host
 * records just before the action runs.
 */
#include "platform/actions/action_context.h"

#include "platform/actions/labels.h"
#include "platform/base/json.h"

namespace mavo_actions {

ActionContext ActionContext::enriched_by(std::string type_id_, std::vector<std::string> heads_,
                                         std::string actor_id_) const {
    // Works on a copy, so the context it is called on keeps its own host fields.
    ActionContext out = *this;
    out.type_id = std::move(type_id_);
    out.heads = std::move(heads_);
    out.actor_id = std::move(actor_id_);
    return out;
}

std::optional<std::string> json_variant_name(const mavo::json::Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // {"SetLiked": {...}} yields "SetLiked"; {} or an object with two keys yields none.
    if (value.is_object() && value.size() == 1) return value.begin().key();
    return std::nullopt;
}

ActionContext action_context(const mavo::json::Json& action, std::string source, std::string document_id) {
    ActionContext ctx;
    ctx.document_id = std::move(document_id);
    ctx.source = std::move(source);
    auto name = json_variant_name(action);
    // With no variant name, the title falls back to "Action".
    ctx.title = name ? humanize_identifier(*name) : std::string("Action");
    ctx.action = action;
    return ctx;
}

}  // namespace mavo_actions
