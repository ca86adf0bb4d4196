#pragma once
// Small encoded pictures made with the codec libraries themselves, for tests that need real
// image files without keeping binary fixtures. Header only: a test that includes it links the
// toolkit library, which brings the codecs.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

namespace reko::test_support {

// width × height straight RGBA pixels, all of one colour.
inline std::vector<uint8_t> solid_rgba(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    return px;
}

inline std::vector<uint8_t> encode_png(int width, int height, const std::vector<uint8_t>& rgba) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(width);
    img.height = png_uint_32(height);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error("png size");
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error("png write");
    out.resize(size);
    return out;
}

inline std::vector<uint8_t> encode_jpeg(int width, int height, const std::vector<uint8_t>& rgba, int quality = 95) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, rgba.data(), width, width * 4, height, TJPF_RGBA, &buffer, &size, TJSAMP_444,
                               quality, 0);
    std::vector<uint8_t> out;
    if (rc == 0) out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    if (rc != 0) throw std::runtime_error("jpeg write");
    return out;
}

inline std::vector<uint8_t> encode_webp(int width, int height, const std::vector<uint8_t>& rgba) {
    uint8_t* buffer = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &buffer);
    if (size == 0) throw std::runtime_error("webp write");
    std::vector<uint8_t> out(buffer, buffer + size);
    WebPFree(buffer);
    return out;
}

}  // namespace reko::test_support
