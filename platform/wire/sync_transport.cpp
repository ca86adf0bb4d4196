/*
 * Carries a sync connection from socket to usable session and then moves packets over it.
 * connect_peer tries each invite address in turn, and noise_handshake exchanges versions and keys
 * and returns a SyncSession. On that session send_packet decides between one packet and a
 * Start/Data/End stream, and send_encrypted_packet seals each packet into its own frame.
 * receive_one_packet reverses this and reassembles streams in the session's streams map, which
 * with next_stream_id is the only state kept between calls. Every read and write goes through
 * read_frame and write_frame, so the frame length limit applies to the whole protocol.
 */
#include "platform/wire/sync_transport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/base/uuid.h"
#include "platform/wire/base64.h"
#include "platform/wire/gzip.h"
#include "platform/wire/wire_frame.h"

namespace sync_transport {

namespace noise = mavo_wire::noise;
using mavo::err;
using mavo::Ok;
using mavo_wire::IoError;
using mavo_wire::tcp::TcpStream;

namespace {

constexpr wire_frame::Framing k_framing{MAX_FRAME_LEN, wire_frame::Endian::Little, true};
// 255 is the most a one-byte length field in the authorization body can state.
constexpr size_t k_max_display_name = 255;
// Inbound stream buffers grow with what arrives instead of with what a Start declares.
constexpr size_t k_stream_initial_reserve = 256 * 1024;

// The real clock behind steady_clock(); settings and sessions hold a pointer to a MonotonicClock,
// so another clock can replace it for the verdict and receive deadlines.
class SteadyClock final : public MonotonicClock {
public:
    Clock::time_point now() const override { return Clock::now(); }
};

void put_u32(Bytes& out, uint32_t value) {
    // Little-endian: 0x01020304 is appended as 04 03 02 01, matching get_u32 and the Little
    // framing.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads the first four bytes, low byte first; the caller must supply at least four, since span
// indexing is unchecked.
uint32_t get_u32(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

SyncResult<void> write_to(SyncSession& session, std::span<const uint8_t> frame_payload) {
    return write_frame(session.socket, frame_payload, session.io_timeout);
}

// Only called by send_packet for bodies larger than MAX_PACKET_BODY, so the first chunk always
// fits and the loop below never underflows. Each segment packet is exactly MAX_PACKET_BODY at
// most: a Start holds 4+4+3+65,501 = 65,512 bytes, which with the 7-byte header and 16-byte tag
// fills a 65,535-byte frame.
SyncResult<void> send_stream(SyncSession& session, uint8_t opcode, uint8_t subopcode, uint8_t encoding,
                             std::span<const uint8_t> body) {
    // Ids only count up per session; unsigned arithmetic wraps after the largest value.
    const uint32_t id = session.next_stream_id++;
    auto send_segment = [&](StreamSubopcode kind, Bytes segment) -> SyncResult<void> {
        Bytes packet = build_packet(static_cast<uint8_t>(Opcode::Stream), static_cast<uint8_t>(kind),
                                    static_cast<uint8_t>(ContentEncoding::Raw), segment);
        return send_encrypted_packet(session, packet);
    };
    // Returns nothing rather than throwing when a slice would run past the body; the checks are
    // written as subtractions so they cannot overflow.
    auto chunk = [&](size_t offset, size_t len) -> std::optional<std::span<const uint8_t>> {
        if (offset > body.size() || len > body.size() - offset) return std::nullopt;
        return body.subspan(offset, len);
    };

    auto first = chunk(0, FIRST_STREAM_CHUNK);
    if (!first) return err(SyncError::transport("stream segment bounds are invalid"));
    // Start layout: id, total length, then the inner opcode, subopcode and encoding the receiver
    // restores, then the first chunk.
    Bytes start;
    start.reserve(11 + first->size());
    put_u32(start, id);
    put_u32(start, static_cast<uint32_t>(body.size()));
    start.push_back(opcode);
    start.push_back(subopcode);
    start.push_back(encoding);
    start.insert(start.end(), first->begin(), first->end());
    if (auto sent = send_segment(StreamSubopcode::Start, std::move(start)); !sent) return sent;

    size_t offset = FIRST_STREAM_CHUNK;
    // Trace for a 200,000-byte body: Start carries 65,501; Data at 65,501 and at 131,005 carry
    // 65,504 each; offset reaches 196,509 and the End carries the last 3,491.
    while (body.size() - offset > STREAM_CHUNK) {
        auto part = chunk(offset, STREAM_CHUNK);
        if (!part) return err(SyncError::transport("stream segment bounds are invalid"));
        Bytes data;
        data.reserve(8 + part->size());
        put_u32(data, id);
        put_u32(data, static_cast<uint32_t>(offset));
        data.insert(data.end(), part->begin(), part->end());
        if (auto sent = send_segment(StreamSubopcode::Data, std::move(data)); !sent) return sent;
        offset += STREAM_CHUNK;
    }
    // The End always carries the remainder, which is between 1 and STREAM_CHUNK bytes here.
    auto last = chunk(offset, body.size() - offset);
    if (!last) return err(SyncError::transport("stream segment bounds are invalid"));
    Bytes end;
    end.reserve(8 + last->size());
    put_u32(end, id);
    put_u32(end, static_cast<uint32_t>(offset));
    end.insert(end.end(), last->begin(), last->end());
    return send_segment(StreamSubopcode::End, std::move(end));
}

// The buffer doubles as chunks arrive, but never past the declared total, so a whole payload ends
// in a buffer of its own size.
void append_chunk(InboundStream& stream, std::span<const uint8_t> chunk) {
    Bytes& buffer = stream.buffer;
    const size_t needed = buffer.size() + chunk.size();
    // Growth example: a 1,000,000-byte stream starts at 262,144 reserved; on overflow it asks for
    // max(needed, 524,288), then the next time for the 1,000,000 total instead of 1,048,576.
    if (needed > buffer.capacity())
        buffer.reserve(std::min<size_t>(stream.total, std::max(needed, buffer.capacity() * 2)));
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());
}

// A Stream packet: collects the segment; gives an event when an End completes a Data payload.
SyncResult<std::optional<SyncEvent>> take_stream_segment(SyncSession& session, const SyncPacket& packet) {
    auto parsed = parse_stream_segment(packet.body);
    if (!parsed) return err(parsed.error());
    const StreamSegment segment = *parsed;
    switch (static_cast<StreamSubopcode>(packet.subopcode)) {
        case StreamSubopcode::Start: {
            // A Start body after id and value holds the inner opcode, subopcode and encoding
            // before its first chunk.
            if (segment.rest.size() < 3) return err(SyncError::transport("stream segment too short"));
            const auto chunk = segment.rest.subspan(3);
            // Rejects totals above 8 MiB, a first chunk larger than its total, a fifth open stream
            // and a reused id, before anything is allocated.
            if (segment.value > MAX_SYNC_PAYLOAD || chunk.size() > segment.value ||
                session.streams.size() >= MAX_OPEN_STREAMS || session.streams.contains(segment.id))
                return err(SyncError::transport("stream declaration exceeds resource bounds"));
            InboundStream stream;
            stream.total = segment.value;
            stream.opcode = segment.rest[0];
            stream.subopcode = segment.rest[1];
            stream.content_encoding = segment.rest[2];
            // Never reserves more than 256 KiB up front, whatever total the peer declares.
            stream.buffer.reserve(std::min<size_t>(segment.value, k_stream_initial_reserve));
            stream.buffer.assign(chunk.begin(), chunk.end());
            session.streams.emplace(segment.id, std::move(stream));
            return std::optional<SyncEvent>{};
        }
        case StreamSubopcode::Data: {
            auto found = session.streams.find(segment.id);
            if (found == session.streams.end()) return err(SyncError::transport("stream data for unknown id"));
            InboundStream& stream = found->second;
            // Segments must arrive in order with no gap: the offset has to equal the bytes already
            // held.
            if (segment.value != stream.buffer.size()) return err(SyncError::transport("stream offset mismatch"));
            // Checked as a subtraction; the buffer never exceeds the total, so it cannot wrap.
            if (segment.rest.size() > stream.total - stream.buffer.size())
                return err(SyncError::transport("stream data exceeds declared size"));
            append_chunk(stream, segment.rest);
            return std::optional<SyncEvent>{};
        }
        case StreamSubopcode::End: {
            auto found = session.streams.find(segment.id);
            if (found == session.streams.end()) return err(SyncError::transport("stream end for unknown id"));
            // The entry is taken out before the checks, so any End, valid or not, closes the
            // stream and frees its slot.
            InboundStream stream = std::move(found->second);
            session.streams.erase(found);
            if (segment.value != stream.buffer.size())
                return err(SyncError::transport("stream offset mismatch at end"));
            if (segment.rest.size() > stream.total - stream.buffer.size())
                return err(SyncError::transport("stream end exceeds declared size"));
            append_chunk(stream, segment.rest);
            if (stream.buffer.size() != stream.total)
                return err(SyncError::transport("reassembled stream size mismatch"));
            SyncPacket inner{stream.opcode, stream.subopcode, stream.content_encoding, std::move(stream.buffer)};
            auto data = decode_data_payload(std::move(inner));
            if (!data) return err(data.error());
            // An inner opcode other than Data is reassembled and then dropped without an event.
            if (!*data) return std::optional<SyncEvent>{};
            return std::optional<SyncEvent>{std::move(**data)};
        }
    }
    return std::optional<SyncEvent>{};
}

}  // namespace

// Errors

SyncError SyncError::from_io(const IoError& error) {
    // Keeps the I/O kind, so callers can still tell a cancellation or a timeout from other
    // transport errors.
    SyncError out = transport(fmt::format("io: {}", error.text));
    out.io_kind_ = error.kind;
    return out;
}

SyncError SyncError::from_noise(std::string_view error) { return transport(fmt::format("noise: {}", error)); }

std::string SyncError::text() const {
    switch (kind_) {
        case Kind::Unavailable:
            return fmt::format("Grayjay sync unavailable: {}", detail_);
        case Kind::Pairing:
            return fmt::format("pairing failed: {}", detail_);
        case Kind::Transport:
            return fmt::format("transport error: {}", detail_);
        case Kind::DeviceKey:
            return fmt::format("device key unavailable: {}", detail_);
        case Kind::PeerStore:
            return fmt::format("peer store error: {}", detail_);
        case Kind::PeerRevoked:
            return "peer was revoked on this device";
        case Kind::Refused:
            return "the device refused the sync";
    }
    // Reached only for a kind value outside the enum; the detail alone is shown.
    return detail_;
}

std::string PacketError::text() const {
    if (kind == Kind::TooShort) return fmt::format("packet shorter than header ({} bytes)", PACKET_HEADER_LEN);
    return fmt::format("incomplete packet: size field {} != actual {}", size_field, actual);
}

// One function-local instance, built on first use; its address stays valid for the defaults in the
// settings and session structs.
const MonotonicClock& steady_clock() {
    static const SteadyClock clock;
    return clock;
}

// Connecting

SyncResult<SyncSession> connect_peer(const TransportSettings& settings, const SyncDeviceInfo& info,
                                     const std::optional<std::string>& pairing_code,
                                     const std::function<void()>& on_awaiting_verdict) {
    // A code passed by the caller takes precedence over the one carried in the invite.
    const std::optional<std::string>& code = pairing_code ? pairing_code : info.pairing_code;
    // Holds the latest failure; with no addresses this text is what the caller gets.
    SyncError pending = SyncError::transport("no addresses to connect");
    size_t failed = 0;
    for (size_t index = 0; index < info.addresses.size(); ++index) {
        const std::string target = fmt::format("{}:{}", info.addresses[index], info.port);
        // One deadline per address, so a slow lookup leaves less time for the connect.
        const auto deadline = Clock::now() + settings.connect_timeout;
        auto resolved = mavo_wire::tcp::resolve(target, deadline, settings.stop);
        if (!resolved) {
            // Only a stop signal ends the loop early; other resolve failures move on to the next
            // address.
            if (resolved.error().kind == IoError::Kind::Cancelled) return err(SyncError::from_io(resolved.error()));
            // Named by its place, not its text: an address comes from an invite, and what an
            // invite says is never put on screen.
            pending = SyncError::transport(fmt::format("address {} of {} could not be resolved: {}", index + 1,
                                                       info.addresses.size(), resolved.error().text));
            ++failed;
            continue;
        }
        // An empty lookup result is skipped without counting as a failure or replacing the pending
        // error.
        if (resolved->empty()) continue;
        // Only the first resolved endpoint of each address is tried.
        auto connected = TcpStream::connect(resolved->front(), deadline, settings.stop);
        if (!connected) {
            pending = SyncError::from_io(connected.error());
            if (pending.is_cancelled()) return err(std::move(pending));
            ++failed;
            continue;
        }
        TcpStream socket = std::move(*connected);
        socket.set_nodelay(true);
        socket.set_read_timeout(settings.io_timeout);
        socket.set_write_timeout(settings.io_timeout);

        auto session = noise_handshake(std::move(socket), settings, info.public_key, code, settings.display_name);
        // Once the TCP connection is up, any later failure is returned and no further address is
        // tried.
        if (!session) return err(session.error());
        if (auto sent = send_authorization(*session); !sent) return err(sent.error());
        if (on_awaiting_verdict) on_awaiting_verdict();

        // The verdict wait is measured on the injectable clock and is separate from the per-frame
        // I/O time-out.
        const auto verdict_deadline = settings.clock->now() + settings.exchange_timeout;
        // Events other than the verdict, including Data, are discarded while waiting; an empty
        // result means the deadline passed.
        for (;;) {
            auto event = receive_packet(*session, verdict_deadline);
            if (!event) return err(event.error());
            if (!*event) return err(SyncError::transport("timed out waiting for peer authorization"));
            if (std::holds_alternative<sync_event::Authorized>(**event)) break;
            if (std::holds_alternative<sync_event::Unauthorized>(**event)) return err(SyncError::refused());
        }
        return session;
    }
    // With several addresses the last one's error alone would read as if it were the only one.
    if (failed > 1)
        return err(SyncError::transport(
            fmt::format("none of the device's {} addresses answered; the last: {}", failed, pending.detail())));
    return err(std::move(pending));
}

SyncResult<int32_t> exchange_protocol_version(TcpStream& socket, std::chrono::milliseconds io_timeout) {
    Bytes ours;
    // Our version goes out before theirs is read, as a little-endian u32.
    put_u32(ours, PROTOCOL_VERSION);
    if (auto written = socket.write_all(ours, Clock::now() + io_timeout); !written)
        return err(SyncError::from_io(written.error()));
    std::array<uint8_t, 4> theirs{};
    if (auto read = socket.read_exact(theirs, Clock::now() + io_timeout); !read)
        return err(SyncError::from_io(read.error()));
    // Read as signed: any version of at least 4 is accepted, including ones above ours. A value
    // above 2^31 comes out negative and is refused.
    const auto version = static_cast<int32_t>(get_u32(theirs));
    if (version < MINIMUM_PROTOCOL_VERSION)
        return err(SyncError::transport(
            fmt::format("peer protocol version {} < minimum {}", version, MINIMUM_PROTOCOL_VERSION)));
    return version;
}

SyncResult<SyncSession> noise_handshake(TcpStream socket, const TransportSettings& settings,
                                        std::string_view peer_key_text, const std::optional<std::string>& pairing_code,
                                        std::string display_name) {
    // Accepts any of the four base64 forms; a bad form is reported as a pairing error.
    auto expected_bytes = decode_base64_lenient(peer_key_text);
    if (!expected_bytes) return err(expected_bytes.error());
    // Only a 32-byte key can be the responder's static key; anything else cannot authenticate.
    if (expected_bytes->size() != noise::DHLEN) return err(SyncError::from_noise("remote static key must be 32 bytes"));
    noise::PublicKey expected{};
    std::copy(expected_bytes->begin(), expected_bytes->end(), expected.begin());

    // Runs before any Noise bytes; the peer's version is only checked against the minimum and then
    // dropped.
    if (auto version = exchange_protocol_version(socket, settings.io_timeout); !version) return err(version.error());

    // IK: we send our static key and already hold the responder's, so the first message is
    // encrypted to that key.
    auto handshake = noise::HandshakeState::initiator(noise::Pattern::IK, &settings.key_pair, expected);
    if (!handshake) return err(SyncError::from_noise(handshake.error()));

    Bytes pairing_message;
    if (pairing_code) {
        // The pairing code is sealed to the responder's key with a one-way pattern that carries no
        // initiator key.
        auto one_way = noise::HandshakeState::initiator(noise::Pattern::N, nullptr, expected);
        if (!one_way) return err(SyncError::from_noise(one_way.error()));
        Bytes buffer(HANDSHAKE_BUFFER_LEN);
        const auto code = std::span(reinterpret_cast<const uint8_t*>(pairing_code->data()), pairing_code->size());
        auto written = one_way->write_message(code, buffer);
        if (!written) return err(SyncError::from_noise(written.error()));
        buffer.resize(*written);
        pairing_message = std::move(buffer);
    }

    // The buffer starts at 512 bytes and is trimmed to what Noise wrote; a longer count is refused
    // before resize.
    Bytes first_message(HANDSHAKE_BUFFER_LEN);
    auto written = handshake->write_message({}, first_message);
    if (!written) return err(SyncError::from_noise(written.error()));
    if (*written > HANDSHAKE_BUFFER_LEN) return err(SyncError::transport("Noise produced an invalid handshake length"));
    first_message.resize(*written);

    // First frame: a zero u32, the pairing message length (0 when there is no code), the pairing
    // message, then the IK message.
    Bytes frame;
    frame.reserve(8 + pairing_message.size() + first_message.size());
    put_u32(frame, 0);
    put_u32(frame, static_cast<uint32_t>(pairing_message.size()));
    frame.insert(frame.end(), pairing_message.begin(), pairing_message.end());
    frame.insert(frame.end(), first_message.begin(), first_message.end());
    if (auto sent = write_frame(socket, frame, settings.io_timeout); !sent) return err(sent.error());

    auto reply = read_frame(socket, settings.io_timeout);
    if (!reply) return err(reply.error());
    Bytes payload(HANDSHAKE_BUFFER_LEN);
    // A responder that does not hold the private half of the expected key cannot produce a
    // message that decrypts here: this is where an impostor is refused.
    if (auto read = handshake->read_message(*reply, payload); !read)
        return err(SyncError::from_noise(fmt::format("responder message rejected: {}", read.error())));

    // Compared as base64 text, so the check does not depend on the form the invite used.
    const auto& remote = handshake->remote_static();
    if (!remote) return err(SyncError::transport("peer did not present a static key"));
    const std::string received_text = encode_base64(*remote);
    if (received_text != encode_base64(expected))
        return err(
            SyncError::pairing(fmt::format("peer key mismatch: expected {}, got {}", peer_key_text, received_text)));

    // Switches the handshake to transport ciphers; from here every packet is encrypted with them.
    auto transport = handshake->into_transport();
    if (!transport) return err(SyncError::from_noise(transport.error()));
    SyncSession session;
    // Stored in standard padded base64 whatever form the invite used.
    session.peer_key = received_text;
    session.display_name = std::move(display_name);
    session.noise = std::move(*transport);
    session.socket = std::move(socket);
    session.io_timeout = settings.io_timeout;
    session.clock = settings.clock;
    return session;
}

// Sending

SyncResult<Bytes> authorization_body(std::string_view display_name) {
    // A fresh UUID per authorization, so two bodies from one device differ.
    auto id = mavo::uuid::new_v4();
    if (!id) return err(SyncError::from_io(IoError{IoError::Kind::Other, id.error()}));
    const std::string uuid = id->hyphenated();
    // Cut to 255 bytes at a UTF-8 boundary, so its length fits the one-byte field; a 300-byte name
    // keeps at most its first 255 bytes.
    const std::string_view name = mavo::text::utf8_prefix(display_name, k_max_display_name);
    Bytes body;
    // Layout: [36][hyphenated UUID][n][name].
    body.reserve(2 + uuid.size() + name.size());
    body.push_back(static_cast<uint8_t>(uuid.size()));
    body.insert(body.end(), uuid.begin(), uuid.end());
    body.push_back(static_cast<uint8_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    return body;
}

SyncResult<void> send_authorization(SyncSession& session) {
    auto body = authorization_body(session.display_name);
    if (!body) return err(body.error());
    // Sent with gzip off; Notify is never compressed anyway, since only Data packets are.
    return send_packet(session, static_cast<uint8_t>(Opcode::Notify), static_cast<uint8_t>(NotifySubopcode::Authorized),
                       *body, false);
}

SyncResult<void> send_packet(SyncSession& session, uint8_t opcode, uint8_t subopcode, std::span<const uint8_t> payload,
                             bool gzip_allowed) {
    // The raw payload is bounded before compressing, and the encoded body again below, because
    // gzip can make small inputs larger.
    if (payload.size() > MAX_SYNC_PAYLOAD)
        return err(SyncError::transport("outgoing sync payload exceeds resource bound"));
    Bytes compressed;
    std::span<const uint8_t> body = payload;
    auto encoding = ContentEncoding::Raw;
    if (opcode == static_cast<uint8_t>(Opcode::Data) && gzip_allowed) {
        auto packed = mavo_wire::gzip::compress(payload, GZIP_LEVEL);
        if (!packed) return err(SyncError::from_io(packed.error()));
        compressed = std::move(*packed);
        body = compressed;
        encoding = ContentEncoding::Gzip;
    }
    if (body.size() > MAX_SYNC_PAYLOAD) return err(SyncError::transport("encoded sync payload exceeds resource bound"));
    // A body of at most 65,512 bytes goes as one packet; 65,513 bytes or more goes as a stream.
    if (body.size() <= MAX_PACKET_BODY)
        return send_encrypted_packet(session, build_packet(opcode, subopcode, static_cast<uint8_t>(encoding), body));
    return send_stream(session, opcode, subopcode, static_cast<uint8_t>(encoding), body);
}

SyncResult<void> send_data(SyncSession& session, uint8_t subopcode, std::span<const uint8_t> payload) {
    return send_packet(session, static_cast<uint8_t>(Opcode::Data), subopcode, payload, true);
}

SyncResult<void> send_encrypted_packet(SyncSession& session, std::span<const uint8_t> plaintext) {
    // Sized for the plaintext plus the 16-byte tag; a written length larger than the buffer is
    // refused before resize.
    Bytes ciphertext(plaintext.size() + NOISE_TAG_LEN);
    auto written = session.noise.write_message(plaintext, ciphertext);
    if (!written) return err(SyncError::from_noise(written.error()));
    if (*written > ciphertext.size()) return err(SyncError::transport("Noise produced an invalid ciphertext length"));
    ciphertext.resize(*written);
    // One encrypted packet per frame; the frame gets the session's I/O time-out.
    return write_to(session, ciphertext);
}

// Receiving

SyncResult<std::optional<SyncEvent>> receive_one_packet(SyncSession& session) {
    auto frame = read_frame(session.socket, session.io_timeout);
    if (!frame) return err(frame.error());
    // Plaintext is never longer than ciphertext, so the frame size is enough.
    Bytes plaintext(frame->size());
    auto read = session.noise.read_message(*frame, plaintext);
    if (!read) return err(SyncError::from_noise(read.error()));
    plaintext.resize(*read);
    auto parsed = parse_packet(plaintext);
    if (!parsed) return err(SyncError::transport(fmt::format("frame decode: {}", parsed.error().text())));
    SyncPacket& packet = *parsed;

    switch (static_cast<Opcode>(packet.opcode)) {
        case Opcode::Ping: {
            // Pings are answered at once with an empty Pong and give no event to the caller.
            auto sent = send_packet(session, static_cast<uint8_t>(Opcode::Pong), 0, {}, false);
            if (!sent) return err(sent.error());
            return std::optional<SyncEvent>{};
        }
        case Opcode::Pong:
            return std::optional<SyncEvent>{};
        case Opcode::Notify:
            if (packet.subopcode == static_cast<uint8_t>(NotifySubopcode::Authorized))
                return std::optional<SyncEvent>{sync_event::Authorized{parse_authorization_name(packet.body)}};
            if (packet.subopcode == static_cast<uint8_t>(NotifySubopcode::Unauthorized))
                return std::optional<SyncEvent>{sync_event::Unauthorized{}};
            // Notify subopcodes other than these two are ignored.
            return std::optional<SyncEvent>{};
        case Opcode::Stream:
            return take_stream_segment(session, packet);
        case Opcode::Data: {
            auto data = decode_data_payload(std::move(packet));
            if (!data) return err(data.error());
            // decode_data_payload only returns nothing for non-Data packets, so for a Data packet
            // the inner value is always present.
            return std::optional<SyncEvent>{std::move(**data)};
        }
    }
    // Unknown opcodes are skipped without an error.
    return std::optional<SyncEvent>{};
}

SyncResult<std::optional<SyncEvent>> receive_packet(SyncSession& session, Clock::time_point deadline) {
    // The clock is checked before each frame, but a single frame read can still block up to
    // io_timeout past the deadline.
    while (session.clock->now() < deadline) {
        auto event = receive_one_packet(session);
        if (!event || *event) return event;
    }
    return std::optional<SyncEvent>{};
}

SyncResult<std::optional<sync_event::Data>> decode_data_payload(SyncPacket packet) {
    if (packet.opcode != static_cast<uint8_t>(Opcode::Data)) return std::optional<sync_event::Data>{};
    // Any encoding other than Gzip passes the body through unchanged.
    if (packet.content_encoding != static_cast<uint8_t>(ContentEncoding::Gzip))
        return std::optional<sync_event::Data>{sync_event::Data{packet.subopcode, std::move(packet.body)}};
    bool exceeded = false;
    // Inflation stops at 8 MiB and sets the flag instead of growing without limit.
    auto inflated = mavo_wire::gzip::decompress(packet.body, MAX_SYNC_PAYLOAD, &exceeded);
    if (!inflated) return err(SyncError::from_io(inflated.error()));
    if (exceeded) return err(SyncError::transport("decompressed sync payload exceeds resource bound"));
    return std::optional<sync_event::Data>{sync_event::Data{packet.subopcode, std::move(*inflated)}};
}

// Packets

Bytes build_packet(uint8_t opcode, uint8_t subopcode, uint8_t content_encoding, std::span<const uint8_t> body) {
    Bytes packet;
    packet.reserve(PACKET_HEADER_LEN + body.size());
    // The size field counts the three header bytes plus the body: a 10-byte body gives 13 and a
    // 17-byte packet.
    put_u32(packet, static_cast<uint32_t>(body.size() + 3));
    packet.push_back(opcode);
    packet.push_back(subopcode);
    packet.push_back(content_encoding);
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

mavo::Result<SyncPacket, PacketError> parse_packet(std::span<const uint8_t> bytes) {
    if (bytes.size() < PACKET_HEADER_LEN) return err(PacketError{PacketError::Kind::TooShort, 0, bytes.size()});
    const uint32_t size = get_u32(bytes);
    // Example: a 17-byte packet must hold 13 in its size field; the error reports both numbers.
    if (size != bytes.size() - 4) return err(PacketError{PacketError::Kind::SizeMismatch, size, bytes.size() - 4});
    return SyncPacket{bytes[4], bytes[5], bytes[6], Bytes(bytes.begin() + PACKET_HEADER_LEN, bytes.end())};
}

SyncResult<StreamSegment> parse_stream_segment(std::span<const uint8_t> body) {
    // Needs at least the id and value; a segment of exactly 8 bytes has an empty rest, which an
    // End may have.
    if (body.size() <= 7) return err(SyncError::transport("stream segment too short"));
    return StreamSegment{get_u32(body), get_u32(body.subspan(4)), body.subspan(8)};
}

std::string parse_authorization_name(std::span<const uint8_t> body) {
    if (body.empty()) return {};
    // body[0] is the UUID length; the name length byte follows the UUID.
    const size_t name_length_at = 1 + size_t{body[0]};
    if (name_length_at >= body.size()) return {};
    const size_t available = body.size() - name_length_at - 1;
    // Trace for [36][36 bytes][5][five bytes]: name_length_at is 37, available is 43-37-1 = 5,
    // take is 5. A name length longer than the bytes present is cut to what is there.
    const size_t take = std::min<size_t>(body[name_length_at], available);
    const auto* start = reinterpret_cast<const char*>(body.data() + name_length_at + 1);
    // Invalid UTF-8 from the peer is repaired rather than refused.
    return mavo::text::make_valid_utf8(std::string_view(start, take));
}

// Frames

SyncResult<Bytes> read_frame(TcpStream& socket, std::chrono::milliseconds io_timeout) {
    // One deadline covers both the prefix and the payload, so a frame that trickles in still ends
    // at io_timeout.
    const auto deadline = Clock::now() + io_timeout;
    std::array<uint8_t, wire_frame::Framing::PREFIX_LEN> prefix{};
    size_t have = 0;
    while (have < prefix.size()) {
        size_t got = 0;
        // read_exact reports partial progress in got, so a retried read resumes where the last one
        // stopped.
        auto read = socket.read_exact(std::span(prefix).subspan(have), deadline, &got);
        have += got;
        if (read) break;
        // classify_prefix_error decides from the error and the bytes already held whether to
        // retry, treat it as a clean end, or fail.
        auto outcome = wire_frame::classify_prefix_error(read.error(), have);
        if (std::holds_alternative<wire_frame::Retry>(outcome)) continue;
        // Even a clean end is reported as an unexpected EOF, since a frame was expected.
        if (std::holds_alternative<wire_frame::CleanEnd>(outcome))
            return err(SyncError::from_io(IoError::unexpected_eof()));
        return err(SyncError::from_io(std::get<wire_frame::FrameError>(outcome).to_io_error()));
    }
    // Enforces MAX_FRAME_LEN; an oversized length is reported with its value rather than as an I/O
    // error.
    auto length = k_framing.decode_length(prefix);
    if (!length) {
        if (length.error().kind == wire_frame::FrameError::Kind::TooLarge)
            return err(SyncError::transport(fmt::format("frame too large: {}", length.error().length)));
        return err(SyncError::from_io(length.error().to_io_error()));
    }
    // Allocated to the declared length only after the limit check, so at most 65,535 bytes.
    Bytes payload(*length);
    if (auto read = socket.read_exact(payload, deadline); !read)
        return err(SyncError::from_io(wire_frame::truncated(read.error()).to_io_error()));
    return payload;
}

SyncResult<void> write_frame(TcpStream& socket, std::span<const uint8_t> payload,
                             std::chrono::milliseconds io_timeout) {
    auto frame = k_framing.encode(payload);
    // A payload the framing cannot encode becomes a transport error with the framing's own text.
    if (!frame) return err(SyncError::transport(frame.error().text()));
    if (auto written = socket.write_all(*frame, Clock::now() + io_timeout); !written)
        return err(SyncError::from_io(written.error()));
    return Ok{};
}

// Keys as text

SyncResult<Bytes> decode_base64_lenient(std::string_view text) {
    using mavo_wire::base64::Variant;
    const std::string_view trimmed = mavo::text::trim(text);
    // Tried in this order; the first form that decodes wins, so text valid in several forms is
    // read as standard base64.
    for (Variant variant : {Variant::Standard, Variant::StandardNoPad, Variant::UrlSafe, Variant::UrlSafeNoPad}) {
        if (auto bytes = mavo_wire::base64::decode(trimmed, variant)) return std::move(*bytes);
    }
    return err(SyncError::pairing("invalid base64 value"));
}

// Also used to compare keys in noise_handshake, so both sides of that comparison come from this
// one encoder.
std::string encode_base64(std::span<const uint8_t> bytes) { return mavo_wire::base64::encode(bytes); }

}  // namespace sync_transport
