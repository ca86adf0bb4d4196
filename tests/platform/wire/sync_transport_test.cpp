// The link against a device on loopback: the version exchange, the handshake (with an impostor),
// the authorization wait, the exact packet and stream boundaries on send, and every way an inbound
// frame, packet or stream can be wrong.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/wire/sync_transport.h"
#include "tests/support/device_peer.h"
#include "tests/support/misbehaving_device.h"

namespace {

namespace noise = mavo_wire::noise;
namespace st = sync_transport;
using namespace reko::test_support;
using st::Bytes;

// Tests the sync link against a scripted DevicePeer on loopback. Each test gives the peer a
// script, connects with connect_peer, lets the session end in an inner scope and only then calls
// peer.finish(), so that a script ending in drain_until_closed sees the close and what the peer
// recorded can be read. The packets are written as opcode, subopcode, stream and body: 0 and 1 are
// the ping and its answer, 2 is the verdict, 3 is a stream segment and 4 is a single data packet.
// settings_for_test gives every connection a freshly generated key pair, the name "Reko" and
// five-second connect and read time-outs, which single tests shorten or replace with a
// SteppingClock.
st::TransportSettings settings_for_test() {
    st::TransportSettings settings;
    settings.key_pair = noise::generate_key_pair();
    settings.display_name = "Reko";
    settings.connect_timeout = std::chrono::seconds(5);
    settings.io_timeout = std::chrono::seconds(5);
    return settings;
}

// Ping, data and verdict arrive in that order while the program waits for authorization: the
// ping's three-byte body still gets an empty pong (1, 0), and the data packet must not end the
// wait early.
TEST(SyncConnect, AuthorizedAfterPingsAndDataWhileWaiting) {
    std::atomic<int> pongs{0};
    std::string program_name;
    DevicePeer peer([&](PeerConnection& c) {
        auto notify = c.receive_packet();
        if (!notify) return;
        // Records the name the program announced in its first packet, checked against the
        // settings' display_name once the peer has finished.
        program_name = st::parse_authorization_name(notify->body);
        c.send_packet(0, 7, 0, Bytes{1, 2, 3});  // Ping
        auto pong = c.receive_packet();
        if (pong && pong->opcode == 1 && pong->subopcode == 0 && pong->body.empty()) ++pongs;
        c.send_packet(4, 202, 0, Bytes{'{', '}'});  // Data before the verdict is dropped
        c.send_packet(2, 0, 0, *st::authorization_body("Phone"));
        drain_until_closed(c);
    });
    const auto settings = settings_for_test();
    {
        // The inner scope closes the session before finish(), which ends the peer's
        // drain_until_closed.
        auto session = st::connect_peer(settings, peer.device_info(), std::nullopt);
        ASSERT_TRUE(session) << session.error().text();
        EXPECT_EQ(session->peer_key, peer.public_key_text());
    }
    const auto& seen = peer.finish();
    EXPECT_EQ(pongs.load(), 1);
    EXPECT_EQ(program_name, "Reko");
    EXPECT_EQ(seen.program_version, 5);
    // A 96-byte first IK message with an empty payload (32 ephemeral, 48 encrypted static, 16 tag)
    // inside a 104-byte first frame.
    EXPECT_EQ(seen.initiator_message_len, 96u);
    EXPECT_EQ(seen.first_frame_len, 104u);
    EXPECT_EQ(seen.initiator_key, st::encode_base64(settings.key_pair.public_key));
}

TEST(SyncConnect, PeerVersionsBelowFourAreRefused) {
    struct Case {
        int32_t version;
        std::string error;  // empty: connects
    };
    // The check compares as signed, so -1 is refused with its own value in the text, and any
    // version from 4 up connects.
    const Case cases[] = {
        {3, "transport error: peer protocol version 3 < minimum 4"},
        {-1, "transport error: peer protocol version -1 < minimum 4"},
        {4, ""},
        {5, ""},
        {77, ""},
    };
    for (const Case& c : cases) {
        DevicePeerOptions options;
        options.version = c.version;
        DevicePeer peer(options, [](PeerConnection& p) {
            p.authorize();
            drain_until_closed(p);
        });
        {
            auto session = st::connect_peer(settings_for_test(), peer.device_info(), std::nullopt);
            if (c.error.empty()) {
                EXPECT_TRUE(session) << c.version << ": " << session.error().text();
            } else {
                ASSERT_FALSE(session) << c.version;
                EXPECT_EQ(session.error().text(), c.error);
            }
        }
        peer.finish();
    }
}

TEST(SyncConnect, VerdictsAndSilenceEndTheWait) {
    // A verdict with subopcode 1 is a refusal, reported with kind Refused rather than as a
    // transport failure.
    const auto unauthorized = [](PeerConnection& c) {
        (void)c.receive_packet();
        c.send_packet(2, 1, 0, {});
        drain_until_closed(c);
    };
    DevicePeer refusing(unauthorized);
    auto refused = st::connect_peer(settings_for_test(), refusing.device_info(), std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), st::SyncError::Kind::Refused);
    EXPECT_EQ(refused.error().text(), "the device refused the sync");
    refusing.finish();

    // A silent peer ends the wait with the read time-out.
    DevicePeer silent([](PeerConnection& c) { drain_until_closed(c); });
    auto settings = settings_for_test();
    // Without a verdict the wait ends at the io time-out, shortened here to keep the test quick.
    settings.io_timeout = std::chrono::milliseconds(300);
    auto timed_out = st::connect_peer(settings, silent.device_info(), std::nullopt);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().text(), "transport error: io: timed out");
    silent.finish();
}

TEST(SyncConnect, PingStormCannotHoldTheAuthorizationWaitOpen) {
    std::atomic<int> pings{0};
    DevicePeer peer([&](PeerConnection& c) {
        (void)c.receive_packet();
        for (;;) {
            // The peer pings until the program closes, so only the authorization deadline can end
            // the wait.
            if (!c.send_packet(0, 0, 0, {})) return;
            auto pong = c.receive_packet();
            if (!pong) return;
            ++pings;
        }
    });
    // The clock steps a second on each reading, so the ping count below pins exactly how often the
    // wait reads the deadline.
    SteppingClock clock;
    auto settings = settings_for_test();
    settings.clock = &clock;
    auto session = st::connect_peer(settings, peer.device_info(), std::nullopt);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().text(), "transport error: timed out waiting for peer authorization");
    peer.finish();
    // The clock moves a second per look: the deadline is read once and before every frame.
    EXPECT_EQ(pings.load(), 19);
}

TEST(SyncConnect, ResponderWithoutTheExpectedKeyIsRefusedBeforeTransport) {
    DevicePeerOptions options;
    // The key the program expects differs from the one the peer uses, so the program cannot
    // decrypt the peer's handshake answer.
    options.announced_key = st::encode_base64(noise::generate_key_pair().public_key);  // not the key it holds
    bool script_ran = false;
    DevicePeer peer(options, [&](PeerConnection&) { script_ran = true; });
    // A pairing code is sent as well, to show that the impostor recovers neither it nor our static
    // key.
    auto session = st::connect_peer(settings_for_test(), peer.device_info(), std::string("1234"));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), st::SyncError::Kind::Transport);
    EXPECT_EQ(session.error().text(),
              "transport error: noise: responder message rejected: decryption failed (wrong key or altered message)");
    const auto& seen = peer.finish();
    EXPECT_FALSE(script_ran);
    // It could not read our first message, nor the pairing code inside it.
    EXPECT_FALSE(seen.pairing_code);
    EXPECT_FALSE(seen.initiator_key);
    // Nothing was sent after its forged answer: no Notify, no packet at all.
    EXPECT_EQ(seen.bytes_after_failed_handshake, 0u);
}

TEST(SyncConnect, ResponderPayloadIsBoundedByItsBuffer) {
    // The program reads the responder's handshake payload into 512 bytes, so 512 fits and 513
    // fails inside noise.
    for (size_t len : {size_t{512}, size_t{513}}) {
        DevicePeerOptions options;
        options.responder_payload_len = len;
        DevicePeer peer(options, [](PeerConnection& c) {
            c.authorize();
            drain_until_closed(c);
        });
        {
            auto session = st::connect_peer(settings_for_test(), peer.device_info(), std::nullopt);
            if (len == 512) {
                EXPECT_TRUE(session) << session.error().text();
            } else {
                ASSERT_FALSE(session);
                EXPECT_EQ(session.error().text(),
                          "transport error: noise: responder message rejected: output buffer too small");
            }
        }
        peer.finish();
    }
}

TEST(SyncConnect, FrameFedSlowlyEndsAtTheReadTimeOut) {
    // One byte at a time, each well inside the time-out: the whole frame must still arrive in time.
    std::atomic<bool> stop{false};
    DevicePeer peer([&](PeerConnection& c) {
        (void)c.receive_packet();
        // A 204-byte frame, a four-byte length of 200 and its body, fed a byte every 40 ms, takes
        // about eight seconds, far beyond the 400 ms read time-out.
        const Bytes frame = cat({u32(200), Bytes(200, 1)});
        for (uint8_t byte : frame) {
            if (stop.load() || !c.send_raw(Bytes{byte})) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    auto settings = settings_for_test();
    settings.io_timeout = std::chrono::milliseconds(400);
    auto session = st::connect_peer(settings, peer.device_info(), std::nullopt);
    // Stops the peer's feeding once connect_peer has given up, so finish() does not wait for the
    // rest of the frame.
    stop.store(true);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().text(), "transport error: io: truncated frame: timed out");
    peer.finish();
}

TEST(SyncConnect, PairingMessageCarriesTheCodeUpToItsBuffer) {
    {
        DevicePeer peer([](PeerConnection& c) {
            c.authorize();
            drain_until_closed(c);
        });
        // 464 bytes is the longest code that fits: 48 bytes of ephemeral and tag plus 464 gives a
        // 512-byte pairing message.
        const std::string code(464, '7');
        {
            auto session = st::connect_peer(settings_for_test(), peer.device_info(), code);
            ASSERT_TRUE(session) << session.error().text();
        }
        const auto& seen = peer.finish();
        EXPECT_EQ(seen.pairing_code, code);
        EXPECT_EQ(seen.pairing_message_len, 48 + 464u);
        EXPECT_EQ(seen.first_frame_len, 104 + 48 + 464u);
    }
    {
        DevicePeer peer([](PeerConnection& c) { drain_until_closed(c); });
        // One byte more fails while the pairing message is being written, before anything reaches
        // the socket.
        auto session = st::connect_peer(settings_for_test(), peer.device_info(), std::string(465, '7'));
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().text().rfind("transport error: noise: ", 0), 0u) << session.error().text();
        EXPECT_EQ(peer.finish().first_frame_len, 0u);  // no handshake frame was sent
    }
}

TEST(SyncConnect, AddressesAreTriedInOrderUntilOneConnects) {
    DevicePeer peer([](PeerConnection& c) {
        c.authorize();
        drain_until_closed(c);
    });
    // A closed port first: connecting fails, the second address is tried.
    auto info = peer.device_info();
    info.addresses = {"127.0.0.2", "127.0.0.1"};
    {
        // 127.0.0.2 is loopback too but nothing listens there on this port.
        auto session = st::connect_peer(settings_for_test(), info, std::nullopt);
        EXPECT_TRUE(session) << session.error().text();
    }
    peer.finish();

    // With several addresses and none answering, the error says so rather than quoting the last
    // one's as if it were the only one.
    info.addresses = {"127.0.0.2", "127.0.0.3"};
    // With two or more failed addresses the text gives their count and the last error; with one,
    // only that error.
    EXPECT_EQ(st::connect_peer(settings_for_test(), info, std::nullopt).error().text(),
              "transport error: none of the device's 2 addresses answered; the last: io: Connection refused");
    info.addresses = {"127.0.0.3"};
    EXPECT_EQ(st::connect_peer(settings_for_test(), info, std::nullopt).error().text(),
              "transport error: io: Connection refused");

    st::SyncDeviceInfo nowhere{peer.public_key_text(), {}, 1, std::nullopt};
    EXPECT_EQ(st::connect_peer(settings_for_test(), nowhere, std::nullopt).error().text(),
              "transport error: no addresses to connect");
    // An address that does not resolve is named by its place, never by its text.
    nowhere.addresses = {"127.0.0.1"};
    // Port 70000 is outside 16 bits, so resolving fails, and the text names the address by its
    // place, "1 of 1".
    nowhere.port = 70000;
    EXPECT_EQ(st::connect_peer(settings_for_test(), nowhere, std::nullopt).error().text(),
              "transport error: address 1 of 1 could not be resolved: invalid port value");
}

// What the program sends: the packets as the peer sees them.
struct Sent {
    uint8_t opcode;
    uint8_t subopcode;
    uint32_t stream_id;
    uint32_t second;  // the total of a Start, the offset of a Data or End
    // Bytes of the body carried by this packet; for a Start the three bytes that follow its fields
    // are not counted.
    size_t chunk;
};

// Sends one opcode 4, subopcode 202 body of each size on a single session and returns every packet
// the peer received. seen is read only after finish(), so the peer thread has stopped writing it.
std::vector<Sent> packets_seen_for(const std::vector<size_t>& body_sizes) {
    std::vector<Sent> seen;
    DevicePeer peer([&](PeerConnection& c) {
        if (!c.authorize()) return;
        for (;;) {
            auto packet = c.receive_packet();
            if (!packet) return;
            if (packet->opcode == 3) {
                auto segment = st::parse_stream_segment(packet->body);
                // A Start's remainder holds three more bytes than its chunk, so they are taken off
                // to leave the body bytes alone.
                const size_t header = packet->subopcode == 0 ? 3 : 0;
                seen.push_back({3, packet->subopcode, segment->id, segment->value, segment->rest.size() - header});
            } else {
                seen.push_back({packet->opcode, packet->subopcode, 0, 0, packet->body.size()});
            }
        }
    });
    {
        auto session = st::connect_peer(settings_for_test(), peer.device_info(), std::nullopt);
        EXPECT_TRUE(session);
        if (!session) return seen;
        for (size_t size : body_sizes) {
            auto sent = st::send_packet(*session, 4, 202, Bytes(size, 'z'), false);
            EXPECT_TRUE(sent) << sent.error().text();
        }
    }
    peer.finish();
    return seen;
}

TEST(SyncSend, BodiesSplitIntoStreamsAtTheExactBoundaries) {
    struct Case {
        size_t size;
        std::vector<std::tuple<int, uint32_t, size_t>> packets;  // subopcode (-1: Data packet), second, chunk
    };
    // 65512 bytes still fit one data packet. From 65513 on, the body goes in a stream: a Start
    // with the total and 65501 bytes, middle segments of 65504, and an End at the running offset.
    // For example, 131006 = 65501 + 65504 + 1 gives a Start, a segment at 65501 and an End at
    // 131005 carrying 1 byte. An End can carry a full 65504, as in the third case.
    const Case cases[] = {
        {65512, {{-1, 0, 65512}}},
        {65513, {{0, 65513, 65501}, {2, 65501, 12}}},
        {65501 + 65504, {{0, 131005, 65501}, {2, 65501, 65504}}},
        {65501 + 65504 + 1, {{0, 131006, 65501}, {1, 65501, 65504}, {2, 131005, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto seen = packets_seen_for({c.size});
        std::vector<std::tuple<int, uint32_t, size_t>> got;
        for (const Sent& s : seen) {
            got.emplace_back(s.opcode == 4 ? -1 : s.subopcode, s.second, s.chunk);
        }
        EXPECT_EQ(got, c.packets);
    }
}

TEST(SyncSend, StreamsAreNumberedPerSessionAndPayloadsBounded) {
    // Two 70000-byte bodies each need a stream, and their ids count from 0 within the session.
    auto seen = packets_seen_for({70000, 70000});
    std::vector<uint32_t> ids;
    for (const Sent& s : seen)
        if (s.opcode == 3 && s.subopcode == 0) ids.push_back(s.stream_id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1}));

    DevicePeer peer([](PeerConnection& c) {
        c.authorize();
        drain_until_closed(c);
    });
    {
        auto session = st::connect_peer(settings_for_test(), peer.device_info(), std::nullopt);
        ASSERT_TRUE(session);
        // One byte over MAX_SYNC_PAYLOAD is refused by send_data and by send_packet alike, with
        // the same text.
        EXPECT_EQ(st::send_data(*session, 202, Bytes(st::MAX_SYNC_PAYLOAD + 1)).error().text(),
                  "transport error: outgoing sync payload exceeds resource bound");
        EXPECT_EQ(st::send_packet(*session, 4, 0, Bytes(st::MAX_SYNC_PAYLOAD + 1), false).error().text(),
                  "transport error: outgoing sync payload exceeds resource bound");
    }
    peer.finish();
}

// The program's reading end: after a first payload, each way a device can go on, and what the
// program's next receive gives.
TEST(SyncReceive, MalformedFramesPacketsAndStreamsEndTheConnection) {
    const Bytes first(10, 'f');
    // Each answer acts after a ten-byte first payload; an answer marked leaves closes the peer
    // itself, so it is not drained.
    for (const DeviceAnswer& a : device_answers()) {
        SCOPED_TRACE(a.name);
        DevicePeer peer([&](PeerConnection& p) {
            if (!p.authorize() || !send_first_payload(p, first)) return;
            a.act(p);
            if (!a.leaves) drain_until_closed(p);
        });
        {
            // A fresh SteppingClock for each case, so k_stepped_deadline covers the same number of
            // clock readings every time.
            SteppingClock clock;
            auto settings = settings_for_test();
            settings.clock = &clock;
            settings.io_timeout = a.io_timeout;
            auto session = st::connect_peer(settings, peer.device_info(), std::nullopt);
            ASSERT_TRUE(session) << session.error().text();
            auto payload = st::receive_packet(*session, clock.now() + k_stepped_deadline);
            ASSERT_TRUE(payload && *payload) << (payload ? "nothing" : payload.error().text());
            EXPECT_EQ(std::get<st::sync_event::Data>(**payload).payload, first);

            // Three outcomes: an error whose text begins with the expected prefix, a successful
            // receive with no event, or a data event of the expected size that leaves no stream
            // open.
            auto event = st::receive_packet(*session, clock.now() + k_stepped_deadline);
            if (!a.error.empty()) {
                ASSERT_FALSE(event);
                EXPECT_EQ(event.error().text().rfind(a.error, 0), 0u) << event.error().text();
            } else if (!a.data) {
                ASSERT_TRUE(event) << event.error().text();
                EXPECT_FALSE(event->has_value());
            } else {
                ASSERT_TRUE(event) << event.error().text();
                ASSERT_TRUE(event->has_value());
                auto* data = std::get_if<st::sync_event::Data>(&**event);
                ASSERT_NE(data, nullptr);
                EXPECT_EQ(data->payload.size(), *a.data);
                EXPECT_TRUE(session->streams.empty());
            }
        }
        peer.finish();
    }
}

TEST(SyncReceive, EndAtTheWrongOffsetClosesItsStream) {
    DevicePeer peer([](PeerConnection& c) {
        if (!c.authorize()) return;
        // Opens stream 4 with a Start and then sends an End at offset 3, which is not where that
        // stream stands.
        c.send_packet(3, 0, 0, start_segment(4, 20, 4, Bytes(10)));
        c.send_packet(3, 2, 0, chunk_segment(4, 3, Bytes(10)));
        drain_until_closed(c);
    });
    {
        auto session = st::connect_peer(settings_for_test(), peer.device_info(), std::nullopt);
        ASSERT_TRUE(session);
        auto event = st::receive_packet(*session, st::Clock::now() + std::chrono::seconds(10));
        ASSERT_FALSE(event);
        // The failed receive removes stream 4 from the session instead of leaving it half read.
        EXPECT_FALSE(session->streams.contains(4));
    }
    peer.finish();
}

}  // namespace
