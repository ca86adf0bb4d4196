#pragma once
// Remote pictures for the widgets: the interface thread asks for an address every frame until the
// picture is there; loading and decoding happen on the store's own threads, so asking never
// waits. Copies of a store are handles onto one cache.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/draw/image.h"
#include "platform/ui/image_store/decode.h"

namespace mavo_ui::image_store {

// Fetches the encoded bytes of one address, or nothing when they cannot be had. Called on the
// store's threads, several at once, so it must be safe to share.
using Loader = std::function<std::optional<std::vector<uint8_t>>(const std::string& address)>;

struct StoreOptions {
    // Loads running at once.
    size_t threads = 3;
    // Decoded pixels kept, never more; the least recently asked-for pictures go first.
    size_t cache_bytes = 64 * 1024 * 1024;
    // Addresses that gave nothing, remembered so they are not fetched again each frame.
    size_t failed_entries = 4096;
    DecodeLimits decode;
    // Called once when the last handle goes, so that loads still waiting on a server end now
    // rather than at their time-out: the loader should give up what it is waiting for.
    std::function<void()> on_close;
};

class ImageStore {
public:
    explicit ImageStore(Loader loader, StoreOptions options = {});

    // The picture when it is ready, else nothing; an address never seen before is queued. A
    // picture larger than the box it is drawn to cover (cover_width by cover_height, when given)
    // is decoded no larger than needed. An address is not fetched again while it loads, after it
    // failed, or after its picture was dropped to keep the cache within its bound.
    std::optional<Image> get(std::string_view address, uint32_t cover_width = 0, uint32_t cover_height = 0) const;

    // Loads queued or running.
    size_t pending() const;

    // Called on a loading thread each time a picture has been stored, from now on (none stops
    // it), so the window can sleep while loads run and wake when one has something to show: the
    // widget that asked for the picture gets it from its next get(). Must be quick.
    void on_loaded(std::function<void()> notify) const;

    // Waits until no load is queued or running, or the limit has passed; true when idle.
    bool block_until_idle(std::chrono::nanoseconds limit) const;

    // Bytes of decoded pixels held in the cache.
    size_t cached_bytes() const;

    friend bool operator==(const ImageStore& a, const ImageStore& b) { return a.owner_ == b.owner_; }

private:
    struct State;
    struct Owner;

    static void worker_loop(std::shared_ptr<State> state);

    std::shared_ptr<Owner> owner_;
};

}  // namespace mavo_ui::image_store
