/*
 * Builds each ActionError variant and renders it in debug form by visiting the variant with one
 * overload per alternative.
 */
#include "platform/actions/action_error.h"

#include <fmt/format.h>

#include "platform/base/text.h"

namespace mavo_actions {

using mavo::text::debug_quote;

// Each factory wraps its strings in the matching alternative, so a caller can build an error
// without naming the nested struct.
ActionError ActionError::decode(std::string type_id, std::string source) {
    return {Decode{std::move(type_id), std::move(source)}};
}
ActionError ActionError::encode(std::string message) { return {Encode{std::move(message)}}; }
ActionError ActionError::automerge(std::string message) { return {Automerge{std::move(message)}}; }
ActionError ActionError::unknown_type(std::string type_id) { return {UnknownType{std::move(type_id)}}; }
ActionError ActionError::refused(std::string message) { return {Refused{std::move(message)}}; }

std::string ActionError::debug() const {
    struct Render {
        std::string operator()(const Decode& e) const {
            // The doubled braces print as literal braces, and each string field goes through
            // debug_quote before it is formatted.
            return fmt::format("Decode {{ type_id: {}, source: {} }}", debug_quote(e.type_id), debug_quote(e.source));
        }
        std::string operator()(const Encode& e) const { return fmt::format("Encode({})", debug_quote(e.message)); }
        std::string operator()(const Automerge& e) const {
            return fmt::format("Automerge({})", debug_quote(e.message));
        }
        std::string operator()(const UnknownType& e) const {
            return fmt::format("UnknownType({})", debug_quote(e.type_id));
        }
        std::string operator()(const Refused& e) const { return fmt::format("Refused({})", debug_quote(e.message)); }
    };
    // If an alternative is added to the variant without a matching operator() here, this visit
    // stops compiling.
    return std::visit(Render{}, value);
}

}  // namespace mavo_actions
