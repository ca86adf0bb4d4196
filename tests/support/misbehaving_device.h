#pragma once
// Every way a device can go on after it has sent its first payload: closing, falling silent,
// resetting, pinging, sending frames, packets and streams that are wrong, and ones that are odd but
// sound. One table, run both at the link (what the next receive gives) and over a whole state
// exchange (whether the device merely left or broke the protocol), so the two never disagree about
// a case one of them forgot.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/wire/sync_transport.h"
#include "tests/support/device_peer.h"

namespace reko::test_support {

// Moves one second forward every time it is read, so a deadline on it is a count of looks: a
// device that keeps a connection busy ends it after a fixed number of frames, however busy the
// machine is.
class SteppingClock final : public sync_transport::MonotonicClock {
public:
    sync_transport::Clock::time_point now() const override {
        return sync_transport::Clock::time_point{} + std::chrono::seconds(ticks_.fetch_add(1));
    }

private:
    mutable std::atomic<int64_t> ticks_{1000};
};

// How many looks at a SteppingClock the table's cases are given: enough for an 8 MiB stream, few
// enough that a device pinging without end is cut off at once.
inline constexpr std::chrono::seconds k_stepped_deadline{1000};

struct DeviceAnswer {
    const char* name;
    // What the device does after its first payload. A case that ends with the device still on the
    // line returns; one where the device goes away has closed or reset the connection.
    std::function<void(PeerConnection&)> act;
    // The link's next receive fails with a text that starts so; empty: it gives a Data payload of
    // `data` bytes, or with no `data`, nothing before the deadline.
    std::string error;
    std::optional<size_t> data;
    // The error is the device going away (closed, reset, silent, gone before a Pong), which ends
    // an exchange without a fault; otherwise the device broke the protocol.
    bool leaves = false;
    // The read time-out for the case: only a silent device waits for it.
    std::chrono::milliseconds io_timeout = std::chrono::seconds(60);
};

// The table. Building it compresses a payload of 8 MiB + 1: make it once, before any device
// answers, so a slow build never looks like a silent device.
std::vector<DeviceAnswer> device_answers();

// Sends `payload` as the device's first Data (subopcode 202), then a Ping, and waits for the
// Pong. The program answers a Ping only once it has read everything before it, so whatever the
// device does next (a reset, which may discard what the program has not read yet) cannot take the
// payload with it.
bool send_first_payload(PeerConnection& c, std::span<const uint8_t> payload);

// Reads until the program closes the connection, so the program sees everything sent before.
void drain_until_closed(PeerConnection& c);

// Ends the connection with a reset rather than a close, as a device whose app was killed.
void reset_connection(PeerConnection& c);

// Raw pieces of packets and stream segments, little-endian as on the wire.
sync_transport::Bytes u32(uint32_t v);
sync_transport::Bytes cat(std::initializer_list<sync_transport::Bytes> parts);
sync_transport::Bytes start_segment(uint32_t id, uint32_t total, uint8_t opcode, sync_transport::Bytes chunk,
                                    uint8_t encoding = 0);
sync_transport::Bytes chunk_segment(uint32_t id, uint32_t offset, sync_transport::Bytes chunk);

}  // namespace reko::test_support
