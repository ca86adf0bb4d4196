#pragma once
// Who dispatched an action into which document, carried with the action into the document's
// change record and the host's reports.

#include <optional>
#include <string>
#include <vector>

#include "platform/base/json_value.h"

namespace mavo_actions {

struct ActionContext {
    std::string document_id;
    std::string source;  // the caller's label ("Reko device sync import")
    std::string title;   // readable name of the action ("Set video liked")
    mavo::json::Value action;

    // Filled in by the host just before the action runs.
    std::string type_id;
    std::vector<std::string> heads;
    std::string actor_id;

    ActionContext enriched_by(std::string type_id, std::vector<std::string> heads, std::string actor_id) const;
};

// The kind label of an externally tagged JSON value: a string is its own name, an object with
// exactly one key is named by that key; anything else has none.
std::optional<std::string> json_variant_name(const mavo::json::Json& value);

// The context for an action given as its JSON value, titled after its variant name.
ActionContext action_context(const mavo::json::Json& action, std::string source, std::string document_id);

}  // namespace mavo_actions
