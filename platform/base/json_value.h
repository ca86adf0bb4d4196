#pragma once
// A JSON value that a widely included header can hold, take and give without the JSON library's
// definitions, which cost every unit that includes them a good part of its compile time. The value
// lives behind a pointer; only code that builds or reads it includes platform/base/json.h.

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace mavo::json {

using Json = nlohmann::ordered_json;

class Value {
public:
    // JSON null.
    Value();
    Value(const Json& value);
    Value(Json&& value);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    static Value object();

    const Json& get() const { return *value_; }
    Json& get() { return *value_; }

    bool operator==(const Value& other) const;

private:
    // Null only in a moved-from value, which may still be assigned to, copied or destroyed.
    std::unique_ptr<Json> value_;
};

}  // namespace mavo::json
