/*
 * Stores one decoder per kind and decodes an encoded action by looking up its kind, checking its
 * size and calling the decoder with the payload text.
 */
#include "platform/actions/action_registry.h"

#include <fmt/format.h>

namespace mavo_actions {

void ActionRegistry::register_typed_action(std::string kind, Decoder decoder) {
    decoders_.insert_or_assign(std::move(kind), std::move(decoder));
}

bool ActionRegistry::has_decoder(std::string_view kind) const { return decoders_.find(kind) != decoders_.end(); }

mavo::Result<std::unique_ptr<TypedAction>, ActionError> ActionRegistry::decode(const EncodedAction& action) const {
    auto it = decoders_.find(action.kind);
    // A kind stored with an empty decoder is reported as unknown.
    if (it == decoders_.end() || !it->second) return mavo::err(ActionError::unknown_type(action.kind));
    // The limit is 1,048,576 bytes; a payload one byte larger is refused as a decode error before
    // the decoder runs.
    if (action.json.size() > k_max_payload_bytes) {
        return mavo::err(ActionError::decode(
            action.kind,
            fmt::format("payload of {} bytes exceeds the limit of {} bytes", action.json.size(), k_max_payload_bytes)));
    }
    return it->second(action.json);
}

}  // namespace mavo_actions
