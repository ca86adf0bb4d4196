#pragma once
// One debug text and one shape for every enumeration whose members are small structs. A member
// struct names itself (`k_name`), lists its fields in declaration order (`k_fields`) and, when it
// has fields, ties them (`static auto tie(auto& self)`); the templates below do the rest, so the
// actions and operations cannot drift apart. Their JSON forms are in commands/tagged_json.h, which
// only the code that writes or reads them includes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "model/route.h"
#include "model/settings.h"
#include "platform/base/json_value.h"

namespace reko::tagged {

using mavo::json::Json;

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
}
(std::make_index_sequence<std::variant_size_v<V>>{});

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

// What every such enumeration answers about the member it holds; `Self` keeps its variant in
// `member` and names its type `Member`.
template <class Self>
class Enumeration {
public:
    size_t number() const { return self().member.index(); }
    std::string_view name() const { return k_member_names<typename Self::Member>[self().member.index()]; }

    template <class M>
    const M* get_if() const {
        return std::get_if<M>(&self().member);
    }

    // The JSON form as a value tree; defined with the JSON forms (commands/tagged_json.h) and made
    // once, beside each enumeration's own JSON reader and writer.
    Json to_value() const;

    // The derived debug form: the member's name, then its fields by name.
    std::string fmt() const { return debug(self().member); }

    bool operator==(const Enumeration&) const = default;

private:
    const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace reko::tagged
