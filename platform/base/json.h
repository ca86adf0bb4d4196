#pragma once
// JSON helpers over nlohmann-json.
//
// Writing keeps the declared key order (ordered_json) and never fails: invalid UTF-8 in a text is
// replaced, not thrown. Reading is strict: the whole input must be one value, nesting is bounded,
// and objects keep duplicate keys so that a reader can refuse them where its format does.
// The error texts follow one pattern everywhere ("invalid type: string \"x\", expected u64",
// "missing field `liked`", "unknown variant `X`, expected one of `A`, `B`").

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/json_value.h"
#include "platform/base/result.h"

namespace mavo::json {

inline constexpr size_t k_default_max_depth = 128;

// Parses exactly one JSON value; white space may surround it, nothing else may follow.
Result<Json> parse(std::string_view bytes, size_t max_depth = k_default_max_depth);

// Compact text (no white space between tokens). Never fails.
std::string write(const Json& value);

// Appends a key to an object even when it is already present (for building refusal fixtures).
void append_member(Json& object, std::string key, Json value);

// How a value is named in error texts: `string "x"`, `integer \`5\``, `boolean \`true\``, `map`, ...
std::string describe(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

Result<uint64_t> as_u64(const Json& value);
Result<uint32_t> as_u32(const Json& value);
Result<int64_t> as_i64(const Json& value);
Result<double> as_f64(const Json& value);
Result<bool> as_bool(const Json& value);
Result<std::string> as_string(const Json& value);

// The first member named `key`, or null when there is none.
const Json* find(const Json& object, std::string_view key);

// ---- externally tagged enumerations ----------------------------------------------------------
// A member without fields is the string of its name (or a one-key object from the name to null);
// a member with fields is a one-key object from the name to its content.

struct Variant {
    size_t index = 0;  // position of the name in the accepted list
    std::string name;
    const Json* content = nullptr;  // null for the bare string form
};

// Reads the tag of an enumeration value. `names` is the accepted member list in declaration order.
Result<Variant> read_variant(const Json& value, std::span<const std::string_view> names, std::string_view enum_name);

// For a member without fields: accepts the bare string or null content.
Status expect_unit(const Variant& v);

// For a member with one unnamed value (a newtype member): its content, refused when absent.
Result<const Json*> newtype_content(const Variant& v, std::string_view expectation);

// The fields of a struct member, given as an object of named fields or as an array of values in
// declaration order. `expectation` reads like "struct variant RekoAction::SetVideoLiked".
class Fields {
public:
    static Result<Fields> read(const Variant& v, std::string_view expectation, std::span<const std::string_view> names);
    static Result<Fields> read(const Json* content, std::string_view expectation,
                               std::span<const std::string_view> names);

    const Json& at(size_t i) const { return *values_[i]; }
    size_t size() const { return values_.size(); }

private:
    std::vector<const Json*> values_;
};

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
std::string unknown_field(std::string_view name, std::span<const std::string_view> names);

}  // namespace mavo::json
