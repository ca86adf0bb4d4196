#pragma once
// A playable stream through public Invidious instances, for when the main backend has none:
// each instance is asked for a progressive MP4 in two formats, and the first server that
// actually delivers bytes wins.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/service_hosts.h"

namespace reko::backend::proxy {

struct ProxyStream {
    std::string video_id;
    std::string url;  // the request that served bytes
    std::string mime;
    std::string quality;
    uint32_t itag = 0;
    bool has_audio = true;

    bool operator==(const ProxyStream&) const = default;
};

struct Budget {
    // No try starts once this much has passed since the first.
    std::chrono::milliseconds overall{6000};
    // Each try's own limit; a try started in time may run this long past the overall budget.
    std::chrono::milliseconds per_try{2500};
    // The monotonic clock; replaced in tests.
    std::function<std::chrono::steady_clock::time_point()> now;
};

inline constexpr std::string_view k_user_agent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

// The configured instances (those of MAVO_REKO_INVIDIOUS first, then the built-in ones) that
// are web addresses, in order.
std::vector<std::string> instances(const ServiceHosts& hosts);

// "{base}/latest_version?id={}&itag={}&local=true", the id percent-encoded.
std::string latest_version_url(std::string_view base, std::string_view video_id, uint32_t itag);

// The first instance and format that answers a range request with bytes; nothing otherwise.
std::optional<ProxyStream> resolve_stream(const ServiceHosts& hosts, std::string_view video_id,
                                          const Budget& budget = {});

}  // namespace reko::backend::proxy
