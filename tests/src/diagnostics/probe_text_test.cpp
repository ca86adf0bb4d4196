// The small text forms the probes print, and the frame checksum that tells pictures apart.

#include <gtest/gtest.h>

#include "diagnostics/engine_probe.h"
#include "diagnostics/probe_text.h"
#include "fakes.h"
#include "platform/base/fnv.h"

namespace reko::diagnostics {
namespace {

TEST(ShortenUrlForLog, DropsTheQueryAndCutsLongAddresses) {
    const std::string hundred = "https://i.example/" + std::string(82, 'a');
    // 71 ASCII bytes, then "é" (two bytes) across the cut at 72.
    const std::string split_character = std::string(71, 'x') + "é" + "tail";
    const struct {
        std::string url;
        std::string expected;
    } cases[] = {
        {"", "<none>"},
        {"https://i.example/a.jpg?sig=secret&x=1", "https://i.example/a.jpg"},
        {"https://i.example/a.jpg", "https://i.example/a.jpg"},
        {hundred, hundred.substr(0, 72) + "…"},
        {std::string(72, 'b'), std::string(72, 'b')},
        {hundred + "?q=1", hundred.substr(0, 72) + "…"},
        {split_character, split_character + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(shorten_url_for_log(c.url), c.expected) << c.url;
}

TEST(SniffImageFormat, NamesTheFormatByItsFirstBytes) {
    using namespace std::literals;
    // The sv literals keep their embedded NUL bytes in the vector, which a plain string literal
    // would stop at.
    const auto bytes = [](std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    // WEBP needs at least 12 bytes, "RIFF" at the start and "WEBP" at offset 8. A RIFF of another
    // kind or a truncated one is OTHER, as are the first two bytes of a JPEG alone and empty
    // input.
    const struct {
        std::vector<uint8_t> data;
        std::string_view expected;
    } cases[] = {
        {bytes("\xFF\xD8\xFF\xE0rest"sv), "JPEG"},
        {bytes("\x89PNG\r\n\x1A\n"sv), "PNG"},
        {bytes("RIFF\x10\0\0\0WEBPVP8 "sv), "WEBP"},
        {bytes("RIFF\x10\0\0\0WEB"sv), "OTHER"},  // shorter than 12 bytes
        {bytes("RIFF\x10\0\0\0WAVEfmt "sv), "OTHER"},
        {bytes("GIF89a"sv), "GIF"},
        {bytes("\xFF\xD8"sv), "OTHER"},
        {{}, "OTHER"},
    };
    for (const auto& c : cases) EXPECT_EQ(sniff_image_format(c.data), c.expected);
}

TEST(NormalizeName, TrimsAndLowerCases) {
    // The trim takes tabs as well as spaces, and lowercasing reaches non-ASCII letters too: É
    // becomes é.
    EXPECT_EQ(normalize_name("  Émile JAZZ \t"), "émile jazz");
    EXPECT_EQ(normalize_name(""), "");
}

// The checksum feeds FNV-1a 64 the bytes at indices 0, 97, 194 and so on. With no bytes it is the
// bare offset basis; 97 bytes sample only index 0, and 98 bytes add index 97.
TEST(FrameChecksum, HashesEvery97thByteFromTheFirst) {
    std::vector<uint8_t> pixels(200);
    // Since 7 is coprime to 256, the values i*7+1 are distinct for i below 256, so hashing a wrong
    // byte could not give the expected value.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + 1);
    const auto of = [&](size_t n) { return frame_checksum(std::span(pixels).first(n)); };
    const auto expected = [&](std::initializer_list<size_t> picked) {
        mavo::Fnv1a64 hash;
        for (size_t i : picked) hash.add_byte(pixels[i]);
        return hash.value();
    };
    EXPECT_EQ(of(0), mavo::k_fnv64_offset);
    EXPECT_EQ(of(97), expected({0}));
    EXPECT_EQ(of(98), expected({0, 97}));
    EXPECT_EQ(of(200), expected({0, 97, 194}));
    // A byte between the sampled ones does not change the checksum; a sampled one does.
    std::vector<uint8_t> changed = pixels;
    // Index 50 is not a multiple of 97 and is never sampled; index 97 is.
    changed[50] ^= 0xFF;
    EXPECT_EQ(frame_checksum(changed), of(200));
    changed[97] ^= 0xFF;
    EXPECT_NE(frame_checksum(changed), of(200));
}

// An 8x2 frame at 4 bytes per pixel: stride 32 is one row, and all 64 bytes hold fill. The
// aliasing shared_ptr shares the array's ownership while exposing a const pointer.
media::engine::Frame picture(uint8_t fill, uint64_t pts) {
    auto bytes = std::shared_ptr<uint8_t[]>(new uint8_t[8 * 2 * 4]);
    std::fill(bytes.get(), bytes.get() + 64, fill);
    media::engine::Frame frame;
    frame.width = 8;
    frame.height = 2;
    frame.stride = 32;
    frame.pts_ms = pts;
    frame.pixels = std::shared_ptr<const uint8_t>(bytes, bytes.get());
    return frame;
}

// A picture seen again, on the next poll or later, is not counted twice; a missing frame counts
// nothing; and only the first three distinct pictures get a line, so four pictures print three
// lines.
TEST(EngineProbeTally, CountsEachPictureOnceAndPrintsTheFirstThree) {
    test::CapturedOutput captured;
    EngineProbeTally tally(captured.io());
    tally.take_frame(std::nullopt);
    tally.take_frame(picture(1, 0));
    tally.take_frame(picture(1, 0));  // the same picture on the next poll
    tally.take_frame(picture(2, 33));
    tally.take_frame(picture(3, 66));
    tally.take_frame(picture(4, 100));
    tally.take_frame(picture(2, 33));
    EXPECT_EQ(tally.distinct_frames(), 4u);
    const auto lines = captured.out_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              fmt::format("  frame 1: 8x2 pts=0ms checksum=0x{:016x}", frame_checksum(picture(1, 0).bytes())));
    EXPECT_TRUE(lines[2].starts_with("  frame 3: 8x2 pts=66ms checksum=0x")) << lines[2];
}

// Of the buffering levels 0, 30, 50 and 100, only 30 goes unprinted. StateChanged and EndOfStream
// print nothing here, and an Error goes to stderr and sets errored.
TEST(EngineProbeTally, PrintsBufferingInQuartersDurationAndErrors) {
    namespace event = media::engine::event;
    test::CapturedOutput captured;
    EngineProbeTally tally(captured.io());
    tally.take_events({event::Buffering{0}, event::Buffering{30}, event::Buffering{50}, event::Duration{3000},
                       event::StateChanged{}, event::EndOfStream{}, event::Buffering{100}});
    EXPECT_FALSE(tally.errored());
    tally.take_events({event::Error{"decoder missing"}});
    EXPECT_TRUE(tally.errored());
    EXPECT_EQ(captured.out(),
              "probe-engine: buffering 0%\n"
              "probe-engine: buffering 50%\n"
              "probe-engine: duration known = 3000 ms\n"
              "probe-engine: buffering 100%\n");
    EXPECT_EQ(captured.err(), "probe-engine: ENGINE ERROR: decoder missing\n");
}

}  // namespace
}  // namespace reko::diagnostics
