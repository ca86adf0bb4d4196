#pragma once
// The values a document holds: scalars and references to nested maps.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace mavo::doc {

// Names a map of one document. ROOT is the same in every document; the other ids are only
// meaningful in the document that handed them out.
struct ObjId {
    uint32_t index = 0;
    bool operator==(const ObjId&) const = default;
};
inline constexpr ObjId ROOT{0};

struct Null {
    bool operator==(const Null&) const = default;
};

// Raw bytes, kept apart from text, which is always valid UTF-8.
struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
};

using Scalar = std::variant<Null, bool, int64_t, uint64_t, double, std::string, Bytes>;
using Value = std::variant<Null, bool, int64_t, uint64_t, double, std::string, Bytes, ObjId>;

inline std::optional<ObjId> as_map(const Value& v) {
    if (auto* m = std::get_if<ObjId>(&v)) return *m;
    return std::nullopt;
}
inline const std::string* as_text(const Value& v) { return std::get_if<std::string>(&v); }
inline std::optional<bool> as_bool(const Value& v) {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    return std::nullopt;
}

inline Value to_value(const Scalar& s) {
    return std::visit([](const auto& x) -> Value { return x; }, s);
}

}  // namespace mavo::doc
