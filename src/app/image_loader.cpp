#include "app/image_loader.h"

#include <memory>
#include <utility>
#include <vector>

namespace reko {

std::string image_fetch_url(std::string_view address) {
    if (address.starts_with("//")) return "https://" + std::string(address.substr(2));
    return std::string(address);
}

mavo_ui::image_store::Loader image_loader(std::optional<mavo_net::http::Client> client) {
    auto shared = std::make_shared<const std::optional<mavo_net::http::Client>>(std::move(client));
    return [shared](const std::string& address) -> std::optional<std::vector<uint8_t>> {
        if (!shared->has_value()) return std::nullopt;
        // The client refuses every scheme but http and https, on redirects too.
        auto response = (*shared)->get(image_fetch_url(address));
        if (!response || !response->error_for_status()) return std::nullopt;
        const std::string& body = response->body;
        return std::vector<uint8_t>(body.begin(), body.end());
    };
}

std::optional<mavo_net::http::Client> image_http_client() {
    const mavo_ui::image_store::StoreOptions options;
    auto built = mavo_net::http::blocking_client()
                     .user_agent(std::string(k_image_user_agent))
                     .timeout(k_image_timeout)
                     // Nothing larger could be decoded, so nothing larger is read.
                     .max_body_bytes(options.decode.max_encoded_bytes)
                     .build();
    if (!built) return std::nullopt;
    return std::move(built).value();
}

mavo_ui::image_store::ImageStore image_store_new() {
    return mavo_ui::image_store::ImageStore(image_loader(image_http_client()), mavo_ui::image_store::StoreOptions{});
}

}  // namespace reko
