// The pure parts of the link: frames, packets, stream segments, authorization bodies, keys as text
// and Data payload decoding.

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/wire/base64.h"
#include "platform/wire/gzip.h"
#include "platform/wire/sync_transport.h"
#include "platform/wire/wire_frame.h"

namespace {

namespace st = sync_transport;
using st::Bytes;

// Copies each character as one byte, with no terminator, so "abc" gives three bytes.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One gzip member of `count` zero bytes, made without ever holding them all.
Bytes gzip_of_zeros(size_t count) {
    // Window bits 15 + 16 make zlib write a gzip header and trailer instead of a zlib wrapper, so
    // the result is one gzip member that the payload decoder can take with encoding 1.
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // One mebibyte of zeros is reused as input on every pass, so memory stays near 1 MiB plus the
    // compressed output whatever count is.
    Bytes zeros(1 << 20, 0);
    Bytes out;
    Bytes chunk(1 << 16);
    // The bound is <= with a break on the last pass, so count 0 still makes one pass with n = 0
    // and last true, and Z_FINISH writes an empty but complete member; 64 MiB takes 64 passes of 1
    // MiB.
    for (size_t fed = 0; fed <= count;) {
        const size_t n = std::min(zeros.size(), count - fed);
        fed += n;
        const bool last = fed == count;
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(n);
        // Output is drained in 64 KiB pieces until deflate leaves room in the chunk, which means
        // it has used all the input given; on the last pass this also flushes the trailer.
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
        } while (stream.avail_out == 0);
        if (last) break;
    }
    deflateEnd(&stream);
    return out;
}

// Frames are a 4-byte little-endian length followed by the payload, so "abc" gets the prefix 3, 0,
// 0, 0; payloads of 65535 bytes pass and 65536 is refused.
TEST(WireFrame, EncodesLittleEndianLengthAndRefusesOversizedPayloads) {
    const wire_frame::Framing framing;
    auto frame = framing.encode(bytes_of("abc"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, (Bytes{3, 0, 0, 0, 'a', 'b', 'c'}));
    // An empty payload gives only the 4-byte prefix of zeros.
    EXPECT_EQ(framing.encode({})->size(), 4u);  // empty frames are valid
    EXPECT_TRUE(framing.encode(Bytes(65535)));
    auto too_large = framing.encode(Bytes(65536));
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().kind, wire_frame::FrameError::Kind::TooLarge);
}

// The second argument is how many prefix bytes were read before the error. EOF at 0 is a clean end
// between frames, EOF after 1 to 3 bytes is a truncated length, Interrupted asks for a retry, and
// a timeout is an error even at 0.
TEST(WireFrame, PrefixErrorsAreCleanEndsOnlyBetweenFrames) {
    using mavo_wire::IoError;
    EXPECT_TRUE(
        std::holds_alternative<wire_frame::CleanEnd>(wire_frame::classify_prefix_error(IoError::unexpected_eof(), 0)));
    for (size_t read : {1u, 2u, 3u}) {
        auto outcome = wire_frame::classify_prefix_error(IoError::unexpected_eof(), read);
        ASSERT_TRUE(std::holds_alternative<wire_frame::FrameError>(outcome)) << read;
        EXPECT_EQ(std::get<wire_frame::FrameError>(outcome).kind, wire_frame::FrameError::Kind::TruncatedLength);
    }
    EXPECT_TRUE(std::holds_alternative<wire_frame::Retry>(
        wire_frame::classify_prefix_error({IoError::Kind::Interrupted, "interrupted"}, 2)));
    EXPECT_TRUE(
        std::holds_alternative<wire_frame::FrameError>(wire_frame::classify_prefix_error(IoError::timed_out(), 0)));
}

// From the cases: a 4-byte little-endian size field counts every byte after it, and 3 header bytes
// (opcode, subopcode, content encoding) follow, so 7 bytes is the shortest packet; {3,0,0,0,0,0,0}
// is a bare header, and 13 bytes with size 10 has only 9 after the field.
TEST(SyncPacket, ParsingRefusesShortPacketsAndWrongSizeFields) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;  // empty: parses
    };
    const Case cases[] = {
        {"six bytes", Bytes(6), "packet shorter than header (7 bytes)"},
        {"empty", {}, "packet shorter than header (7 bytes)"},
        {"size 10, 9 follow", {10, 0, 0, 0, 4, 1, 0, 1, 2, 3, 4, 5, 6}, "incomplete packet: size field 10 != actual 9"},
        {"size 3, 4 follow", {3, 0, 0, 0, 4, 1, 0, 9}, "incomplete packet: size field 3 != actual 4"},
        {"header only", {3, 0, 0, 0, 0, 0, 0}, ""},
        {"body", {5, 0, 0, 0, 4, 202, 1, 'h', 'i'}, ""},
    };
    for (const Case& c : cases) {
        auto parsed = st::parse_packet(c.bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(parsed) << c.name;
            // Rebuilding from the parsed fields must give back the same bytes, so build_packet
            // writes size = 3 + body length.
            EXPECT_EQ(st::build_packet(parsed->opcode, parsed->subopcode, parsed->content_encoding, parsed->body),
                      c.bytes)
                << c.name;
        } else {
            ASSERT_FALSE(parsed) << c.name;
            EXPECT_EQ(parsed.error().text(), c.error) << c.name;
        }
    }
}

// A segment is a 4-byte little-endian id, a 4-byte little-endian value and the rest; 0x10, 0x27
// read as 0x2710 = 10000.
TEST(SyncPacket, StreamSegmentsNeedEightBytes) {
    EXPECT_EQ(st::parse_stream_segment(Bytes(7)).error().text(), "transport error: stream segment too short");
    auto bare = st::parse_stream_segment(Bytes{1, 0, 0, 0, 0x10, 0x27, 0, 0});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, 1u);
    EXPECT_EQ(bare->value, 10000u);
    EXPECT_TRUE(bare->rest.empty());
}

// The body is a length byte of 36, 36 bytes, then a name length byte and the name, so a 4-byte
// name gives 1 + 36 + 1 + 4 = 42 bytes.
TEST(SyncPacket, AuthorizationBodyCarriesUuidAndName) {
    auto body = st::authorization_body("Reko");
    ASSERT_TRUE(body);
    ASSERT_EQ(body->size(), 1 + 36 + 1 + 4u);
    EXPECT_EQ((*body)[0], 36);
    EXPECT_EQ((*body)[37], 4);
    EXPECT_EQ(st::parse_authorization_name(*body), "Reko");
    // A name over 255 bytes is cut where a character ends, never inside one.
    std::string long_name = std::string(254, 'a') + "é";
    // 254 'a' plus the two-byte é is 256 bytes; cutting at 255 would split é, so the length byte
    // is 254 and é is dropped.
    auto cut = st::authorization_body(long_name);
    ASSERT_TRUE(cut);
    EXPECT_EQ((*cut)[37], 254);
    EXPECT_EQ(st::parse_authorization_name(*cut), std::string(254, 'a'));
}

// The parser skips the first length-prefixed field, then takes at most the declared name length
// from what remains. A declared 4 with 2 bytes present gives "ab", and a byte that is not UTF-8
// becomes U+FFFD (EF BF BD).
TEST(SyncPacket, PeerNameReadsOnlyWhatTheBodyHolds) {
    struct Case {
        const char* name;
        Bytes body;
        std::string display_name;
    };
    const Case cases[] = {
        {"empty body", {}, ""},
        {"first field only", {5, 'a', 'b', 'c', 'd', 'e'}, ""},
        {"first field longer than the body", {9, 'a'}, ""},
        {"shorter than declared", {0, 4, 'a', 'b'}, "ab"},
        {"exact", {1, 'x', 3, 'T', 'a', 'b'}, "Tab"},
        {"invalid UTF-8 replaced", {0, 2, 'a', 0xff}, "a\xef\xbf\xbd"},
    };
    for (const Case& c : cases) EXPECT_EQ(st::parse_authorization_name(c.body), c.display_name) << c.name;
}

TEST(SyncKeys, Base64IsReadInEveryAcceptedForm) {
    // These five bytes encode with '+' and '/' in the first four characters and need one '=' pad,
    // so every alphabet and padding form in the table can be tried against one key.
    const Bytes key = {0xfb, 0xff, 0xbe, 0x01, 0x02};  // '+', '/' and '-', '_' differ
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    // Each alphabet must be used alone, padding may be absent or exact, and a last character whose
    // unused low bits are set ('J' where 'I' is canonical) is refused.
    const Case cases[] = {
        {"standard", "+/++AQI=", true},
        {"standard unpadded", "+/++AQI", true},
        {"url-safe", "-_--AQI=", true},
        {"url-safe unpadded", "-_--AQI", true},
        {"surrounded by white space", " \n+/++AQI=\t", true},
        {"mixed alphabets", "+_++AQI=", false},
        {"bad padding", "+/++AQI==", false},
        {"non-canonical trailing bits", "+/++AQJ=", false},
        {"not base64", "hello world!", false},
    };
    for (const Case& c : cases) {
        auto decoded = st::decode_base64_lenient(c.text);
        if (c.reads) {
            ASSERT_TRUE(decoded) << c.name;
            EXPECT_EQ(*decoded, key) << c.name;
        } else {
            ASSERT_FALSE(decoded) << c.name;
            EXPECT_EQ(decoded.error().text(), "pairing failed: invalid base64 value") << c.name;
        }
    }
    // Text that is only white space decodes to an empty key.
    EXPECT_TRUE(st::decode_base64_lenient("  ")->empty());
    // Encoding writes the standard alphabet with padding.
    EXPECT_EQ(st::encode_base64(key), "+/++AQI=");
}

// decode_data_payload gives an error, an empty optional for a packet that is not opcode 4, or the
// payload with its subopcode; encoding 1 is inflated as gzip and any other encoding, even 2, is
// taken as is.
TEST(SyncPayload, DataPayloadsDecodeByTheirEncoding) {
    const Bytes text = bytes_of("payload");
    auto gz = mavo_wire::gzip::compress(text, 6);
    ASSERT_TRUE(gz);
    // A gzip member ends with an 8-byte trailer (CRC32 and size), so dropping 6 bytes leaves it
    // cut inside the trailer.
    Bytes truncated_gz(gz->begin(), gz->end() - 6);

    struct Case {
        const char* name;
        st::SyncPacket packet;
        std::optional<Bytes> payload;  // nothing: no event
        std::string error;
    };
    const Case cases[] = {
        {"raw", {4, 202, 0, text}, text, ""},
        {"gzip", {4, 203, 1, *gz}, text, ""},
        {"unknown encoding taken raw", {4, 202, 2, text}, text, ""},
        {"not Data", {2, 0, 0, text}, std::nullopt, ""},
        {"gzip cut short", {4, 202, 1, truncated_gz}, std::nullopt, "transport error: io: "},
        {"gzip garbage", {4, 202, 1, text}, std::nullopt, "transport error: io: "},
    };
    for (const Case& c : cases) {
        auto decoded = st::decode_data_payload(c.packet);
        if (!c.error.empty()) {
            ASSERT_FALSE(decoded) << c.name;
            // rfind with start 0 only matches at the start, so this is a prefix check; the I/O
            // detail after "io: " is not pinned.
            EXPECT_EQ(decoded.error().text().rfind(c.error, 0), 0u) << c.name << ": " << decoded.error().text();
            continue;
        }
        ASSERT_TRUE(decoded) << c.name;
        ASSERT_EQ(decoded->has_value(), c.payload.has_value()) << c.name;
        if (c.payload) {
            EXPECT_EQ((*decoded)->payload, *c.payload) << c.name;
            EXPECT_EQ((*decoded)->subopcode, c.packet.subopcode) << c.name;
        }
    }
}

// The inflated size may equal MAX_SYNC_PAYLOAD; one byte more is refused with the resource-bound
// error.
TEST(SyncPayload, InflationStopsAtEightMebibytes) {
    const Bytes exact(st::MAX_SYNC_PAYLOAD, 'a');
    auto ok = st::decode_data_payload({4, 203, 1, *mavo_wire::gzip::compress(exact, 6)});
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)->payload.size(), st::MAX_SYNC_PAYLOAD);

    const Bytes one_more(st::MAX_SYNC_PAYLOAD + 1, 'a');
    auto over = st::decode_data_payload({4, 203, 1, *mavo_wire::gzip::compress(one_more, 6)});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text(), "transport error: decompressed sync payload exceeds resource bound");

    // A bomb: 64 MiB of zeros in about 64 KiB. Reading stops at the bound, not at the end.
    const Bytes bomb = gzip_of_zeros(64u << 20);
    // The bomb's compressed size must stay under twice MAX_PACKET_BODY, so the refusal comes from
    // the inflated size.
    ASSERT_LT(bomb.size(), st::MAX_PACKET_BODY * 2);
    auto refused = st::decode_data_payload({4, 203, 1, bomb});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "transport error: decompressed sync payload exceeds resource bound");

    // Damage past the bound is never reached: a member whose check sum at its very end is wrong is
    // refused for its size, which only an inflation that stopped at the bound can say.
    Bytes damaged = gzip_of_zeros(st::MAX_SYNC_PAYLOAD + 4096);
    // size() - 8 is the first byte of the gzip trailer's CRC32. On the large member the decoder
    // stops at the bound before reaching it, so the error is about size; on the 4096-byte member
    // below, the bad CRC is reached and gives an I/O error.
    damaged[damaged.size() - 8] ^= 0xff;
    auto stopped = st::decode_data_payload({4, 203, 1, damaged});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), "transport error: decompressed sync payload exceeds resource bound");
    Bytes damaged_small = gzip_of_zeros(4096);
    damaged_small[damaged_small.size() - 8] ^= 0xff;
    auto checked = st::decode_data_payload({4, 203, 1, damaged_small});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text().rfind("transport error: io: ", 0), 0u) << checked.error().text();
}

// Each kind passed in must survive both truncated() and, for every kind but EOF,
// classify_prefix_error at 0 bytes, since EOF there is a clean end and not an error.
TEST(WireFrame, AFrameCutShortKeepsWhatCutIt) {
    using mavo_wire::IoError;
    // The exchange tells a device that left from one that broke the protocol by this kind.
    for (IoError::Kind kind : {IoError::Kind::UnexpectedEof, IoError::Kind::ConnectionReset, IoError::Kind::TimedOut,
                               IoError::Kind::Cancelled}) {
        EXPECT_EQ(wire_frame::truncated(IoError{kind, "cut"}).to_io_error().kind, kind);
        const auto prefix = wire_frame::classify_prefix_error(IoError{kind, "cut"}, 0);
        if (kind != IoError::Kind::UnexpectedEof) {
            EXPECT_EQ(std::get<wire_frame::FrameError>(prefix).to_io_error().kind, kind);
        }
    }
    // errno values map to I/O kinds: ECONNRESET to ConnectionReset, EPIPE to BrokenPipe, ETIMEDOUT
    // to TimedOut. An error made from a noise failure has no I/O kind.
    EXPECT_EQ(st::SyncError::from_io(IoError::from_errno(ECONNRESET)).io_kind(), IoError::Kind::ConnectionReset);
    EXPECT_EQ(st::SyncError::from_io(IoError::from_errno(EPIPE)).io_kind(), IoError::Kind::BrokenPipe);
    EXPECT_EQ(st::SyncError::from_io(IoError::from_errno(ETIMEDOUT)).io_kind(), IoError::Kind::TimedOut);
    EXPECT_FALSE(st::SyncError::from_noise("bad tag").io_kind());
}

}  // namespace
