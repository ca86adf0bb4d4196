/*
 * Checks, by plain byte comparison, that an address is an http or https URL whose host part is
 * present and does not start with a port.
 */
#include "platform/media/stream_url.h"

#include <array>

#include "platform/base/text.h"

namespace media::engine {
namespace {

// Lowers only the ASCII letters of url, so scheme_and_slashes must be given in lower case.
bool starts_with_scheme(std::string_view url, std::string_view scheme_and_slashes) {
    if (url.size() < scheme_and_slashes.size()) return false;
    for (size_t i = 0; i < scheme_and_slashes.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != scheme_and_slashes[i]) return false;
    }
    return true;
}

}  // namespace

bool is_stream_url(std::string_view url) {
    if (url.empty() || url.size() > k_max_stream_url_bytes) return false;
    if (mavo::text::has_control_char(url)) return false;
    if (url.find(' ') != std::string_view::npos) return false;

    std::string_view rest;
    for (std::string_view prefix : std::array<std::string_view, 2>{"http://", "https://"}) {
        if (starts_with_scheme(url, prefix)) rest = url.substr(prefix.size());
    }
    if (rest.empty()) return false;

    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    size_t at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    return !host.empty() && host.front() != ':';
}

}  // namespace media::engine
