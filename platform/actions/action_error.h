#pragma once
// The one error type of the action registry. Each variant prints in the debug form that reports
// and logs use: the variant name followed by its fields.

#include <string>
#include <variant>

namespace mavo_actions {

struct ActionError {
    // A payload that its kind's decoder could not read.
    struct Decode {
        std::string type_id;
        std::string source;
    };
    // A typed value that could not be written as a payload.
    struct Encode {
        std::string message;
    };
    // The document engine failed underneath an action.
    struct Automerge {
        std::string message;
    };
    // No decoder is registered for the payload's kind.
    struct UnknownType {
        std::string type_id;
    };
    // The action or its target declined the change.
    struct Refused {
        std::string message;
    };

    std::variant<Decode, Encode, Automerge, UnknownType, Refused> value;

    static ActionError decode(std::string type_id, std::string source);
    static ActionError encode(std::string message);
    static ActionError automerge(std::string message);
    static ActionError unknown_type(std::string type_id);
    static ActionError refused(std::string message);

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    template <class V>
    const V* as() const {
        return std::get_if<V>(&value);
    }

    // `Decode { type_id: "reko.action", source: "missing field `liked`" }`, `Refused("...")`.
    std::string debug() const;
};

}  // namespace mavo_actions
