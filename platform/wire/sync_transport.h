#pragma once
// The device-sync link, seen from the side that opens the connection: a 4-byte version exchange,
// length-prefixed frames, a Noise_IK handshake (optionally preceded by a one-way Noise_N pairing
// message), one encrypted packet per frame, streams for bodies larger than a frame, gzip on Data
// payloads, and the Notify/Authorized exchange. Everything blocks; every read and write has a
// time-out, and waits for the peer's verdict are measured on an injectable clock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/base/result.h"
#include "platform/wire/io_error.h"
#include "platform/wire/noise.h"
#include "platform/wire/tcp.h"

namespace sync_transport {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

inline constexpr uint32_t PROTOCOL_VERSION = 5;
inline constexpr int32_t MINIMUM_PROTOCOL_VERSION = 4;
inline constexpr size_t MAX_FRAME_LEN = 65535;
inline constexpr size_t HANDSHAKE_BUFFER_LEN = 512;
inline constexpr size_t NOISE_TAG_LEN = 16;
inline constexpr size_t PACKET_HEADER_LEN = 7;
inline constexpr size_t MAX_PACKET_BODY = MAX_FRAME_LEN - NOISE_TAG_LEN - PACKET_HEADER_LEN;  // 65,512
inline constexpr size_t FIRST_STREAM_CHUNK = MAX_PACKET_BODY - 8 - 3;                         // 65,501
inline constexpr size_t STREAM_CHUNK = MAX_PACKET_BODY - 8;                                   // 65,504
inline constexpr size_t MAX_OPEN_STREAMS = 4;
inline constexpr size_t MAX_SYNC_PAYLOAD = 8 * 1024 * 1024;
inline constexpr int GZIP_LEVEL = 6;

enum class Opcode : uint8_t { Ping = 0, Pong = 1, Notify = 2, Stream = 3, Data = 4 };
enum class NotifySubopcode : uint8_t { Authorized = 0, Unauthorized = 1 };
enum class StreamSubopcode : uint8_t { Start = 0, Data = 1, End = 2 };
enum class ContentEncoding : uint8_t { Raw = 0, Gzip = 1 };

// The error of device sync: a kind and a detail; `text()` is what the user reads.
class SyncError {
public:
    enum class Kind { Unavailable, Pairing, Transport, DeviceKey, PeerStore, PeerRevoked, Refused };

    SyncError() = default;
    SyncError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    static SyncError unavailable(std::string detail) { return {Kind::Unavailable, std::move(detail)}; }
    static SyncError pairing(std::string detail) { return {Kind::Pairing, std::move(detail)}; }
    static SyncError transport(std::string detail) { return {Kind::Transport, std::move(detail)}; }
    static SyncError device_key(std::string detail) { return {Kind::DeviceKey, std::move(detail)}; }
    static SyncError peer_store(std::string detail) { return {Kind::PeerStore, std::move(detail)}; }
    static SyncError peer_revoked() { return {Kind::PeerRevoked, {}}; }
    // The device answered the authorization with a refusal: it does not accept this desktop.
    static SyncError refused() { return {Kind::Refused, {}}; }
    // Transport "io: {}" and "noise: {}".
    static SyncError from_io(const mavo_wire::IoError& error);
    static SyncError from_noise(std::string_view error);

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    // The kind of the I/O error behind a "io: {}" failure: whether the device closed or reset the
    // connection, a wait timed out, or our own stop signal ended it.
    std::optional<mavo_wire::IoError::Kind> io_kind() const { return io_kind_; }
    bool is_cancelled() const { return io_kind_ == mavo_wire::IoError::Kind::Cancelled; }
    // "transport error: io: timed out", "the device refused the sync", ...
    std::string text() const;

    bool operator==(const SyncError&) const = default;

private:
    Kind kind_ = Kind::Transport;
    std::string detail_;
    std::optional<mavo_wire::IoError::Kind> io_kind_;
};

template <class T>
using SyncResult = mavo::Result<T, SyncError>;

// A device's address as a pairing invite carries it.
struct SyncDeviceInfo {
    std::string public_key;  // base64 of its X25519 public key, in any accepted form
    std::vector<std::string> addresses;
    int32_t port = 0;
    std::optional<std::string> pairing_code;

    bool operator==(const SyncDeviceInfo&) const = default;
};

// The clock the authorization and exchange waits are measured on.
class MonotonicClock {
public:
    virtual Clock::time_point now() const = 0;

protected:
    ~MonotonicClock() = default;
};
const MonotonicClock& steady_clock();

// What the local device brings to every connection.
struct TransportSettings {
    mavo_wire::noise::KeyPair key_pair;
    std::string display_name;  // announced in Notify/Authorized; cut to 255 bytes
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds io_timeout{15'000};
    std::chrono::milliseconds exchange_timeout{20'000};
    const MonotonicClock* clock = &steady_clock();
    // Raised when the owner goes away: every wait of a connection ends at once with a Cancelled
    // error.
    mavo_wire::tcp::StopSignal stop;
};

struct InboundStream {
    Bytes buffer;
    uint32_t total = 0;
    uint8_t opcode = 0;
    uint8_t subopcode = 0;
    uint8_t content_encoding = 0;
};

// One authorized connection; the socket closes when the session is dropped.
struct SyncSession {
    std::string peer_key;  // the peer's static key, standard base64 with padding
    std::string display_name;
    mavo_wire::noise::TransportState noise;
    std::unordered_map<uint32_t, InboundStream> streams;
    uint32_t next_stream_id = 0;
    mavo_wire::tcp::TcpStream socket;
    std::chrono::milliseconds io_timeout{15'000};
    const MonotonicClock* clock = &steady_clock();
};

struct SyncPacket {
    uint8_t opcode = 0;
    uint8_t subopcode = 0;
    uint8_t content_encoding = 0;
    Bytes body;

    bool operator==(const SyncPacket&) const = default;
};

struct PacketError {
    enum class Kind { TooShort, SizeMismatch };

    Kind kind = Kind::TooShort;
    uint32_t size_field = 0;
    size_t actual = 0;  // the packet's length minus the size field

    std::string text() const;
};

namespace sync_event {
struct Authorized {
    std::string display_name;
};
struct Unauthorized {};
struct Data {
    uint8_t subopcode = 0;
    Bytes payload;
};
}  // namespace sync_event

using SyncEvent = std::variant<sync_event::Authorized, sync_event::Unauthorized, sync_event::Data>;

struct StreamSegment {
    uint32_t id = 0;
    uint32_t value = 0;  // the total size in a Start segment, the chunk's offset otherwise
    std::span<const uint8_t> rest;
};

// Connecting: the first address that connects is used; once a handshake has begun, its failure
// is final. Looking a name up and connecting share the connect time-out of each address. Returns
// after the peer's Notify/Authorized; `on_awaiting_verdict` is called once our own has gone out
// and the peer's answer is awaited (on a device being paired, the user is asked then).
SyncResult<SyncSession> connect_peer(const TransportSettings& settings, const SyncDeviceInfo& info,
                                     const std::optional<std::string>& pairing_code,
                                     const std::function<void()>& on_awaiting_verdict = {});
SyncResult<int32_t> exchange_protocol_version(mavo_wire::tcp::TcpStream& socket, std::chrono::milliseconds io_timeout);
// The socket is closed on failure.
SyncResult<SyncSession> noise_handshake(mavo_wire::tcp::TcpStream socket, const TransportSettings& settings,
                                        std::string_view peer_key_text, const std::optional<std::string>& pairing_code,
                                        std::string display_name);

// Sending.
SyncResult<void> send_authorization(SyncSession& session);
SyncResult<void> send_packet(SyncSession& session, uint8_t opcode, uint8_t subopcode, std::span<const uint8_t> payload,
                             bool gzip_allowed);
SyncResult<void> send_data(SyncSession& session, uint8_t subopcode, std::span<const uint8_t> payload);
SyncResult<void> send_encrypted_packet(SyncSession& session, std::span<const uint8_t> plaintext);

// Receiving. `receive_one_packet` reads exactly one frame and gives an event when the packet
// makes one (Pings are answered, stream segments collected, other packets skipped).
// `receive_packet` reads until an event or until the session's clock reaches `deadline`, which it
// checks before every frame, so a peer that keeps sending never holds the caller past it.
SyncResult<std::optional<SyncEvent>> receive_one_packet(SyncSession& session);
SyncResult<std::optional<SyncEvent>> receive_packet(SyncSession& session, Clock::time_point deadline);

// Nothing for a packet that is not Data; else its subopcode and its payload, inflated when gzip.
SyncResult<std::optional<sync_event::Data>> decode_data_payload(SyncPacket packet);

// Packets and stream segments.
Bytes build_packet(uint8_t opcode, uint8_t subopcode, uint8_t content_encoding, std::span<const uint8_t> body);
mavo::Result<SyncPacket, PacketError> parse_packet(std::span<const uint8_t> bytes);
SyncResult<StreamSegment> parse_stream_segment(std::span<const uint8_t> body);
// The Notify/Authorized body: a fresh UUID and the display name, each behind a one-byte length.
SyncResult<Bytes> authorization_body(std::string_view display_name);
// The peer's display name from its Notify/Authorized body; malformed bodies give "".
std::string parse_authorization_name(std::span<const uint8_t> body);

// Frames of at most MAX_FRAME_LEN bytes; the whole frame must arrive within `io_timeout`.
SyncResult<Bytes> read_frame(mavo_wire::tcp::TcpStream& socket, std::chrono::milliseconds io_timeout);
SyncResult<void> write_frame(mavo_wire::tcp::TcpStream& socket, std::span<const uint8_t> payload,
                             std::chrono::milliseconds io_timeout);

// Keys as text: any of the four base64 forms is read, the standard padded form is written.
SyncResult<Bytes> decode_base64_lenient(std::string_view text);
std::string encode_base64(std::span<const uint8_t> bytes);

}  // namespace sync_transport
