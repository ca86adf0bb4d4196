/*
 * Implements the pointer-held JSON value: constructors allocate a heap Json, copies deep-copy
 * through copy_of, moves hand over the pointer and leave the source null, and equality compares
 * the held contents.
 */
#include "platform/base/json_value.h"

#include "platform/base/json.h"

namespace mavo::json {
namespace {

// A moved-from source yields a fresh JSON null, not a null pointer, so a copy always holds a
// value.
std::unique_ptr<Json> copy_of(const std::unique_ptr<Json>& value) {
    return value ? std::make_unique<Json>(*value) : std::make_unique<Json>();
}

}  // namespace

Value::Value() : value_(std::make_unique<Json>()) {}
Value::Value(const Json& value) : value_(std::make_unique<Json>(value)) {}
Value::Value(Json&& value) : value_(std::make_unique<Json>(std::move(value))) {}
Value::Value(const Value& other) : value_(copy_of(other.value_)) {}
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) {
    if (this != &other) value_ = copy_of(other.value_);
    return *this;
}
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

Value Value::object() { return Value(Json::object()); }

bool Value::operator==(const Value& other) const {
    // Both moved-from compares equal; a moved-from value never equals one holding JSON null.
    if (!value_ || !other.value_) return value_ == other.value_;
    return *value_ == *other.value_;
}

}  // namespace mavo::json
