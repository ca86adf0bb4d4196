/*
 * Builds text parameters fluently and turns a parameter list into the JSON-schema input object;
 * ActionArgs reads text arguments back out of an invocation's JSON object.
 */
#include "platform/actions/action_param.h"

#include "platform/base/json.h"

namespace mavo_actions {

using mavo::json::Json;

ActionParam ActionParam::text(std::string name) { return ActionParam(std::move(name)); }

ActionParam& ActionParam::with_label(std::string label) {
    label_ = std::move(label);
    return *this;
}
ActionParam& ActionParam::with_description(std::string description) {
    description_ = std::move(description);
    return *this;
}
ActionParam& ActionParam::with_placeholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    return *this;
}
ActionParam& ActionParam::with_schema(Json schema) {
    // A schema that is not an object (an array or a string) is replaced by an empty object, so
    // that its members can later be copied key by key.
    schema_ = schema.is_object() ? std::move(schema) : Json::object();
    return *this;
}
ActionParam& ActionParam::required() {
    required_ = true;
    return *this;
}
ActionParam& ActionParam::redacted() {
    redacted_ = true;
    return *this;
}

Json derive_input(const std::vector<ActionParam>& params) {
    Json properties = Json::object();
    Json required = Json::array();
    for (const ActionParam& p : params) {
        Json property = Json::object();
        property["type"] = "string";
        if (!p.label().empty()) property["title"] = p.label();
        if (!p.description().empty()) property["description"] = p.description();
        // Schema members are copied after the title and description and may override them or the
        // string type; the writeOnly flag that follows is set after this copy, so a schema cannot
        // turn it off.
        for (const auto& [key, value] : p.schema().items()) property[key] = value;
        // Tells a client not to echo the value back, the schema's own word for a secret input.
        if (p.is_redacted()) property["writeOnly"] = true;
        properties[p.name()] = std::move(property);
        // Names are listed in parameter order; when no parameter is required, the array is empty
        // but still present.
        if (p.is_required()) required.push_back(p.name());
    }
    Json input = Json::object();
    input["type"] = "object";
    input["properties"] = std::move(properties);
    input["required"] = std::move(required);
    return input;
}

ActionArgs::ActionArgs(mavo::json::Value values) : values_(std::move(values)) {}

std::optional<std::string> ActionArgs::text(std::string_view name) const {
    // Arguments that are not an object, or that hold a number under the name, read as absent.
    const Json* v = values().is_object() ? mavo::json::find(values(), name) : nullptr;
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

}  // namespace mavo_actions
