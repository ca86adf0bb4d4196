#pragma once
// Turns fetched image bytes into pixels the scene can draw. The bytes come from the network, so
// the size of the encoded data is checked before any decoder sees it and the dimensions a header
// claims are checked before any pixel memory is allocated.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/base/result.h"
#include "platform/ui/draw/image.h"

namespace mavo_ui::image_store {

enum class ImageFormat : uint8_t { Unknown, Jpeg, Png, Webp };

struct DecodeLimits {
    // Larger encoded data is refused unread.
    size_t max_encoded_bytes = 8 * 1024 * 1024;
    // A header claiming a wider or taller picture is refused before decoding.
    uint32_t max_side = 4096;
    // JPEGs larger than this on their longer side are decoded at a reduced scale (a half, a
    // quarter, ...) that still keeps the longer side at least this long; 0 keeps the full size.
    uint32_t preferred_side = 2048;
    // The box the picture is drawn to cover, when known: a larger picture comes out scaled down
    // to the smallest size that still covers it. 0 by 0 leaves the size to the rules above.
    uint32_t cover_width = 0;
    uint32_t cover_height = 0;
};

// The format named by the data's leading magic bytes; the address or any content type is not trusted.
ImageFormat sniff_format(std::span<const uint8_t> bytes);
std::string_view format_name(ImageFormat format);

// Premultiplied BGRA pixels (Cairo's ARGB32 on this platform), or the reason the data was refused.
mavo::Result<Image> decode_image(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});

}  // namespace mavo_ui::image_store
