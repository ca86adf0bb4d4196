#include "app/image_loader.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace reko {

namespace {

std::optional<std::vector<uint8_t>> fetch(const std::optional<mavo_net::http::Client>& client,
                                          const std::string& address) {
    if (!client) return std::nullopt;
    // The client refuses every scheme but http and https, on redirects too.
    auto response = client->get(image_fetch_url(address));
    if (!response || !response->error_for_status()) return std::nullopt;
    const std::string& body = response->body;
    return std::vector<uint8_t>(body.begin(), body.end());
}

}  // namespace

std::string image_fetch_url(std::string_view address) {
    if (address.starts_with("//")) return "https://" + std::string(address.substr(2));
    return std::string(address);
}

mavo_ui::image_store::Loader image_loader(std::optional<mavo_net::http::Client> client) {
    auto shared = std::make_shared<const std::optional<mavo_net::http::Client>>(std::move(client));
    return [shared](const std::string& address) { return fetch(*shared, address); };
}

std::optional<mavo_net::http::Client> image_http_client(std::shared_ptr<mavo_net::http::Interrupt> interrupt) {
    const mavo_ui::image_store::StoreOptions options;
    auto built = mavo_net::http::blocking_client()
                     .user_agent(std::string(k_image_user_agent))
                     .timeout(k_image_timeout)
                     // Nothing larger could be decoded, so nothing larger is read.
                     .max_body_bytes(options.decode.max_encoded_bytes)
                     .interrupt(std::move(interrupt))
                     .build();
    if (!built) return std::nullopt;
    return std::move(built).value();
}

// The client is built by the first load, on the store's own thread, not with the store: building
// it loads the HTTP library, which the window's first frame need not wait for.
// A store that goes ends the loads still waiting for their servers.
mavo_ui::image_store::ImageStore image_store_new(mavo_ui::image_store::StoreOptions options) {
    struct Transport {
        std::once_flag built;
        std::shared_ptr<mavo_net::http::Interrupt> interrupt = std::make_shared<mavo_net::http::Interrupt>();
        std::optional<mavo_net::http::Client> client;
    };
    auto transport = std::make_shared<Transport>();
    auto loader = [transport](const std::string& address) {
        std::call_once(transport->built, [&] { transport->client = image_http_client(transport->interrupt); });
        return fetch(transport->client, address);
    };
    options.on_close = [interrupt = transport->interrupt] { interrupt->fire(); };
    return mavo_ui::image_store::ImageStore(std::move(loader), std::move(options));
}

}  // namespace reko
