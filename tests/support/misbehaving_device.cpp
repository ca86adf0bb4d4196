/*
 * Builds the misbehaving-device cases: each DeviceAnswer pairs a name with what the device does
 * over its PeerConnection and an error text, and the odd-but-sound cases pair an empty text with a
 * byte count. The helpers lay out little-endian words and stream segments by hand so that every
 * malformed byte is exact, and reset_connection acts on the socket itself. Large buffers are made
 * once and shared by the lambdas that send them.
 */
#include "tests/support/misbehaving_device.h"

#include <sys/socket.h>

#include <fmt/format.h>

#include "platform/wire/gzip.h"

namespace reko::test_support {

namespace st = sync_transport;
using st::Bytes;

// Little-endian, low byte first: u32(65536) gives {0, 0, 1, 0}, the length prefix sent by the "a
// frame too large" case.
Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The layout is id, declared total, three bytes (the opcode, 203, the encoding), then the chunk;
// start_segment(0, 100, 4, Bytes(10)) is 4 + 4 + 3 + 10 = 21 bytes.
Bytes start_segment(uint32_t id, uint32_t total, uint8_t opcode, Bytes chunk, uint8_t encoding) {
    return cat({u32(id), u32(total), {opcode, 203, encoding}, std::move(chunk)});
}

// The id, then the offset the chunk claims to start at, then the chunk; chunk_segment(0, 10,
// Bytes(11)) is 19 bytes.
Bytes chunk_segment(uint32_t id, uint32_t offset, Bytes chunk) { return cat({u32(id), u32(offset), std::move(chunk)}); }

bool send_first_payload(PeerConnection& c, std::span<const uint8_t> payload) {
    // Sends the payload, then an empty opcode-0 packet, and reads until a packet with opcode 1
    // comes back, skipping any other packet; returns false when a send fails or the connection
    // ends before that.
    if (!st::send_data(c.session(), 202, payload) || !c.send_packet(0, 0, 0, {})) return false;
    for (;;) {
        auto packet = c.receive_packet();
        if (!packet) return false;
        if (packet->opcode == 1) return true;
    }
}

void drain_until_closed(PeerConnection& c) {
    // Reads and drops every packet, never answering, until receiving fails or the connection ends.
    while (c.receive_packet()) {}
}

void reset_connection(PeerConnection& c) {
    // l_onoff 1 with l_linger 0 makes close() drop unsent data and send a reset instead of an
    // orderly end, which the peer reads as "Connection reset by peer".
    const linger abort{1, 0};
    ::setsockopt(c.session().socket.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    c.close();
}

namespace {

// A history whose every entry is wrong: bytes that are not UTF-8 in the link, a date out of range.
std::string unreadable_history() {
    std::string text = "[";
    // fmt turns the doubled braces into literal ones, and every entry after the first gets a
    // leading comma, so the result is one JSON array of 100000 objects that differ only in the
    // index.
    for (int i = 0; i < 100000; ++i)
        text +=
            fmt::format("{}{{\"video\":{{\"url\":\"\xff\xfe{}\"}},\"watchedAt\":-99999999999999}}", i ? "," : "", i);
    return text + "]";
}

}  // namespace

std::vector<DeviceAnswer> device_answers() {
    const Bytes small(10, 'q');
    // One byte over MAX_SYNC_PAYLOAD of zeros, compressed at level 9 into a small packet that
    // inflates past the bound. Like history, it is held by shared_ptr, so copies of a lambda share
    // the buffer instead of copying it.
    const auto bomb = std::make_shared<const Bytes>(*mavo_wire::gzip::compress(Bytes(st::MAX_SYNC_PAYLOAD + 1, 0), 9));
    const auto history = std::make_shared<const std::string>(unreadable_history());
    return {
        // The device goes away, in every way a phone does.
        {"closes", [](PeerConnection&) {}, "transport error: io: unexpected end of file", {}, true},
        {"falls silent",
         [](PeerConnection& c) { drain_until_closed(c); },
         "transport error: io: timed out",
         {},
         true,
         std::chrono::seconds(1)},
        {"resets the connection",
         [](PeerConnection& c) { reset_connection(c); },
         "transport error: io: Connection reset by peer",
         {},
         true},
        {"resets in the middle of a frame",
         [](PeerConnection& c) {
             (void)c.send_raw(Bytes{200, 0, 0, 0, 1, 2, 3});
             // The length prefix says 200 bytes, but only three follow before the reset.
             reset_connection(c);
         },
         "transport error: io: truncated frame: ",
         {},
         true},
        {"pings and is gone before the Pong",
         [](PeerConnection& c) {
             (void)c.send_packet(0, 0, 0, {});
             // The ping goes out, and the socket is reset without reading any reply.
             reset_connection(c);
         },
         "transport error: io: ",
         {},
         true},
        {"closes inside a frame's length",
         [](PeerConnection& c) {
             // Two of the four length bytes, then the action returns.
             c.send_raw(Bytes{5, 0});
         },
         "transport error: io: truncated frame length (2 of 4 bytes)",
         {},
         true},
        {"closes inside a frame's payload",
         [](PeerConnection& c) {
             // A length of 100 followed by only 50 bytes.
             c.send_raw(cat({u32(100), Bytes(50)}));
         },
         "transport error: io: truncated frame: ",
         {},
         true},
        // Frames and packets that break the protocol.
        {"a frame that does not decrypt",
         [](PeerConnection& c) { c.send_raw_frame(Bytes(40, 0x55)); },
         "transport error: noise: ",
         {}},
        {"an empty frame", [](PeerConnection& c) { c.send_raw_frame({}); }, "transport error: noise: ", {}},
        {"a frame too large",
         [](PeerConnection& c) { c.send_raw(u32(65536)); },
         "transport error: frame too large: 65536",
         {}},
        {"a packet of six bytes",
         [](PeerConnection& c) {
             // Six bytes, one short of the seven-byte header named in the expected text.
             c.send_plaintext(Bytes{3, 0, 0, 0, 4, 0});
         },
         "transport error: frame decode: packet shorter than header (7 bytes)",
         {}},
        {"a packet's size field too large",
         [](PeerConnection& c) {
             // Thirteen bytes whose first four claim 10; only 9 follow them, the "actual" of the
             // expected text.
             c.send_plaintext(Bytes{10, 0, 0, 0, 4, 0, 0, 1, 2, 3, 4, 5, 6});
         },
         "transport error: frame decode: incomplete packet: size field 10 != actual 9",
         {}},
        // Streams that break the protocol.
        {"a segment of seven bytes",
         [](PeerConnection& c) { c.send_packet(3, 1, 0, Bytes(7)); },
         "transport error: stream segment too short",
         {}},
        {"a start without inner header",
         [](PeerConnection& c) {
             // Id 0 and total 5, then two of the three bytes start_segment would add after them:
             // ten bytes in all.
             c.send_packet(3, 0, 0, cat({u32(0), u32(5), {4, 1}}));
         },
         "transport error: stream segment too short",
         {}},
        {"a fifth open stream",
         [](PeerConnection& c) {
             // Ids 0 to 4 each declare 100 bytes but carry only 10, so all of them are still open
             // when the fifth start arrives.
             for (uint32_t id = 0; id < 5; ++id) c.send_packet(3, 0, 0, start_segment(id, 100, 4, Bytes(10)));
         },
         "transport error: stream declaration exceeds resource bounds",
         {}},
        {"a start for an open id",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(7, 100, 4, Bytes(10)));
             // A second start for id 7 while the first is still waiting for 90 bytes.
             c.send_packet(3, 0, 0, start_segment(7, 100, 4, Bytes(10)));
         },
         "transport error: stream declaration exceeds resource bounds",
         {}},
        {"a start declaring 8 MiB + 1",
         [](PeerConnection& c) { c.send_packet(3, 0, 0, start_segment(0, st::MAX_SYNC_PAYLOAD + 1, 4, Bytes(10))); },
         "transport error: stream declaration exceeds resource bounds",
         {}},
        {"a first chunk beyond the total",
         [](PeerConnection& c) { c.send_packet(3, 0, 0, start_segment(0, 5, 4, Bytes(6))); },
         "transport error: stream declaration exceeds resource bounds",
         {}},
        {"data for an unknown id",
         [](PeerConnection& c) { c.send_packet(3, 1, 0, chunk_segment(3, 0, Bytes(4))); },
         "transport error: stream data for unknown id",
         {}},
        {"data at the wrong offset",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(0, 100, 4, Bytes(10)));
             // Ten bytes came with the start, so the next chunk must claim offset 10, not 11.
             c.send_packet(3, 1, 0, chunk_segment(0, 11, Bytes(4)));
         },
         "transport error: stream offset mismatch",
         {}},
        {"data beyond the total",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(0, 20, 4, Bytes(10)));
             // The 10 bytes held plus 11 more make 21, above the declared 20.
             c.send_packet(3, 1, 0, chunk_segment(0, 10, Bytes(11)));
         },
         "transport error: stream data exceeds declared size",
         {}},
        {"an end for an unknown id",
         [](PeerConnection& c) { c.send_packet(3, 2, 0, chunk_segment(3, 0, Bytes(4))); },
         "transport error: stream end for unknown id",
         {}},
        {"an end at the wrong offset",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(0, 20, 4, Bytes(10)));
             // The end claims offset 9 while 10 bytes have arrived.
             c.send_packet(3, 2, 0, chunk_segment(0, 9, Bytes(10)));
         },
         "transport error: stream offset mismatch at end",
         {}},
        {"an end beyond the total",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(0, 20, 4, Bytes(10)));
             c.send_packet(3, 2, 0, chunk_segment(0, 10, Bytes(11)));
         },
         "transport error: stream end exceeds declared size",
         {}},
        {"an end short of the total",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(0, 20, 4, Bytes(10)));
             // 10 + 9 = 19 bytes: the end fits within the total but leaves it one byte short.
             c.send_packet(3, 2, 0, chunk_segment(0, 10, Bytes(9)));
         },
         "transport error: reassembled stream size mismatch",
         {}},
        {"a gzip bomb",
         [bomb](PeerConnection& c) { c.send_packet(4, 203, 1, *bomb); },
         "transport error: decompressed sync payload exceeds resource bound",
         {}},
        // Odd but sound: what is not understood is passed over.
        {"pings without end",
         [](PeerConnection& c) {
             while (c.send_packet(0, 0, 0, {})) {}
         },
         "",
         {}},
        {"unknown opcodes, subopcodes, Pongs and inner non-Data, then a payload",
         [small](PeerConnection& c) {
             c.send_packet(9, 0, 0, small);
             c.send_packet(1, 0, 0, {});
             c.send_packet(2, 9, 0, small);
             c.send_packet(3, 9, 0, Bytes(12));
             // A complete stream of 2 + 10 = 12 bytes under id 1, whose start carries 2 where the
             // other starts carry 4.
             c.send_packet(3, 0, 0, start_segment(1, 12, 2, Bytes(2)));
             c.send_packet(3, 2, 0, chunk_segment(1, 2, Bytes(10)));
             // The count listed for this case, small.size(), is 10, the size of this packet's
             // payload.
             c.send_packet(4, 202, 2, small);
         },
         "", small.size()},
        {"a stream of exactly 8 MiB",
         [](PeerConnection& c) { (void)st::send_packet(c.session(), 4, 203, Bytes(st::MAX_SYNC_PAYLOAD, 'h'), false); },
         "", st::MAX_SYNC_PAYLOAD},
        {"a gzip stream inflating to exactly 8 MiB",
         [](PeerConnection& c) { (void)st::send_data(c.session(), 203, Bytes(st::MAX_SYNC_PAYLOAD, 0)); }, "",
         st::MAX_SYNC_PAYLOAD},
        {"a history that does not read",
         [history](PeerConnection& c) {
             (void)st::send_data(c.session(), 203,
                                 std::span(reinterpret_cast<const uint8_t*>(history->data()), history->size()));
         },
         "", history->size()},
    };
}

}  // namespace reko::test_support
