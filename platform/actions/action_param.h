#pragma once
// Parameters an action asks for at invocation time, and the arguments an invocation supplies.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/json_value.h"

namespace mavo_actions {

class ActionParam {
public:
    // A text parameter: every parameter the registry offers today is one.
    static ActionParam text(std::string name);

    ActionParam& with_label(std::string label);
    ActionParam& with_description(std::string description);
    ActionParam& with_placeholder(std::string placeholder);
    // Extra JSON-schema members for the value ({"minLength": 1, "maxLength": 16384}).
    ActionParam& with_schema(mavo::json::Json schema);
    ActionParam& required();
    // The value never appears in a log, an error text, a debug form or the action history.
    ActionParam& redacted();

    const std::string& name() const { return name_; }
    const std::string& label() const { return label_; }
    const std::string& description() const { return description_; }
    const std::string& placeholder() const { return placeholder_; }
    const mavo::json::Json& schema() const { return schema_.get(); }
    bool is_required() const { return required_; }
    bool is_redacted() const { return redacted_; }

private:
    explicit ActionParam(std::string name) : name_(std::move(name)) {}

    std::string name_;
    std::string label_;
    std::string description_;
    std::string placeholder_;
    mavo::json::Value schema_ = mavo::json::Value::object();
    bool required_ = false;
    bool redacted_ = false;
};

// The JSON-schema object describing the arguments that the parameters accept, as assistants and
// the palette read it.
mavo::json::Json derive_input(const std::vector<ActionParam>& params);

// The arguments of one invocation: a JSON object from parameter name to value.
class ActionArgs {
public:
    ActionArgs() = default;
    explicit ActionArgs(mavo::json::Value values);

    // The text of the named argument; none when it is absent or not a text.
    std::optional<std::string> text(std::string_view name) const;

    const mavo::json::Json& values() const { return values_.get(); }

private:
    mavo::json::Value values_ = mavo::json::Value::object();
};

}  // namespace mavo_actions
