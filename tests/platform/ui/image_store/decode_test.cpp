/*
 * Checks decoding of encoded bytes into premultiplied BGRA images. It covers format sniffing, size
 * limits read from headers before pixels are decoded, and refusal of foreign or truncated data. It
 * also covers reduced-scale JPEG decoding and decoding large pictures down to cover a box. Helpers
 * forge PNG, JPEG and WebP headers that claim other sizes, recomputing the PNG header checksum.
 * The last part encodes PNGs in every pixel form, interlaced or not, and compares the scaled
 * result byte for byte with a reference average computed here. It then checks that files cut or
 * garbled in their rows are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/image_store/decode.h"
#include "tests/support/image_bytes.h"

namespace {

using mavo_ui::Image;
using mavo_ui::image_store::decode_image;
using mavo_ui::image_store::DecodeLimits;
using mavo_ui::image_store::ImageFormat;
using mavo_ui::image_store::sniff_format;
using namespace reko::test_support;

using Encoder = std::function<std::vector<uint8_t>(int, int, const std::vector<uint8_t>&)>;

// Each encoder is wrapped in the same std::function type so a test table can hold any of them in
// one field.
const Encoder k_png = [](int w, int h, const std::vector<uint8_t>& px) { return encode_png(w, h, px); };
const Encoder k_jpeg = [](int w, int h, const std::vector<uint8_t>& px) { return encode_jpeg(w, h, px); };
const Encoder k_webp = [](int w, int h, const std::vector<uint8_t>& px) { return encode_webp(w, h, px); };

struct Bgra {
    int b, g, r, a;
};

// Reads one pixel through the image's stride, so padded rows are stepped over correctly, returning
// the four bytes in memory order, blue first. The fields are int so EXPECT_NEAR takes differences
// without unsigned wrap.
Bgra pixel(const Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixels() + size_t(y) * image.stride() + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Writes v big-endian, the byte order PNG uses for chunk fields.
void put_be32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    bytes[at] = uint8_t(v >> 24);
    bytes[at + 1] = uint8_t(v >> 16);
    bytes[at + 2] = uint8_t(v >> 8);
    bytes[at + 3] = uint8_t(v);
}

// Bitwise CRC-32 as stored after each PNG chunk: start from all ones, fold in each byte bit by
// bit, and invert at the end. 0u - (c & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is XORed in only then.
uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A real PNG whose IHDR (with a correct checksum) claims another size.
std::vector<uint8_t> png_claiming(uint32_t width, uint32_t height) {
    // Bytes 12–15 hold the IHDR chunk type and 16–28 its 13 data bytes, with width at 16 and
    // height at 20. The checksum at 29 covers those 17 bytes; recomputing it keeps a checksum
    // mismatch from being what the decoder rejects.
    auto bytes = encode_png(2, 2, solid_rgba(2, 2, 1, 2, 3));
    put_be32(bytes, 16, width);
    put_be32(bytes, 20, height);
    put_be32(bytes, 29, crc32(bytes.data() + 12, 17));
    return bytes;
}

// A real JPEG whose frame header claims another size (JPEG sides are 16-bit).
std::vector<uint8_t> jpeg_claiming(uint16_t width, uint16_t height) {
    // The scan starts past the two-byte start marker and runs only while i + 8 is in range, so
    // every write below lands inside the buffer. After the 0xFF 0xC0 frame marker come a two-byte
    // length and one precision byte, then height and width, big-endian.
    auto bytes = encode_jpeg(8, 8, solid_rgba(8, 8, 1, 2, 3));
    for (size_t i = 2; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xff && bytes[i + 1] == 0xc0) {
            bytes[i + 5] = uint8_t(height >> 8);
            bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8);
            bytes[i + 8] = uint8_t(width);
            return bytes;
        }
    }
    // Without a frame header the bytes come back unchanged, and the test is failed here rather
    // than passing on an unpatched file.
    ADD_FAILURE() << "no frame header";
    return bytes;
}

// A real lossless WebP whose header claims another size (its sides are 14-bit).
std::vector<uint8_t> webp_claiming(uint32_t width, uint32_t height) {
    auto bytes = encode_webp(2, 2, solid_rgba(2, 2, 1, 2, 3));
    // This layout holds only for a lossless VP8L stream. After the chunk size at 16 and the
    // signature byte at 20, bytes 21–24 form a little-endian word. That word holds width − 1 in
    // bits 0–13 and height − 1 in bits 14–27.
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "VP8L");
    uint32_t bits =
        uint32_t(bytes[21]) | uint32_t(bytes[22]) << 8 | uint32_t(bytes[23]) << 16 | uint32_t(bytes[24]) << 24;
    // The top four bits are kept as encoded. 16384 − 1 = 16383 is the largest value 14 bits hold.
    bits = (bits & ~0x0fffffffu) | (width - 1) | (height - 1) << 14;
    for (size_t i = 0; i < 4; ++i) bytes[21 + i] = uint8_t(bits >> (8 * i));
    return bytes;
}

TEST(ImageDecode, DecodesEachFormatToPremultipliedBgra) {
    struct Case {
        const char* name;
        Encoder encode;
        ImageFormat format;
        uint8_t alpha;
        Bgra expected;
        int tolerance;
    };
    // (200, 100, 50) at alpha 128 premultiplies to (100, 50, 25).
    const Case cases[] = {
        {"png opaque", k_png, ImageFormat::Png, 255, {50, 100, 200, 255}, 0},
        {"png translucent", k_png, ImageFormat::Png, 128, {25, 50, 100, 128}, 0},
        {"jpeg", k_jpeg, ImageFormat::Jpeg, 255, {50, 100, 200, 255}, 4},
        {"webp opaque", k_webp, ImageFormat::Webp, 255, {50, 100, 200, 255}, 0},
        {"webp translucent", k_webp, ImageFormat::Webp, 128, {25, 50, 100, 128}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 5 × 3 picture with every pixel the same, so two opposite corners stand for the whole.
        // JPEG is lossy, hence its tolerance of 4, and translucent WebP may round by 1.
        const auto bytes = c.encode(5, 3, solid_rgba(5, 3, 200, 100, 50, c.alpha));
        EXPECT_EQ(sniff_format(bytes), c.format);
        auto image = decode_image(bytes);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width(), 5u);
        EXPECT_EQ(image->height(), 3u);
        EXPECT_EQ(image->format(), mavo_ui::PixelFormat::Bgra8Premultiplied);
        // (0, 0) and (4, 2) are the first and last pixels, so a row or stride error shows at the
        // far corner.
        for (auto [x, y] : {std::pair{0u, 0u}, std::pair{4u, 2u}}) {
            const Bgra p = pixel(*image, x, y);
            EXPECT_NEAR(p.b, c.expected.b, c.tolerance);
            EXPECT_NEAR(p.g, c.expected.g, c.tolerance);
            EXPECT_NEAR(p.r, c.expected.r, c.tolerance);
            // Alpha must be exact even where colour may drift.
            EXPECT_EQ(p.a, c.expected.a);
        }
    }
}

TEST(ImageDecode, RefusesHeadersClaimingTooManyPixelsBeforeDecoding) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each claimed size breaks the 4096 limit on at least one side: 4097 × 10 only on width, and
    // 10 × 5000 only on height. The real pixel data behind these headers is 2 × 2 or 8 × 8, so the
    // refusal can only come from the header.
    const Case cases[] = {
        {"png 100000 square", png_claiming(100000, 100000)}, {"png too wide only", png_claiming(4097, 10)},
        {"jpeg 60000 square", jpeg_claiming(60000, 60000)},  {"jpeg too tall only", jpeg_claiming(10, 5000)},
        {"webp 16384 square", webp_claiming(16384, 16384)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = decode_image(c.bytes);
        ASSERT_FALSE(image);
        // The message is matched on its text, so rewording the limit error breaks this test.
        EXPECT_NE(image.error().find("larger than 4096"), std::string::npos) << image.error();
    }
}

TEST(ImageDecode, RefusesTooManyEncodedBytesUnread) {
    const auto bytes = encode_png(16, 16, solid_rgba(16, 16, 9, 9, 9));
    DecodeLimits limits;
    // One byte under the file size must refuse and exactly the file size must accept, pinning the
    // limit as inclusive.
    limits.max_encoded_bytes = bytes.size() - 1;
    auto refused = decode_image(bytes, limits);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("encoded bytes"), std::string::npos) << refused.error();
    limits.max_encoded_bytes = bytes.size();
    EXPECT_TRUE(decode_image(bytes, limits));
}

TEST(ImageDecode, RefusesDataThatIsNoPictureOrIsBroken) {
    const auto png = encode_png(4, 4, solid_rgba(4, 4, 1, 2, 3));
    const auto jpeg = encode_jpeg(4, 4, solid_rgba(4, 4, 1, 2, 3));
    const auto webp = encode_webp(4, 4, solid_rgba(4, 4, 1, 2, 3));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Covers empty input, text, a format that is not decoded, and each supported format cut at its
    // signature, in its header or in its data. Only failure is required here, not a particular
    // message.
    const Case cases[] = {
        {"empty", {}},
        {"html error page", std::vector<uint8_t>{'<', 'h', 't', 'm', 'l', '>'}},
        {"gif", std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
        {"png magic only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"png cut in its data", std::vector<uint8_t>(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2))},
        {"jpeg magic only", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 3)},
        {"webp cut in its header", std::vector<uint8_t>(webp.begin(), webp.begin() + 16)},
        {"webp cut in its data", std::vector<uint8_t>(webp.begin(), webp.end() - 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode_image(c.bytes));
    }
}

TEST(ImageDecode, LargeJpegsAreDecodedAtAReducedScale) {
    const auto bytes = encode_jpeg(400, 200, solid_rgba(400, 200, 10, 200, 30));
    struct Case {
        uint32_t preferred;
        uint32_t width;
        uint32_t height;
    };
    // A reduction is taken only while the 400-pixel side stays at or above the preferred side. For
    // 100, a quarter gives exactly 100. For 60, an eighth would give 50, so a quarter is kept.
    const Case cases[] = {
        {0, 400, 200},     // no preference: full size
        {1000, 400, 200},  // already smaller than preferred
        {100, 100, 50},    // a quarter still reaches 100
        {60, 100, 50},     // an eighth would fall short of 60
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred);
        DecodeLimits limits;
        limits.preferred_side = c.preferred;
        auto image = decode_image(bytes, limits);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        // The centre pixel's green checks that reduced decoding still yields the picture, not just
        // the right size.
        EXPECT_NEAR(pixel(*image, c.width / 2, c.height / 2).g, 200, 4);
    }
}

// Each format comes out no larger than needed to cover the box it is drawn in, never enlarged.
TEST(ImageDecode, LargePicturesAreDecodedToCoverTheirBox) {
    const auto pixels = solid_rgba(1200, 800, 10, 200, 30);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t box_width, box_height;
        uint32_t width, height;
    };
    // Cover means both sides reach the box. 300 / 1200 = 0.25 beats 100 / 800 = 0.125, so 1200 ×
    // 800 becomes 300 × 200. For the tall box 400 / 800 = 0.5 wins, giving 600 × 400.
    const Case cases[] = {
        {"JPEG", encode_jpeg(1200, 800, pixels), 300, 100, 300, 200},
        {"PNG", encode_png(1200, 800, pixels), 300, 100, 300, 200},
        {"WebP", encode_webp(1200, 800, pixels), 300, 100, 300, 200},
        {"tall box", encode_png(1200, 800, pixels), 100, 400, 600, 400},
        {"box larger than the picture", encode_png(1200, 800, pixels), 2400, 1600, 1200, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeLimits limits;
        limits.cover_width = c.box_width;
        limits.cover_height = c.box_height;
        auto image = decode_image(c.bytes, limits);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        EXPECT_NEAR(pixel(*image, c.width / 2, c.height / 2).g, 200, 4);
    }
}

}  // namespace

// ---- PNG in every form, read a row at a time ----

bool opaque(PngForm form) { return form == PngForm::Rgb || form == PngForm::Gray; }
bool grey(PngForm form) { return form == PngForm::Gray || form == PngForm::GrayAlpha; }

// A picture every form can hold exactly: few colours, alpha from 0 to 255 where the form has it.
std::vector<uint8_t> test_picture(int width, int height, PngForm form) {
    static const uint8_t colors[12][4] = {
        {200, 100, 50, 255}, {0, 0, 0, 0},       {255, 255, 255, 255}, {10, 240, 90, 128},
        {77, 3, 250, 1},     {130, 130, 9, 254}, {60, 61, 62, 200},    {255, 0, 128, 64},
        {1, 2, 3, 255},      {90, 180, 45, 33},  {250, 250, 5, 255},   {33, 66, 99, 150},
    };
    const auto w = size_t(width), h = size_t(height);
    std::vector<uint8_t> px(w * h * 4);
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            // (x × 5 + y × 3 + x × y) mod 12 mixes both coordinates, so neighbouring pixels and
            // rows differ and an averaging error cannot hide in flat areas.
            const uint8_t* c = colors[(x * 5 + y * 3 + x * y) % 12];
            uint8_t* p = &px[(y * w + x) * 4];
            p[0] = c[0];
            // Grey forms store one level per pixel, so red is copied into green and blue, and
            // opaque forms force alpha to 255. The picture then survives encoding in that form
            // unchanged, which the exact comparison needs.
            p[1] = grey(form) ? c[0] : c[1];
            p[2] = grey(form) ? c[0] : c[2];
            p[3] = opaque(form) ? 255 : c[3];
        }
    }
    return px;
}

// What the decoder must give: each pixel premultiplied, then every output pixel the rounded mean
// of the source pixels it stands for (output x covers [x × w / ow, (x + 1) × w / ow)).
std::vector<uint8_t> expected_bgra(const std::vector<uint8_t>& rgba, int width, int height, int out_width,
                                   int out_height) {
    const auto w = size_t(width), h = size_t(height), ow = size_t(out_width), oh = size_t(out_height);
    std::vector<uint8_t> out(ow * oh * 4);
    for (size_t oy = 0; oy < oh; ++oy) {
        for (size_t ox = 0; ox < ow; ++ox) {
            // With 37 columns scaled to 10, output 0 covers [0, 3) and output 9 covers [33, 37),
            // so spans differ by one. The max keeps every span at least one pixel wide.
            const size_t x0 = ox * w / ow, x1 = std::max(x0 + 1, (ox + 1) * w / ow);
            const size_t y0 = oy * h / oh, y1 = std::max(y0 + 1, (oy + 1) * h / oh);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (size_t y = y0; y < y1; ++y) {
                for (size_t x = x0; x < x1; ++x) {
                    const uint8_t* p = &rgba[(y * w + x) * 4];
                    const unsigned a = p[3];
                    // Each source pixel is premultiplied with rounding before averaging, and the
                    // result is written blue first: sum[0] takes RGBA byte 2.
                    sum[0] += (p[2] * a + 127) / 255;
                    sum[1] += (p[1] * a + 127) / 255;
                    sum[2] += (p[0] * a + 127) / 255;
                    sum[3] += a;
                }
            }
            const uint64_t count = uint64_t(x1 - x0) * (y1 - y0);
            // Adding count / 2 rounds the mean to nearest instead of down.
            for (size_t c = 0; c < 4; ++c) out[(oy * ow + ox) * 4 + c] = uint8_t((sum[c] + count / 2) / count);
        }
    }
    return out;
}

// Copies width × 4 bytes per row and drops any stride padding, so the result lines up with
// expected_bgra's tightly packed layout.
std::vector<uint8_t> packed_pixels(const Image& image) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.pixels() + size_t(y) * image.stride();
        out.insert(out.end(), row, row + size_t(image.width()) * 4);
    }
    return out;
}

// Scaling while reading gives exactly what decoding whole and then averaging gives, for every
// pixel form, interlaced or not, and boxes that leave some of the seven passes empty.
TEST(ImageDecode, PngsScaledWhileReadingMatchTheWholePictureAveraged) {
    struct Case {
        const char* name;
        PngForm form;
        bool interlaced;
        int width, height;
        uint32_t box_width, box_height;
        int out_width, out_height;
    };
    // In these rows the picture is scaled by the larger ratio and sides are rounded up. 10 / 37
    // beats 6 / 23, so 23 becomes about 6.2 and the output is 7 tall. A 1 × 1 box gives 37 / 23 ≈
    // 1.6, so 2 × 1, and a zero box means full size. With a width of 2, the Adam7 passes starting
    // at columns 2 and 4 hold no pixels.
    const Case cases[] = {
        {"rgba", PngForm::Rgba, false, 37, 23, 10, 6, 10, 7},
        {"rgb", PngForm::Rgb, false, 37, 23, 10, 6, 10, 7},
        {"grey", PngForm::Gray, false, 37, 23, 10, 6, 10, 7},
        {"grey and alpha", PngForm::GrayAlpha, false, 37, 23, 10, 6, 10, 7},
        {"palette with transparency", PngForm::Palette, false, 37, 23, 10, 6, 10, 7},
        {"16 bits a channel", PngForm::Rgba16, false, 37, 23, 10, 6, 10, 7},
        {"down to one pixel", PngForm::Rgba, false, 37, 23, 1, 1, 2, 1},
        {"full size", PngForm::Rgba, false, 37, 23, 0, 0, 37, 23},
        {"interlaced rgba", PngForm::Rgba, true, 37, 23, 10, 6, 10, 7},
        {"interlaced palette", PngForm::Palette, true, 37, 23, 10, 6, 10, 7},
        {"interlaced, two passes empty", PngForm::Rgba, true, 2, 40, 1, 4, 1, 20},
        {"interlaced, barely smaller", PngForm::Rgba, true, 37, 23, 30, 20, 33, 20},
        {"interlaced full size", PngForm::GrayAlpha, true, 37, 23, 0, 0, 37, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rgba = test_picture(c.width, c.height, c.form);
        const auto bytes = encode_png_as(c.width, c.height, rgba, c.form, c.interlaced);
        DecodeLimits limits;
        limits.cover_width = c.box_width;
        limits.cover_height = c.box_height;
        auto image = decode_image(bytes, limits);
        ASSERT_TRUE(image) << image.error();
        ASSERT_EQ(int(image->width()), c.out_width);
        ASSERT_EQ(int(image->height()), c.out_height);
        EXPECT_EQ(image->format(), mavo_ui::PixelFormat::Bgra8Premultiplied);
        // Equality is byte for byte, so the scaled output must round exactly as the reference
        // does.
        EXPECT_EQ(packed_pixels(*image), expected_bgra(rgba, c.width, c.height, c.out_width, c.out_height));
    }
}

// A file broken part-way through its rows fails cleanly on every way of reading it.
TEST(ImageDecode, PngsBrokenInTheirRowsAreRefused) {
    struct Case {
        const char* name;
        bool interlaced;
        uint32_t box_width, box_height;
    };
    // A 16 × 16 box forces scaling and a zero box means full size, each tried with and without
    // interlacing.
    const Case cases[] = {
        {"whole", false, 0, 0},
        {"scaled", false, 16, 16},
        {"interlaced whole", true, 0, 0},
        {"interlaced scaled", true, 16, 16},
    };
    const auto rgba = test_picture(120, 90, PngForm::Rgba);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = encode_png_as(120, 90, rgba, PngForm::Rgba, c.interlaced);
        DecodeLimits limits;
        limits.cover_width = c.box_width;
        limits.cover_height = c.box_height;
        // Keeping two thirds ends the file part-way through its image data, and the error must
        // name it as a broken PNG.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 2 / 3));
        auto image = decode_image(cut, limits);
        ASSERT_FALSE(image);
        EXPECT_NE(image.error().find("broken PNG"), std::string::npos) << image.error();

        std::vector<uint8_t> garbled = bytes;
        // XORing 64 bytes in the middle corrupts the data without shortening it. Only failure is
        // checked here, not the message.
        for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) garbled[i] ^= 0x5a;
        EXPECT_FALSE(decode_image(garbled, limits));
    }
}
