#pragma once
// Where thumbnails, avatars and banners come from: the image store's loader over one shared HTTP
// client. Every failure (no client, a refused address, the network, an error status, an
// oversized body) is an answer without bytes, and the widget keeps its placeholder.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http.h"
#include "platform/ui/image_store/image_store.h"

namespace reko {

// Image hosts answer some clients with smaller or no pictures, so the loader presents itself as
// a common browser.
inline constexpr std::string_view k_image_user_agent =
    "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0";
inline constexpr std::chrono::seconds k_image_timeout{10};

// The URL an image address is fetched from: the site hands out scheme-relative addresses
// ("//host/path"), which are fetched over https; any other address is used as it is.
std::string image_fetch_url(std::string_view address);

// The loader over a client; without one it answers nothing for every address.
mavo_ui::image_store::Loader image_loader(std::optional<mavo_net::http::Client> client);

// A client made for images, or none when it cannot be built; the interrupt, when given, ends its
// calls.
std::optional<mavo_net::http::Client> image_http_client(std::shared_ptr<mavo_net::http::Interrupt> interrupt = {});

// A store whose loader uses a client made for images; when the store goes, loads still waiting on
// a server end at once.
mavo_ui::image_store::ImageStore image_store_new(mavo_ui::image_store::StoreOptions options = {});

}  // namespace reko
