#pragma once
// A device on loopback, in the role the program never plays itself: it listens on 127.0.0.1 at a
// port the system picks, accepts one connection, answers the version exchange and the Noise
// handshake as the responder, and then runs the test's script on its own thread with the
// session. The script sees every packet the program sends, and can send anything back: well-formed
// packets, raw frames, garbage, or nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/fd.h"
#include "platform/wire/noise.h"
#include "platform/wire/sync_transport.h"

namespace reko::test_support {

// A listening socket on 127.0.0.1 at a port the system picks; `port` is -1 when none could be had.
mavo::sys::UniqueFd listen_on_loopback(int& port);

class PeerConnection {
public:
    explicit PeerConnection(sync_transport::SyncSession session) : session_(std::move(session)) {}

    sync_transport::SyncSession& session() { return session_; }

    // One frame from the program, decrypted and parsed; an error when it closed or sent garbage.
    sync_transport::SyncResult<sync_transport::SyncPacket> receive_packet();
    // The next Data payload (packet or stream), inflated; Notify and Pong packets are skipped.
    sync_transport::SyncResult<sync_transport::sync_event::Data> receive_data();
    // Waits for the program's Notify/Authorized and answers it with our own.
    bool authorize(std::string_view name = "Test device");

    bool send_packet(uint8_t opcode, uint8_t subopcode, uint8_t encoding, std::span<const uint8_t> body);
    // Encrypts any plaintext as one transport message, well-formed packet or not.
    bool send_plaintext(std::span<const uint8_t> plaintext);
    // A frame that is not encrypted at all.
    bool send_raw_frame(std::span<const uint8_t> payload);
    // Bytes on the socket, outside any frame.
    bool send_raw(std::span<const uint8_t> bytes);
    void close() { session_.socket.close(); }

private:
    sync_transport::SyncSession session_;
};

struct DevicePeerOptions {
    int32_t version = 5;
    // The key the peer holds. `device_info()` announces it unless `announced_key` says otherwise.
    std::optional<mavo_wire::noise::KeyPair> key_pair;
    std::optional<std::string> announced_key;
    // The peer cannot read the first handshake message (it is not the expected key): it answers
    // with a responder message it made up.
    bool impostor = false;
    // Bytes of the responder's handshake payload.
    size_t responder_payload_len = 0;
    // Stop right after the version exchange, before the handshake.
    bool stop_after_version = false;
    // Connections served one after another, each with the same key and a fresh run of the script,
    // as a device that stays reachable across pairing, exchanges and pushes.
    size_t connections = 1;
    // How long the peer waits for each connection.
    std::chrono::milliseconds accept_limit = std::chrono::seconds(10);
};

// What the peer saw of the program before its script ran.
struct PeerObservation {
    bool accepted = false;
    int32_t program_version = -1;
    size_t first_frame_len = 0;
    size_t pairing_message_len = 0;
    size_t initiator_message_len = 0;
    std::optional<std::string> pairing_code;
    std::optional<std::string> initiator_key;  // standard base64
    std::string handshake_error;
    // Bytes the program sent after the peer's handshake answer when the handshake failed.
    size_t bytes_after_failed_handshake = 0;
};

class DevicePeer {
public:
    using Script = std::function<void(PeerConnection&)>;

    DevicePeer(DevicePeerOptions options, Script script);
    explicit DevicePeer(Script script) : DevicePeer(DevicePeerOptions{}, std::move(script)) {}
    ~DevicePeer();
    DevicePeer(const DevicePeer&) = delete;
    DevicePeer& operator=(const DevicePeer&) = delete;

    int port() const { return port_; }
    const std::string& public_key_text() const { return public_key_text_; }
    // 127.0.0.1, the port and the announced key.
    sync_transport::SyncDeviceInfo device_info() const;
    // Connections accepted so far.
    size_t served() const { return served_; }
    // Waits for the script to end (it gives up after `limit`), then what the peer saw.
    const PeerObservation& finish(std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    void run(Script script);
    // A connection arrived; false after the accept time limit or once the peer is stopping.
    bool wait_for_connection();
    void handshake_and_run(mavo_wire::tcp::TcpStream stream, const Script& script);

    DevicePeerOptions options_;
    mavo_wire::noise::KeyPair key_pair_;
    std::string public_key_text_;
    mavo::sys::UniqueFd listener_;
    int port_ = -1;
    PeerObservation observation_;
    std::atomic<bool> done_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> served_{0};
    std::thread thread_;
};

}  // namespace reko::test_support
