/*
 * Defines the non-template pieces of the tagged JSON form: a size-checked parse of a payload, and
 * encode, decode and debug-text overloads for each field type. The templates in
 * commands/tagged_json.h and commands/tagged.h choose among these overloads by each field's type,
 * so a member field of a new type needs a matching encode, decode and append_debug here.
 */
#include "commands/tagged_json.h"

#include "platform/base/text.h"

namespace reko::tagged {
namespace {

// Writes into out only on success; on an error out keeps its old value and the reader's text is
// passed on unchanged, which lets read_member stop at the first field that fails.
template <class T>
mavo::Status assign(mavo::Result<T> r, T& out) {
    if (!r) return mavo::err(r.error());
    out = std::move(*r);
    return mavo::Ok{};
}

}  // namespace

// The size check comes before parsing, so a payload of 1048577 bytes is refused with both sizes in
// the message and is never parsed, while one of exactly 1048576 bytes is parsed.
mavo::Result<Json> parse_payload(std::string_view bytes) {
    if (bytes.size() > k_max_payload_bytes) {
        return mavo::err(
            fmt::format("payload of {} bytes is over the limit of {} bytes", bytes.size(), k_max_payload_bytes));
    }
    return mavo::json::parse(bytes);
}

Json encode(const std::string& text) { return mavo::text::make_valid_utf8(text); }
Json encode(Setting s) { return setting_to_json(s); }
Json encode(SponsorCategory c) { return sponsor_category_to_json(c); }
Json encode(SponsorMode m) { return sponsor_mode_to_json(m); }
Json encode(const Route& r) { return route_to_json(r); }

mavo::Status decode(const Json& j, std::string& out) { return assign(mavo::json::as_string(j), out); }
mavo::Status decode(const Json& j, bool& out) { return assign(mavo::json::as_bool(j), out); }
mavo::Status decode(const Json& j, uint64_t& out) { return assign(mavo::json::as_u64(j), out); }
mavo::Status decode(const Json& j, Setting& out) { return assign(setting_from_json(j), out); }
mavo::Status decode(const Json& j, SponsorCategory& out) { return assign(sponsor_category_from_json(j), out); }
mavo::Status decode(const Json& j, SponsorMode& out) { return assign(sponsor_mode_from_json(j), out); }
mavo::Status decode(const Json& j, Route& out) { return assign(route_from_json(j), out); }

void append_debug(std::string& out, const std::string& text) { out += mavo::text::debug_quote(text); }
void append_debug(std::string& out, bool b) { out += b ? "true" : "false"; }
void append_debug(std::string& out, uint64_t n) { out += fmt::format("{}", n); }
void append_debug(std::string& out, Setting s) { out += setting_name(s); }
void append_debug(std::string& out, SponsorCategory c) { out += sponsor_category_name(c); }
void append_debug(std::string& out, SponsorMode m) { out += sponsor_mode_name(m); }

// Prints the route kind's name, and only for kinds with a payload adds the argument in parentheses
// through the append_debug overload for its type.
void append_debug(std::string& out, const Route& r) {
    out += route_name(r.kind);
    if (Route::has_payload(r.kind)) {
        out += '(';
        append_debug(out, r.arg);
        out += ')';
    }
}

}  // namespace reko::tagged
