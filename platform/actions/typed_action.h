#pragma once
// A decoded action that knows how to change a document. Each payload kind registers a decoder
// that turns bytes into one of these.

#include <string>
#include <string_view>

#include "platform/actions/action_error.h"
#include "platform/base/json_value.h"
#include "platform/base/result.h"

namespace mavo::doc {
class Document;
}

namespace mavo_actions {

class TypedAction {
public:
    virtual ~TypedAction() = default;

    // The payload kind the action travels under ("reko.action").
    virtual std::string_view kind() const = 0;
    // The value as its payload carries it.
    virtual mavo::json::Json to_json() const = 0;

    // The diagnostic rendering: the action's name followed by its fields.
    virtual std::string debug() const = 0;
    virtual mavo::Result<void, ActionError> apply(mavo::doc::Document& doc) const = 0;
    // A per-kind flag the registry carries with the action's specs and reports.
    virtual bool marker() const = 0;
};

}  // namespace mavo_actions
