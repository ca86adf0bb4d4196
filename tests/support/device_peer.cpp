/*
 * Plays the remote device that accepts the program's sync connection: it listens on loopback,
 * serves up to a set number of connections one after another on a background thread, and then
 * hands each session to the test's script. For every connection it performs the version exchange,
 * splits the first frame into an optional pairing message and a Noise initiator message, and
 * answers as the IK responder. After that, PeerConnection wraps the resulting session with helpers
 * that receive and send at several levels of framing. Whatever the handshake revealed is recorded
 * in a PeerObservation, which the test reads through finish().
 */
#include "tests/support/device_peer.h"

#include <array>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/wire/gzip.h"

namespace reko::test_support {

namespace noise = mavo_wire::noise;
namespace st = sync_transport;
using mavo_wire::tcp::TcpStream;

namespace {

// The same 10 s limit applies to every read and write the peer makes.
constexpr std::chrono::seconds k_io_limit{10};

st::Clock::time_point io_deadline() { return st::Clock::now() + k_io_limit; }

// Reads a little-endian value from the first four bytes, which must be present: {5, 0, 0, 0} gives
// 5.
uint32_t get_u32(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

// Port 0 lets the kernel choose a port, and getsockname reads the chosen one back. If any step
// fails, port stays -1 but the socket is still returned. The backlog is 4.
mavo::sys::UniqueFd listen_on_loopback(int& port) {
    port = -1;
    mavo::sys::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t len = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener.get(), 4) == 0 &&
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &len) == 0)
        port = ntohs(address.sin_port);
    return listener;
}

// PeerConnection

st::SyncResult<st::SyncPacket> PeerConnection::receive_packet() {
    // The plaintext buffer is given the ciphertext's size, which is enough room, and is then cut
    // down to the length the decryption reports before parsing.
    auto frame = st::read_frame(session_.socket, k_io_limit);
    if (!frame) return mavo::err(frame.error());
    st::Bytes plaintext(frame->size());
    auto read = session_.noise.read_message(*frame, plaintext);
    if (!read) return mavo::err(st::SyncError::from_noise(read.error()));
    plaintext.resize(*read);
    auto packet = st::parse_packet(plaintext);
    if (!packet) return mavo::err(st::SyncError::transport(packet.error().text()));
    return std::move(*packet);
}

// receive_one_packet can succeed with no event, or with an event that is not Data; both cases loop
// and read again.
st::SyncResult<st::sync_event::Data> PeerConnection::receive_data() {
    for (;;) {
        auto event = st::receive_one_packet(session_);
        if (!event) return mavo::err(event.error());
        if (*event && std::holds_alternative<st::sync_event::Data>(**event))
            return std::get<st::sync_event::Data>(std::move(**event));
    }
}

// The first packet must be opcode 2, subopcode 0, or authorization fails without any reply. The
// answer uses the same opcode and subopcode with encoding 0.
bool PeerConnection::authorize(std::string_view name) {
    auto packet = receive_packet();
    if (!packet || packet->opcode != 2 || packet->subopcode != 0) return false;
    auto body = st::authorization_body(name);
    return body && send_packet(2, 0, 0, *body);
}

bool PeerConnection::send_packet(uint8_t opcode, uint8_t subopcode, uint8_t encoding, std::span<const uint8_t> body) {
    return send_plaintext(st::build_packet(opcode, subopcode, encoding, body));
}

bool PeerConnection::send_plaintext(std::span<const uint8_t> plaintext) {
    // The ciphertext is the plaintext plus one authentication tag.
    st::Bytes ciphertext(plaintext.size() + st::NOISE_TAG_LEN);
    auto written = session_.noise.write_message(plaintext, ciphertext);
    if (!written) return false;
    ciphertext.resize(*written);
    return send_raw_frame(ciphertext);
}

bool PeerConnection::send_raw_frame(std::span<const uint8_t> payload) {
    return static_cast<bool>(st::write_frame(session_.socket, payload, k_io_limit));
}

// The bytes bypass framing and encryption entirely.
bool PeerConnection::send_raw(std::span<const uint8_t> bytes) {
    return static_cast<bool>(session_.socket.write_all(bytes, io_deadline()));
}

// DevicePeer

DevicePeer::DevicePeer(DevicePeerOptions options, Script script)
    : options_(std::move(options)), key_pair_(options_.key_pair ? *options_.key_pair : noise::generate_key_pair()) {
    // options_ is declared before key_pair_, so key_pair_ can already read it in the initialiser
    // list. The listener is opened before the thread starts, so port() is valid as soon as the
    // constructor returns.
    public_key_text_ = st::encode_base64(key_pair_.public_key);
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this, script = std::move(script)] { run(script); });
}

// stopping_ is only checked while waiting for a connection; a script that is running is not
// interrupted, so join waits for it to end.
DevicePeer::~DevicePeer() {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
}

st::SyncDeviceInfo DevicePeer::device_info() const {
    // The announced key, when one is set, replaces the peer's own key. The address list holds only
    // 127.0.0.1.
    return {options_.announced_key.value_or(public_key_text_), {"127.0.0.1"}, port_, std::nullopt};
}

// Polls done_ every 2 ms and joins the thread only once it has finished.
const PeerObservation& DevicePeer::finish(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done_.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (done_.load() && thread_.joinable()) thread_.join();
    return observation_;
}

bool DevicePeer::wait_for_connection() {
    const auto until = st::Clock::now() + options_.accept_limit;
    while (!stopping_.load() && st::Clock::now() < until) {
        pollfd p{listener_.get(), POLLIN, 0};
        if (::poll(&p, 1, 20) == 1) return true;
    }
    return false;
}

void DevicePeer::run(Script script) {
    // The loop ends after `connections` accepts, at once when the port is -1, or when no
    // connection arrives within accept_limit.
    for (size_t i = 0; i < options_.connections && port_ > 0 && wait_for_connection(); ++i) {
        mavo::sys::UniqueFd accepted(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!accepted.valid()) break;
        observation_.accepted = true;
        ++served_;
        handshake_and_run(TcpStream(std::move(accepted)), script);
    }
    // Closing the listener after the last connection means later connection attempts are not
    // accepted.
    listener_.reset();
    done_.store(true);
}

void DevicePeer::handshake_and_run(TcpStream stream, const Script& script) {
    // The version exchange sends a 4-byte little-endian number each way: the program's number
    // first, then ours.
    std::array<uint8_t, 4> version{};
    if (!stream.read_exact(version, io_deadline())) return;
    observation_.program_version = static_cast<int32_t>(get_u32(version));
    const auto ours = static_cast<uint32_t>(options_.version);
    const std::array<uint8_t, 4> answer{static_cast<uint8_t>(ours), static_cast<uint8_t>(ours >> 8),
                                        static_cast<uint8_t>(ours >> 16), static_cast<uint8_t>(ours >> 24)};
    if (!stream.write_all(answer, io_deadline()) || options_.stop_after_version) return;

    // The first frame holds 4 bytes, then a 4-byte pairing length at offset 4, the pairing
    // message, and finally the initiator message. With a 100-byte frame and a pairing length of
    // 48, the initiator message is the last 44 bytes.
    auto first = st::read_frame(stream, k_io_limit);
    if (!first || first->size() < 8) {
        observation_.handshake_error = first ? "first frame too short" : first.error().text();
        return;
    }
    observation_.first_frame_len = first->size();
    const std::span<const uint8_t> frame(*first);
    const uint32_t pairing_len = get_u32(frame.subspan(4));
    // The frame is already known to be at least 8 bytes long, so `frame.size() - 8` cannot wrap
    // around.
    if (pairing_len > frame.size() - 8) {
        observation_.handshake_error = "pairing message longer than the frame";
        return;
    }
    observation_.pairing_message_len = pairing_len;
    const auto initiator_message = frame.subspan(8 + pairing_len);
    observation_.initiator_message_len = initiator_message.size();

    // A pairing message is decrypted with a one-way N responder, and its plaintext is the pairing
    // code. If decryption fails, pairing_code stays empty.
    if (pairing_len > 0) {
        auto one_way = noise::HandshakeState::responder(noise::Pattern::N, key_pair_);
        st::Bytes code(st::HANDSHAKE_BUFFER_LEN);
        auto read = one_way->read_message(frame.subspan(8, pairing_len), code);
        if (read) observation_.pairing_code = std::string(code.begin(), code.begin() + static_cast<long>(*read));
    }

    auto handshake = noise::HandshakeState::responder(noise::Pattern::IK, key_pair_);
    st::Bytes payload(st::HANDSHAKE_BUFFER_LEN);
    auto read = handshake->read_message(initiator_message, payload);
    // On this path the peer writes DHLEN + TAGLEN random bytes. It then counts everything the
    // program sends, including partial reads, until a read fails because the socket closed or the
    // time limit ran out.
    if (!read || options_.impostor) {
        // It cannot derive the session keys, so all it can answer is a made-up message.
        observation_.handshake_error = read ? "impostor" : read.error();
        st::Bytes forged(noise::DHLEN + noise::TAGLEN);
        randombytes_buf(forged.data(), forged.size());
        if (!st::write_frame(stream, forged, k_io_limit)) return;
        std::array<uint8_t, 256> rest{};
        for (;;) {
            size_t got = 0;
            auto more = stream.read_exact(rest, io_deadline(), &got);
            observation_.bytes_after_failed_handshake += got;
            if (!more) return;
        }
    }
    if (handshake->remote_static()) observation_.initiator_key = st::encode_base64(*handshake->remote_static());
    // The buffer leaves room for the handshake, 64 extra bytes and a payload made of
    // responder_payload_len bytes of 'r'.
    st::Bytes reply(st::HANDSHAKE_BUFFER_LEN + 64 + options_.responder_payload_len);
    auto written = handshake->write_message(st::Bytes(options_.responder_payload_len, 'r'), reply);
    if (!written) return;
    reply.resize(*written);
    if (!st::write_frame(stream, reply, k_io_limit)) return;
    auto transport = handshake->into_transport();
    if (!transport) return;

    st::SyncSession session;
    // peer_key is empty when the handshake gave no remote static key.
    session.peer_key = observation_.initiator_key.value_or("");
    session.display_name = "Test device";
    session.noise = std::move(*transport);
    session.socket = std::move(stream);
    session.io_timeout = k_io_limit;
    PeerConnection connection(std::move(session));
    script(connection);
}

}  // namespace reko::test_support
