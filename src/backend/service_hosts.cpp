/*
 * Builds the record of service addresses: the built-in defaults, then overrides read through a
 * lookup function so tests can supply their own. Each single-host variable must be an http or
 * https URL, or it is ignored with a warning and the default stays; the invidious variable adds
 * instances ahead of the built-in ones.
 */
#include "backend/service_hosts.h"

#include <cstdlib>

#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/net/http.h"

namespace reko {
namespace {

constexpr std::string_view k_target = "reko::api";
constexpr std::string_view k_invidious_variable = "MAVO_REKO_INVIDIOUS";

// One row per single-host variable; the pointer to member lets one loop in from_env write
// whichever field the row names.
struct HostVariable {
    const char* name;
    std::string ServiceHosts::*field;
    bool is_base;  // a base URL loses its trailing slashes; a full URL is kept as given
};

// Only the variables listed here are read in that loop; the invidious list is handled on its own.
const HostVariable k_host_variables[] = {
    {"MAVO_REKO_SITE_URL", &ServiceHosts::site, true},
    {"MAVO_REKO_IMAGES_URL", &ServiceHosts::images, true},
    {"MAVO_REKO_SPONSORBLOCK_URL", &ServiceHosts::sponsorblock, true},
    {"MAVO_REKO_DEARROW_URL", &ServiceHosts::dearrow, true},
    {"MAVO_REKO_DEARROW_THUMBNAILS_URL", &ServiceHosts::dearrow_thumbnails, true},
    {"MAVO_REKO_DISLIKES_URL", &ServiceHosts::dislikes, true},
    {"MAVO_REKO_DEMO_CLIP_URL", &ServiceHosts::demo_clip, false},
};

void warn_refused(std::string_view variable, std::string_view value) {
    mavo::log::warn(
        k_target, "ignored a service address that is not an http or https URL",
        {mavo::log::field("variable", variable), mavo::log::field("value", mavo_net::http::loggable_url(value))});
}

std::string without_trailing_slashes(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

// Pieces split on ",", trimmed, empty ones dropped, in their order.
std::vector<std::string> invidious_overrides(std::string_view raw) {
    std::string text = mavo::text::make_valid_utf8(raw);
    std::vector<std::string> bases;
    std::string_view rest = text;
    // The last piece has no comma after it: substr(0, npos) takes the rest and the loop ends
    // there. A trailing comma or a blank value leaves only empty pieces, which are dropped, so the
    // result may be empty.
    for (;;) {
        auto comma = rest.find(',');
        std::string_view piece = mavo::text::trim(rest.substr(0, comma));
        if (!piece.empty()) {
            // Pieces are kept as trimmed; unlike single hosts, their trailing slashes are not
            // removed.
            if (mavo_net::http::is_web_url(piece)) {
                bases.emplace_back(piece);
            } else {
                warn_refused(k_invidious_variable, piece);
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return bases;
}

}  // namespace

ServiceHosts ServiceHosts::defaults() {
    ServiceHosts hosts;
    hosts.site = "https://www.youtube.com";
    hosts.images = "https://i.ytimg.com";
    hosts.sponsorblock = "https://sponsor.ajay.app";
    hosts.dearrow = "https://sponsor.ajay.app";
    hosts.dearrow_thumbnails = "https://dearrow-thumb.ajay.app";
    hosts.dislikes = "https://returnyoutubedislikeapi.com";
    hosts.invidious = {
        "https://inv.nadeko.net",       "https://yewtu.be",
        "https://invidious.nerdvpn.de", "https://invidious.privacyredirect.com",
        "https://invidious.jing.rocks", "https://iv.melmac.space",
    };
    hosts.demo_clip = "https://test-videos.co.uk/vids/bigbuckbunny/mp4/h264/360/Big_Buck_Bunny_360_10s_1MB.mp4";
    return hosts;
}

ServiceHosts ServiceHosts::from_env() {
    return from_env([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

ServiceHosts ServiceHosts::from_env(const Lookup& lookup) {
    ServiceHosts hosts = defaults();
    for (const auto& variable : k_host_variables) {
        // A variable that is not set keeps the default without a warning; only a set but unusable
        // value warns.
        auto value = lookup(variable.name);
        if (!value) continue;
        std::string valid = mavo::text::make_valid_utf8(*value);
        std::string_view url = mavo::text::trim(valid);
        if (!mavo_net::http::is_web_url(url)) {
            // The warning carries the value as it was read, before UTF-8 repair and trimming.
            warn_refused(variable.name, *value);
            continue;
        }
        hosts.*variable.field = variable.is_base ? without_trailing_slashes(url) : std::string(url);
    }
    if (auto raw = lookup(k_invidious_variable)) {
        auto extra = invidious_overrides(*raw);
        // Overrides go in front in their own order and copies of built-in instances are not
        // removed, so "a,b" yields a, b, then all the defaults.
        hosts.invidious.insert(hosts.invidious.begin(), extra.begin(), extra.end());
    }
    return hosts;
}

}  // namespace reko
