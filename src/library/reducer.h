#pragma once
// The only writer of the shared library document: applies one `RekoAction` to it.

#include <string>
#include <string_view>

#include "commands/reko_action.h"
#include "platform/actions/action_error.h"
#include "platform/doc/document.h"

namespace reko {

inline constexpr std::string_view k_refused_action_text = "this Reko action is not accepted by the shared document";

// Checks first and writes nothing when the action is refused; an error of the document engine
// stops the action midway (the executor rolls the change back).
mavo::Result<void, mavo_actions::ActionError> apply_reko_action(const RekoAction& action, mavo::doc::Document& doc);

// The comment id when there is one, else "<video id>#<index>".
std::string comment_key(std::string_view video_id, uint64_t index, std::string_view comment_id);

}  // namespace reko
