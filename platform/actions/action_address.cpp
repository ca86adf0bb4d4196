/*
 * Turns an ActionAddress into "resource/action" text and back. Encoding percent-escapes both
 * parts, '/' included, so the only raw slash left is the separator. Decoding splits at that slash
 * and unescapes each side. It refuses text with no slash or a second one, a broken escape, or an
 * empty part.
 */
#include "platform/actions/action_address.h"

#include <fmt/format.h>

namespace mavo_actions {
namespace {

// Escapes as uppercase %XX and passes every other byte through, non-ASCII included, so "a/b"
// becomes "a%2Fb".
void escape_into(std::string& out, std::string_view part) {
    for (char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '%' || c == '/' || c < 0x20 || c == 0x7f) {
            out += fmt::format("%{:02X}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view part) {
    std::string out;
    for (size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '%') {
            out += part[i];
            continue;
        }
        // Two characters must follow '%', so "%4" at the end is refused.
        if (i + 2 >= part.size()) return std::nullopt;
        int hi = hex_digit(part[i + 1]);
        int lo = hex_digit(part[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // Accepts lowercase hex and escapes that encode never makes, such as "%41" for "A".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace

std::string ActionAddress::encode() const {
    std::string out;
    escape_into(out, resource);
    out += '/';
    escape_into(out, action);
    return out;
}

std::optional<ActionAddress> ActionAddress::decode(std::string_view text) {
    size_t slash = text.find('/');
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
    auto resource = unescape(text.substr(0, slash));
    auto action = unescape(text.substr(slash + 1));
    if (!resource || !action || resource->empty() || action->empty()) return std::nullopt;
    return ActionAddress{std::move(*resource), std::move(*action)};
}

}  // namespace mavo_actions
