#pragma once
// Where every outside service lives. The built-in record points at the public services; code is
// handed a record rather than reading addresses of its own, so tests can point every service at
// a loopback server and an end-to-end run can override one through the environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reko {

struct ServiceHosts {
    // Base URLs (scheme, host, optional path prefix) without a trailing slash.
    std::string site;    // the video site's pages
    std::string images;  // the video site's image host
    std::string sponsorblock;
    std::string dearrow;             // DeArrow branding answers
    std::string dearrow_thumbnails;  // DeArrow's thumbnail renderer
    std::string dislikes;
    // Invidious instances in the order they are tried.
    std::vector<std::string> invidious;
    // A full URL of a short clip the player can always open.
    std::string demo_clip;

    static ServiceHosts defaults();

    // The defaults with the overrides of the environment: MAVO_REKO_<SERVICE>_URL for each single
    // host, and MAVO_REKO_INVIDIOUS, comma-separated, for instances tried before the built-in
    // ones. Values that are not http or https URLs are ignored with a warning.
    static ServiceHosts from_env();

    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;
    static ServiceHosts from_env(const Lookup& lookup);

    bool operator==(const ServiceHosts&) const = default;
};

}  // namespace reko
