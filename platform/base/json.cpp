/*
 * Parses JSON into a Json tree that keeps object members in document order, duplicates included.
 * It also writes a tree back compactly and reads typed values out of it, with errors in a fixed
 * "invalid type: ..., expected ..." style. parse drives Builder through nlohmann's SAX interface,
 * and Builder keeps a stack of pointers to the containers still open. read_variant, expect_unit,
 * newtype_content and Fields::read decode enums and records from a variant's name and content.
 * Their results point into the tree they read, so that tree must outlive them.
 */
#include "platform/base/json.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace mavo::json {
namespace {

using ObjectVector = Json::object_t::Container;

// Builds the tree through the SAX interface so that duplicate keys survive and depth is bounded.
class Builder : public nlohmann::json_sax<Json> {
public:
    explicit Builder(size_t max_depth) : max_depth_(max_depth) {}

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool v) override { return add(Json(v)); }
    bool number_integer(number_integer_t v) override { return add(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return add(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return add(Json(v)); }
    bool string(string_t& v) override { return add(Json(std::move(v))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override {
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        // nlohmann prefixes "[json.exception.parse_error.101] parse error at line 1, column 2: "
        if (auto p = error_.find("] "); p != std::string::npos) error_ = error_.substr(p + 2);
        return false;
    }

    Json take() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    // Object members are appended straight to the underlying vector under the key last given to
    // key(), so a repeated key adds a second member instead of overwriting the first. The returned
    // pointer stays usable while that child is open, because nothing else is added to its parent
    // until close pops it.
    Json* place(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json* parent = stack_.back();
        if (parent->is_array()) {
            parent->push_back(std::move(v));
            return &parent->back();
        }
        auto& members = static_cast<ObjectVector&>(*parent->get_ptr<Json::object_t*>());
        members.emplace_back(std::move(pending_key_), std::move(v));
        return &members.back().second;
    }
    bool add(Json v) {
        place(std::move(v));
        return true;
    }
    bool open(Json v) {
        // The stack counts open containers, so with max_depth 2 "[[1]]" parses and "[[[1]]]"
        // fails. A max_depth of 0 accepts only a scalar document. Returning false stops the parse.
        if (stack_.size() >= max_depth_) return fail(fmt::format("nesting deeper than {} levels", max_depth_));
        stack_.push_back(place(std::move(v)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
    bool fail(std::string msg) {
        error_ = std::move(msg);
        return false;
    }

    size_t max_depth_;
    Json root_;
    std::vector<Json*> stack_;
    std::string pending_key_;
    std::string error_;
};

std::string quote_names(std::span<const std::string_view> names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

}  // namespace

Result<Json> parse(std::string_view bytes, size_t max_depth) {
    Builder builder(max_depth);
    bool ok = false;
    try {
        // Strict mode makes any text after the value an error, and comments are not accepted.
        // Builder's error text, when it has one, becomes the message; otherwise "invalid JSON" is
        // reported.
        ok = Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        return err(std::string(e.what()));
    }
    if (!ok) return err(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return builder.take();
}

std::string write(const Json& value) {
    try {
        // Writes compact output with no spaces or indentation. Non-ASCII text is written as it is,
        // and invalid UTF-8 bytes are replaced instead of raising an error.
        return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    } catch (...) {
        return "null";  // unreachable: replace mode does not throw
    }
}

void append_member(Json& object, std::string key, Json value) {
    // A value that is not an object is replaced by an empty object, so its old content is
    // discarded.
    if (!object.is_object()) object = Json::object();
    // The member is appended even when its key already exists, so find still returns the earlier
    // member.
    static_cast<ObjectVector&>(*object.get_ptr<Json::object_t*>()).emplace_back(std::move(key), std::move(value));
}

std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", v.get<double>());
        case Json::value_t::string:
            // The string is written as JSON, so it appears quoted and escaped.
            return fmt::format("string {}", write(v));
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

Result<uint64_t> as_u64(const Json& v) {
    // A negative signed integer is refused, and so is any floating-point value, even a whole one.
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer()) {
        int64_t i = v.get<int64_t>();
        if (i < 0) return err(fmt::format("invalid value: integer `{}`, expected u64", i));
        return static_cast<uint64_t>(i);
    }
    return err(invalid_type(v, "u64"));
}

Result<uint32_t> as_u32(const Json& v) {
    if (v.is_number_integer() || v.is_number_unsigned()) {
        // is_number_integer is also true for unsigned numbers, so only a signed value can be
        // negative here. For example, 4294967296 passes this test and then fails the range check
        // below.
        if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0) {
            return err(fmt::format("invalid value: integer `{}`, expected u32", v.get<int64_t>()));
        }
        uint64_t u = v.get<uint64_t>();
        if (u > std::numeric_limits<uint32_t>::max())
            return err(fmt::format("invalid value: integer `{}`, expected u32", u));
        return static_cast<uint32_t>(u);
    }
    return err(invalid_type(v, "u32"));
}

Result<int64_t> as_i64(const Json& v) {
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        // Unsigned values above 9223372036854775807 would wrap to negative, so they are refused.
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return err(fmt::format("invalid value: integer `{}`, expected i64", u));
        }
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return err(invalid_type(v, "i64"));
}

Result<double> as_f64(const Json& v) {
    // Integers are accepted as well and converted, which can round values beyond 2^53.
    if (v.is_number()) return v.get<double>();
    return err(invalid_type(v, "f64"));
}

Result<bool> as_bool(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return err(invalid_type(v, "a boolean"));
}

Result<std::string> as_string(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return err(invalid_type(v, "a string"));
}

// Scans the members in order; with duplicate keys the first member wins, and a non-object gives
// null.
const Json* find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    for (const auto& [k, v] : object.items()) {
        if (k == key) return &v;
    }
    return nullptr;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return fmt::format("unknown variant `{}`, expected one of {}", name, quote_names(names));
}

std::string unknown_field(std::string_view name, std::span<const std::string_view> names) {
    return fmt::format("unknown field `{}`, expected one of {}", name, quote_names(names));
}

// Accepts two forms. A bare string names a unit variant with no content. An object with exactly
// one entry names the variant by its key, with the entry's value as content. The index is the
// name's position in names. An unknown name lists every allowed name, as in "unknown variant `x`,
// expected one of `a`, `b`".
Result<Variant> read_variant(const Json& value, std::span<const std::string_view> names, std::string_view enum_name) {
    Variant v;
    if (value.is_string()) {
        v.name = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1) {
        auto it = value.items().begin();
        v.name = it.key();
        v.content = &it.value();
    } else if (value.is_object()) {
        return err(fmt::format("invalid type: map with {} entries, expected enum {} as a map with one entry",
                               value.size(), enum_name));
    } else {
        return err(invalid_type(value, fmt::format("enum {}", enum_name)));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == v.name) {
            v.index = i;
            return v;
        }
    }
    return err(unknown_variant(v.name, names));
}

Status expect_unit(const Variant& v) {
    // Both a bare string and a one-entry object whose value is null count as a unit variant.
    if (v.content == nullptr || v.content->is_null()) return Ok{};
    return err(invalid_type(*v.content, "unit variant"));
}

Result<const Json*> newtype_content(const Variant& v, std::string_view expectation) {
    if (v.content == nullptr) return err(fmt::format("invalid type: unit variant, expected {}", expectation));
    return v.content;
}

Result<Fields> Fields::read(const Variant& v, std::string_view expectation, std::span<const std::string_view> names) {
    if (v.content == nullptr) return err(fmt::format("invalid type: unit variant, expected {}", expectation));
    return read(v.content, expectation, names);
}

// content must not be null. An array is read by position and must have exactly names.size()
// elements: [1,2] against three names gives "invalid length 2, expected ... with 3 elements". An
// object is matched by key. Keys not in names are skipped without error, a key given twice is
// refused, and the first name left unmatched is reported as missing.
Result<Fields> Fields::read(const Json* content, std::string_view expectation,
                            std::span<const std::string_view> names) {
    Fields f;
    f.values_.assign(names.size(), nullptr);
    const size_t n = names.size();
    if (content->is_array()) {
        if (content->size() != n) {
            return err(fmt::format("invalid length {}, expected {} with {} element{}", content->size(), expectation, n,
                                   n == 1 ? "" : "s"));
        }
        for (size_t i = 0; i < n; ++i) f.values_[i] = &(*content)[i];
        return f;
    }
    if (!content->is_object()) return err(invalid_type(*content, expectation));
    for (const auto& [key, value] : content->items()) {
        for (size_t i = 0; i < n; ++i) {
            if (names[i] != key) continue;
            if (f.values_[i] != nullptr) return err(fmt::format("duplicate field `{}`", key));
            f.values_[i] = &value;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (f.values_[i] == nullptr) return err(fmt::format("missing field `{}`", names[i]));
    }
    return f;
}

}  // namespace mavo::json
