#pragma once
// The JSON form of the enumerations of commands/tagged.h, with its reader.
//
// Written: a member without fields is the string of its name; a member with fields is a one-key
// object from its name to an object of its fields. Read: also {"Name":null} for the former and an
// array of the field values for the latter; unknown keys are ignored.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "commands/tagged.h"
#include "model/route_json.h"
#include "model/settings_json.h"
#include "platform/base/json.h"
#include "platform/base/result.h"

namespace reko::tagged {

// Action payloads arrive from the registry and from other replicas; none legitimately comes near this.
inline constexpr size_t k_max_payload_bytes = size_t{1} << 20;

// Parses a payload after checking its size; nothing but white space may follow the value.
mavo::Result<Json> parse_payload(std::string_view bytes);

// Field values. Texts are made valid UTF-8 so that a value tree can always be written.
Json encode(const std::string& text);
inline Json encode(bool b) { return b; }
inline Json encode(uint64_t n) { return n; }
Json encode(Setting s);
Json encode(SponsorCategory c);
Json encode(SponsorMode m);
Json encode(const Route& r);

mavo::Status decode(const Json& j, std::string& out);
mavo::Status decode(const Json& j, bool& out);
mavo::Status decode(const Json& j, uint64_t& out);
mavo::Status decode(const Json& j, Setting& out);
mavo::Status decode(const Json& j, SponsorCategory& out);
mavo::Status decode(const Json& j, SponsorMode& out);
mavo::Status decode(const Json& j, Route& out);

template <class V>
Json to_value(const V& value) {
    return std::visit(
        [](const auto& m) -> Json {
            using M = std::decay_t<decltype(m)>;
            if constexpr (!has_fields<M>) {
                return std::string(M::k_name);
            } else {
                Json fields = Json::object();
                size_t i = 0;
                std::apply([&](const auto&... f) { ((fields[std::string(M::k_fields[i++])] = encode(f)), ...); },
                           M::tie(m));
                Json out = Json::object();
                out[std::string(M::k_name)] = std::move(fields);
                return out;
            }
        },
        value);
}

template <class V, size_t I>
mavo::Result<V> read_member(const mavo::json::Variant& tag, std::string_view enum_name) {
    using M = std::variant_alternative_t<I, V>;
    M member{};
    if constexpr (!has_fields<M>) {
        if (auto unit = mavo::json::expect_unit(tag); !unit) return mavo::err(unit.error());
    } else {
        auto fields =
            mavo::json::Fields::read(tag, fmt::format("struct variant {}::{}", enum_name, M::k_name), M::k_fields);
        if (!fields) return mavo::err(fields.error());
        mavo::Status status;
        size_t i = 0;
        std::apply([&](auto&... f) { ((status ? (status = decode(fields->at(i++), f), 0) : 0), ...); }, M::tie(member));
        if (!status) return mavo::err(status.error());
    }
    return V(std::in_place_index<I>, std::move(member));
}

template <class V>
mavo::Result<V> from_value(const Json& j, std::string_view enum_name) {
    auto tag = mavo::json::read_variant(j, k_member_names<V>, enum_name);
    if (!tag) return mavo::err(tag.error());
    return [&]<size_t... I>(std::index_sequence<I...>) {
        using Reader = mavo::Result<V> (*)(const mavo::json::Variant&, std::string_view);
        static constexpr Reader k_readers[] = {&read_member<V, I>...};
        return k_readers[tag->index](*tag, enum_name);
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
}

template <class Self>
Json Enumeration<Self>::to_value() const {
    return tagged::to_value(self().member);
}

template <class V>
mavo::Result<V> from_bytes(std::string_view bytes, std::string_view enum_name) {
    auto j = parse_payload(bytes);
    if (!j) return mavo::err(j.error());
    return from_value<V>(*j, enum_name);
}

}  // namespace reko::tagged
