// The link against a device on loopback: the version exchange, the handshake (with an impostor),
// the authorization wait, the exact packet and stream boundaries on send, and every way an inbound
// frame, packet or stream can be wrong.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/wire/gzip.h"
#include "platform/wire/sync_transport.h"
#include "tests/support/device_peer.h"

namespace {

namespace noise = mavo_wire::noise;
namespace st = sync_transport;
using reko::test_support::DevicePeer;
using reko::test_support::DevicePeerOptions;
using reko::test_support::PeerConnection;
using st::Bytes;

// Moves one second forward every time it is read.
class SteppingClock final : public st::MonotonicClock {
public:
    st::Clock::time_point now() const override {
        return st::Clock::time_point{} + std::chrono::seconds(ticks_.fetch_add(1));
    }

private:
    mutable std::atomic<int64_t> ticks_{1000};
};

st::TransportSettings settings_for_test() {
    st::TransportSettings settings;
    settings.key_pair = noise::generate_key_pair();
    settings.display_name = "Reko";
    settings.connect_timeout = std::chrono::seconds(5);
    settings.io_timeout = std::chrono::seconds(5);
    return settings;
}

// Reads until the program closes the connection, so the program sees everything sent before.
void drain_until_closed(PeerConnection& c) {
    while (c.receive_packet()) {
    }
}

Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes start_segment(uint32_t id, uint32_t total, uint8_t opcode, Bytes chunk, uint8_t encoding = 0) {
    return cat({u32(id), u32(total), {opcode, 203, encoding}, std::move(chunk)});
}
Bytes chunk_segment(uint32_t id, uint32_t offset, Bytes chunk) { return cat({u32(id), u32(offset), std::move(chunk)}); }

TEST(SyncConnect, AuthorizedAfterPingsAndDataWhileWaiting) {
    std::atomic<int> pongs{0};
    std::string program_name;
    DevicePeer peer([&](PeerConnection& c) {
        auto notify = c.receive_packet();
        if (!notify) return;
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
        auto session = st::connect_peer(settings, peer.device_info(), std::nullopt);
        ASSERT_TRUE(session) << session.error().text();
        EXPECT_EQ(session->peer_key, peer.public_key_text());
    }
    const auto& seen = peer.finish();
    EXPECT_EQ(pongs.load(), 1);
    EXPECT_EQ(program_name, "Reko");
    EXPECT_EQ(seen.program_version, 5);
    EXPECT_EQ(seen.initiator_message_len, 96u);
    EXPECT_EQ(seen.first_frame_len, 104u);
    EXPECT_EQ(seen.initiator_key, st::encode_base64(settings.key_pair.public_key));
}

TEST(SyncConnect, PeerVersionsBelowFourAreRefused) {
    struct Case {
        int32_t version;
        std::string error;  // empty: connects
    };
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
    const auto unauthorized = [](PeerConnection& c) {
        (void)c.receive_packet();
        c.send_packet(2, 1, 0, {});
        drain_until_closed(c);
    };
    DevicePeer refusing(unauthorized);
    auto refused = st::connect_peer(settings_for_test(), refusing.device_info(), std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), st::SyncError::Kind::Pairing);
    EXPECT_EQ(refused.error().text(), "pairing failed: peer refused authorization");
    refusing.finish();

    // A silent peer ends the wait with the read time-out.
    DevicePeer silent([](PeerConnection& c) { drain_until_closed(c); });
    auto settings = settings_for_test();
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
            if (!c.send_packet(0, 0, 0, {})) return;
            auto pong = c.receive_packet();
            if (!pong) return;
            ++pings;
        }
    });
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
    options.announced_key = st::encode_base64(noise::generate_key_pair().public_key);  // not the key it holds
    bool script_ran = false;
    DevicePeer peer(options, [&](PeerConnection&) { script_ran = true; });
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
                EXPECT_EQ(session.error().text(), "transport error: noise: responder message rejected: output buffer too small");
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
        const Bytes frame = cat({u32(200), Bytes(200, 1)});
        for (uint8_t byte : frame) {
            if (stop.load() || !c.send_raw(Bytes{byte})) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    auto settings = settings_for_test();
    settings.io_timeout = std::chrono::milliseconds(400);
    auto session = st::connect_peer(settings, peer.device_info(), std::nullopt);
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

    st::SyncDeviceInfo nowhere{peer.public_key_text(), {}, 1, std::nullopt};
    EXPECT_EQ(st::connect_peer(settings_for_test(), nowhere, std::nullopt).error().text(),
              "transport error: no addresses to connect");
    nowhere.addresses = {"127.0.0.1"};
    nowhere.port = 70000;
    EXPECT_EQ(st::connect_peer(settings_for_test(), nowhere, std::nullopt).error().text(),
              "transport error: resolve 127.0.0.1:70000: invalid port value");
}

// What the program sends: the packets as the peer sees them.
struct Sent {
    uint8_t opcode;
    uint8_t subopcode;
    uint32_t stream_id;
    uint32_t second;  // the total of a Start, the offset of a Data or End
    size_t chunk;
};

std::vector<Sent> packets_seen_for(const std::vector<size_t>& body_sizes) {
    std::vector<Sent> seen;
    DevicePeer peer([&](PeerConnection& c) {
        if (!c.authorize()) return;
        for (;;) {
            auto packet = c.receive_packet();
            if (!packet) return;
            if (packet->opcode == 3) {
                auto segment = st::parse_stream_segment(packet->body);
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
        EXPECT_EQ(st::send_data(*session, 202, Bytes(st::MAX_SYNC_PAYLOAD + 1)).error().text(),
                  "transport error: outgoing sync payload exceeds resource bound");
        EXPECT_EQ(st::send_packet(*session, 4, 0, Bytes(st::MAX_SYNC_PAYLOAD + 1), false).error().text(),
                  "transport error: outgoing sync payload exceeds resource bound");
    }
    peer.finish();
}

// The program's reading end: each case is what the peer sends after authorizing, and what the
// program's next receive gives.
struct InboundCase {
    const char* name;
    std::function<void(PeerConnection&)> send;
    std::string error;          // empty: an event
    std::optional<size_t> data;  // the Data payload's size
};

TEST(SyncReceive, MalformedFramesPacketsAndStreamsEndTheConnection) {
    const Bytes small(10, 'q');
    // Made before any device answers: on a busy machine a slow answer would only look like a
    // silent device.
    const Bytes bomb = *mavo_wire::gzip::compress(Bytes(st::MAX_SYNC_PAYLOAD + 1, 0), 9);
    const std::vector<InboundCase> cases = {
        {"garbage frame", [](PeerConnection& c) { c.send_raw_frame(Bytes(40, 0x55)); }, "transport error: noise: ", {}},
        {"empty frame", [](PeerConnection& c) { c.send_raw_frame({}); }, "transport error: noise: ", {}},
        {"frame too large", [](PeerConnection& c) { c.send_raw(u32(65536)); },
         "transport error: frame too large: 65536", {}},
        {"closed inside the length", [](PeerConnection& c) { c.send_raw(Bytes{5, 0}); },
         "transport error: io: truncated frame length (2 of 4 bytes)", {}},
        {"closed inside the payload", [](PeerConnection& c) { c.send_raw(cat({u32(100), Bytes(50)})); },
         "transport error: io: truncated frame: ", {}},
        {"closed between frames", [](PeerConnection&) {}, "transport error: io: unexpected end of file", {}},
        {"packet of six bytes", [](PeerConnection& c) { c.send_plaintext(Bytes{3, 0, 0, 0, 4, 0}); },
         "transport error: frame decode: packet shorter than header (7 bytes)", {}},
        {"size field too large", [](PeerConnection& c) { c.send_plaintext(Bytes{10, 0, 0, 0, 4, 0, 0, 1, 2, 3, 4, 5, 6}); },
         "transport error: frame decode: incomplete packet: size field 10 != actual 9", {}},
        {"segment of seven bytes", [](PeerConnection& c) { c.send_packet(3, 1, 0, Bytes(7)); },
         "transport error: stream segment too short", {}},
        {"start without inner header", [](PeerConnection& c) { c.send_packet(3, 0, 0, cat({u32(0), u32(5), {4, 1}})); },
         "transport error: stream segment too short", {}},
        {"fifth open stream",
         [](PeerConnection& c) {
             for (uint32_t id = 0; id < 5; ++id) c.send_packet(3, 0, 0, start_segment(id, 100, 4, Bytes(10)));
         },
         "transport error: stream declaration exceeds resource bounds", {}},
        {"start for an open id",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(7, 100, 4, Bytes(10)));
             c.send_packet(3, 0, 0, start_segment(7, 100, 4, Bytes(10)));
         },
         "transport error: stream declaration exceeds resource bounds", {}},
        {"start declaring 8 MiB + 1",
         [](PeerConnection& c) { c.send_packet(3, 0, 0, start_segment(0, st::MAX_SYNC_PAYLOAD + 1, 4, Bytes(10))); },
         "transport error: stream declaration exceeds resource bounds", {}},
        {"first chunk beyond the total",
         [](PeerConnection& c) { c.send_packet(3, 0, 0, start_segment(0, 5, 4, Bytes(6))); },
         "transport error: stream declaration exceeds resource bounds", {}},
        {"data for an unknown id", [](PeerConnection& c) { c.send_packet(3, 1, 0, chunk_segment(3, 0, Bytes(4))); },
         "transport error: stream data for unknown id", {}},
        {"data at the wrong offset",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(0, 100, 4, Bytes(10)));
             c.send_packet(3, 1, 0, chunk_segment(0, 11, Bytes(4)));
         },
         "transport error: stream offset mismatch", {}},
        {"data beyond the total",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(0, 20, 4, Bytes(10)));
             c.send_packet(3, 1, 0, chunk_segment(0, 10, Bytes(11)));
         },
         "transport error: stream data exceeds declared size", {}},
        {"end for an unknown id", [](PeerConnection& c) { c.send_packet(3, 2, 0, chunk_segment(3, 0, Bytes(4))); },
         "transport error: stream end for unknown id", {}},
        {"end at the wrong offset",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(0, 20, 4, Bytes(10)));
             c.send_packet(3, 2, 0, chunk_segment(0, 9, Bytes(10)));
         },
         "transport error: stream offset mismatch at end", {}},
        {"end beyond the total",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(0, 20, 4, Bytes(10)));
             c.send_packet(3, 2, 0, chunk_segment(0, 10, Bytes(11)));
         },
         "transport error: stream end exceeds declared size", {}},
        {"end short of the total",
         [](PeerConnection& c) {
             c.send_packet(3, 0, 0, start_segment(0, 20, 4, Bytes(10)));
             c.send_packet(3, 2, 0, chunk_segment(0, 10, Bytes(9)));
         },
         "transport error: reassembled stream size mismatch", {}},
        {"gzip bomb in a packet", [&bomb](PeerConnection& c) { c.send_packet(4, 203, 1, bomb); },
         "transport error: decompressed sync payload exceeds resource bound", {}},
        // Accepted: skipped packets, then one event.
        {"unknown opcodes, subopcodes, Pongs and inner non-Data are skipped",
         [small](PeerConnection& c) {
             c.send_packet(9, 0, 0, small);
             c.send_packet(1, 0, 0, {});
             c.send_packet(2, 9, 0, small);
             c.send_packet(3, 9, 0, Bytes(12));
             c.send_packet(3, 0, 0, start_segment(1, 12, 2, Bytes(2)));
             c.send_packet(3, 2, 0, chunk_segment(1, 2, Bytes(10)));
             c.send_packet(4, 202, 2, small);
         },
         "", 10},
        {"stream of exactly 8 MiB",
         [](PeerConnection& c) { (void)st::send_packet(c.session(), 4, 203, Bytes(st::MAX_SYNC_PAYLOAD, 'h'), false); },
         "", st::MAX_SYNC_PAYLOAD},
        {"gzip stream inflating to exactly 8 MiB",
         [](PeerConnection& c) { (void)st::send_data(c.session(), 203, Bytes(st::MAX_SYNC_PAYLOAD, 0)); },
         "", st::MAX_SYNC_PAYLOAD},
    };
    for (const InboundCase& c : cases) {
        SCOPED_TRACE(c.name);
        DevicePeer peer([&](PeerConnection& p) {
            if (!p.authorize()) return;
            c.send(p);
            if (c.error.empty()) drain_until_closed(p);
        });
        {
            // No case here waits for a time-out: a long one keeps a busy machine from ending a
            // case early.
            auto settings = settings_for_test();
            settings.io_timeout = std::chrono::seconds(60);
            auto session = st::connect_peer(settings, peer.device_info(), std::nullopt);
            ASSERT_TRUE(session) << session.error().text();
            auto event = st::receive_packet(*session, st::Clock::now() + std::chrono::seconds(60));
            if (!c.error.empty()) {
                ASSERT_FALSE(event);
                EXPECT_EQ(event.error().text().rfind(c.error, 0), 0u) << event.error().text();
            } else {
                ASSERT_TRUE(event) << event.error().text();
                ASSERT_TRUE(event->has_value());
                auto* data = std::get_if<st::sync_event::Data>(&**event);
                ASSERT_NE(data, nullptr);
                EXPECT_EQ(data->payload.size(), *c.data);
                EXPECT_TRUE(session->streams.empty());
            }
        }
        peer.finish();
    }
}

TEST(SyncReceive, EndAtTheWrongOffsetClosesItsStream) {
    DevicePeer peer([](PeerConnection& c) {
        if (!c.authorize()) return;
        c.send_packet(3, 0, 0, start_segment(4, 20, 4, Bytes(10)));
        c.send_packet(3, 2, 0, chunk_segment(4, 3, Bytes(10)));
        drain_until_closed(c);
    });
    {
        auto session = st::connect_peer(settings_for_test(), peer.device_info(), std::nullopt);
        ASSERT_TRUE(session);
        auto event = st::receive_packet(*session, st::Clock::now() + std::chrono::seconds(10));
        ASSERT_FALSE(event);
        EXPECT_FALSE(session->streams.contains(4));
    }
    peer.finish();
}

}  // namespace
