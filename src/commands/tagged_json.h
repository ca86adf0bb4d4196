#pragma once
// One JSON form, one reader and one debug text for every enumeration whose members are small
// structs. A member struct names itself (`k_name`), lists its fields in declaration order
// (`k_fields`) and, when it has fields, ties them (`static auto tie(auto& self)`); the templates
// below do the rest, so the actions and operations cannot drift apart in how they are written.
//
// Written: a member without fields is the string of its name; a member with fields is a one-key
// object from its name to an object of its fields. Read: also {"Name":null} for the former and an
// array of the field values for the latter; unknown keys are ignored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "model/route_json.h"
#include "model/settings_json.h"
#include "platform/base/json.h"
#include "platform/base/result.h"

namespace reko::tagged {

using mavo::json::Json;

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

// The derived debug form of a field value: texts quoted and escaped, members by name.
void append_debug(std::string& out, const std::string& text);
void append_debug(std::string& out, bool b);
void append_debug(std::string& out, uint64_t n);
void append_debug(std::string& out, Setting s);
void append_debug(std::string& out, SponsorCategory c);
void append_debug(std::string& out, SponsorMode m);
void append_debug(std::string& out, const Route& r);

template <class T, class V>
struct is_alternative : std::false_type {};
template <class T, class... A>
struct is_alternative<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};

template <class T, class V>
concept AlternativeOf = is_alternative<T, V>::value;

template <class M>
inline constexpr bool has_fields = M::k_fields.size() != 0;

template <class V>
inline constexpr auto k_member_names = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::variant_alternative_t<I, V>::k_name...};
}(std::make_index_sequence<std::variant_size_v<V>>{});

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

// A member that carries a secret (a pairing invite) declares k_redacted; its field values never
// reach a debug text, and through it a log line or an error message.
template <class M, class F>
void append_field_debug(std::string& out, const F& field) {
    if constexpr (requires { M::k_redacted; }) {
        out += "<redacted>";
    } else {
        append_debug(out, field);
    }
}

template <class V>
std::string debug(const V& value) {
    return std::visit(
        [](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            std::string out(M::k_name);
            if constexpr (has_fields<M>) {
                out += " { ";
                size_t i = 0;
                std::apply(
                    [&](const auto&... f) {
                        ((out += i ? ", " : "", out += M::k_fields[i++], out += ": ", append_field_debug<M>(out, f)),
                         ...);
                    },
                    M::tie(m));
                out += " }";
            }
            return out;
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
        auto fields = mavo::json::Fields::read(tag, fmt::format("struct variant {}::{}", enum_name, M::k_name), M::k_fields);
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
    }(std::make_index_sequence<std::variant_size_v<V>>{});
}

// What every such enumeration answers about the member it holds; `Self` keeps its variant in
// `member` and names its type `Member`.
template <class Self>
class Enumeration {
public:
    size_t number() const { return self().member.index(); }
    std::string_view name() const { return k_member_names<typename Self::Member>[self().member.index()]; }

    template <class M>
    const M* get_if() const { return std::get_if<M>(&self().member); }

    // The JSON form as a value tree.
    Json to_value() const { return tagged::to_value(self().member); }

    // The derived debug form: the member's name, then its fields by name.
    std::string fmt() const { return debug(self().member); }

    bool operator==(const Enumeration&) const = default;

private:
    const Self& self() const { return static_cast<const Self&>(*this); }
};

template <class V>
mavo::Result<V> from_bytes(std::string_view bytes, std::string_view enum_name) {
    auto j = parse_payload(bytes);
    if (!j) return mavo::err(j.error());
    return from_value<V>(*j, enum_name);
}

}  // namespace reko::tagged
