// A short randomized run over everything that reads the peer's bytes: packet and segment parsing,
// Data payload decoding, and a session's receiving end fed random, half-valid packets through an
// in-memory socket. Nothing may crash, hang, grow without bound or leave a stream half-taken.

#include <random>

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/sys/fd.h"
#include "platform/wire/gzip.h"
#include "platform/wire/sync_transport.h"

namespace {

namespace noise = mavo_wire::noise;
namespace st = sync_transport;
using st::Bytes;

// A fixed seed makes every run produce the same input sequence, so a failure repeats.
constexpr uint32_t k_seed = 0x5eed1234;

Bytes random_bytes(std::mt19937& rng, size_t max_len) {
    // The length is uniform over 0 to max_len inclusive, so empty inputs are included.
    Bytes out(std::uniform_int_distribution<size_t>(0, max_len)(rng));
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Little-endian, the same byte order the packet size field and segment fields use.
Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A packet a confused or hostile device might send: mostly near-valid, sometimes nonsense.
Bytes random_packet(std::mt19937& rng, const Bytes& gzip_sample) {
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    // One packet in eight gets any opcode byte; the others get 0 to 4, so opcodes 3 and 4, which
    // get shaped bodies below, come up often.
    const uint8_t opcode = pick(8) == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(pick(5));
    uint8_t subopcode = static_cast<uint8_t>(pick(4));
    uint8_t encoding = static_cast<uint8_t>(pick(3));
    Bytes body;
    // Opcode 3 bodies look like stream segments: id 0 to 5, value usually under 3000 but sometimes
    // any 32-bit number, then random bytes; subopcode 0 adds three more bytes first.
    if (opcode == 3) {
        const uint32_t id = pick(6);
        const uint32_t second = pick(3) == 0 ? static_cast<uint32_t>(rng()) : pick(3000);
        body = u32(id);
        Bytes v = u32(second);
        body.insert(body.end(), v.begin(), v.end());
        if (subopcode == 0)
            body.insert(body.end(), {static_cast<uint8_t>(pick(6)), 203, static_cast<uint8_t>(pick(3))});
        Bytes chunk = random_bytes(rng, 1500);
        body.insert(body.end(), chunk.begin(), chunk.end());
        // One in ten is cut to under 12 bytes, around the 8-byte segment minimum.
        if (pick(10) == 0) body.resize(pick(12));
    } else if (opcode == 4 && encoding == 1) {
        body = gzip_sample;
        if (pick(2) == 0 && !body.empty())
            body[pick(static_cast<uint32_t>(body.size()))] ^= static_cast<uint8_t>(1 + pick(255));
        if (pick(4) == 0) body.resize(pick(static_cast<uint32_t>(body.size() + 1)));
    } else {
        body = random_bytes(rng, 300);
    }
    Bytes packet = st::build_packet(opcode, subopcode, encoding, body);
    // Cutting after build_packet leaves a size field that no longer matches the bytes that follow.
    if (pick(20) == 0) packet.resize(pick(static_cast<uint32_t>(packet.size() + 1)));  // a size field that lies
    return packet;
}

struct LinkedPair {
    st::SyncSession program;
    noise::TransportState device;
    mavo_wire::tcp::TcpStream device_socket;
};

// Runs the IK handshake in memory with the program as initiator, which knows the device's static
// key beforehand. After two messages both sides switch to transport states.
LinkedPair make_linked_pair() {
    const noise::KeyPair program_key = noise::generate_key_pair();
    const noise::KeyPair device_key = noise::generate_key_pair();
    auto initiator = noise::HandshakeState::initiator(noise::Pattern::IK, &program_key, device_key.public_key);
    auto responder = noise::HandshakeState::responder(noise::Pattern::IK, device_key);
    Bytes message(512);
    Bytes payload(512);
    auto n = initiator->write_message({}, message);
    EXPECT_TRUE(responder->read_message(std::span(message).first(*n), payload));
    n = responder->write_message({}, message);
    EXPECT_TRUE(initiator->read_message(std::span(message).first(*n), payload));

    int fds[2];
    // A Unix stream socket pair links the session's socket to the device end inside one process.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    LinkedPair pair;
    pair.program.noise = std::move(*initiator->into_transport());
    pair.program.socket = mavo_wire::tcp::TcpStream(mavo::sys::UniqueFd(fds[0]));
    pair.program.io_timeout = std::chrono::milliseconds(500);
    pair.device = std::move(*responder->into_transport());
    pair.device_socket = mavo_wire::tcp::TcpStream(mavo::sys::UniqueFd(fds[1]));
    return pair;
}

// MSG_DONTWAIT makes recv return -1 once nothing is queued, and 0 once the peer has closed, so the
// loop ends without blocking.
void drain(mavo_wire::tcp::TcpStream& socket) {
    uint8_t sink[4096];
    while (::recv(socket.fd(), sink, sizeof sink, MSG_DONTWAIT) > 0) {}
}

// Checks for every input: a parsed packet's body is the input less 7 header bytes, and a segment's
// rest is the input less 8. A name has at most 255 bytes, each of which may become the 3-byte
// U+FFFD, hence 255 * 3.
TEST(WireRandom, PureDecodersSurviveRandomInput) {
    std::mt19937 rng(k_seed);
    const Bytes sample(5000, 'r');
    const Bytes gz = *mavo_wire::gzip::compress(sample, 6);
    for (int i = 0; i < 20000; ++i) {
        const Bytes bytes = random_bytes(rng, 64);
        auto packet = st::parse_packet(bytes);
        if (packet) {
            EXPECT_EQ(packet->body.size() + 7, bytes.size());
        }
        auto segment = st::parse_stream_segment(bytes);
        if (segment) {
            EXPECT_EQ(segment->rest.size() + 8, bytes.size());
        }
        EXPECT_LE(st::parse_authorization_name(bytes).size(), 255u * 3);
        (void)st::decode_base64_lenient(std::string(bytes.begin(), bytes.end()));

        Bytes mutated = gz;
        // XOR with 1 to 255 always changes the chosen byte.
        mutated[rng() % mutated.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        auto decoded = st::decode_data_payload({4, 203, 1, mutated});
        if (decoded) {
            EXPECT_LE((*decoded)->payload.size(), st::MAX_SYNC_PAYLOAD);
        }
    }
}

TEST(WireRandom, SessionSurvivesRandomPackets) {
    std::mt19937 rng(k_seed);
    const Bytes gzip_sample = *mavo_wire::gzip::compress(Bytes(20000, 'g'), 6);
    LinkedPair pair = make_linked_pair();
    int sessions = 1;
    int events = 0;
    for (int i = 0; i < 6000; ++i) {
        const Bytes packet = random_packet(rng, gzip_sample);
        // The ciphertext needs room for the packet plus noise::TAGLEN bytes of authentication tag.
        Bytes ciphertext(packet.size() + noise::TAGLEN);
        auto sealed = pair.device.write_message(packet, ciphertext);
        ASSERT_TRUE(sealed);
        // About one frame in 200 has a bit flipped after sealing.
        if (rng() % 200 == 0) ciphertext[rng() % ciphertext.size()] ^= 0x80;  // tampered in transit
        ASSERT_TRUE(st::write_frame(pair.device_socket, ciphertext, std::chrono::seconds(5)));

        auto event = st::receive_one_packet(pair.program);
        drain(pair.device_socket);  // Pongs
        ASSERT_LE(pair.program.streams.size(), st::MAX_OPEN_STREAMS);
        // No stream may have buffered more than the total it declared.
        for (const auto& [id, stream] : pair.program.streams) ASSERT_LE(stream.buffer.size(), stream.total);
        // The result is an error, an empty optional, or an event; only the last is counted.
        if (event && *event) ++events;
        if (!event) {
            // The connection is over at the first error; carry on with a fresh one.
            pair = make_linked_pair();
            ++sessions;
        }
    }
    // Both counts above zero show that the run reached decoded events and also ended at least one
    // connection on an error.
    EXPECT_GT(events, 0);
    EXPECT_GT(sessions, 1);
}

}  // namespace
