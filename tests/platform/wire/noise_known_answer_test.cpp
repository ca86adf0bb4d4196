// The handshakes byte for byte against values an independent Noise implementation computed once
// from the same fixed keys and ephemerals (python3-dissononce, kept here as a fixture), the
// refusal of low-order public keys, and the end of a cipher's nonce range.

#include <gtest/gtest.h>

#include <string>

#include "platform/base/hex.h"
#include "platform/wire/noise.h"

namespace {

namespace noise = mavo_wire::noise;
using Bytes = std::vector<uint8_t>;

Bytes from_hex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

Bytes counting(uint8_t first) {
    Bytes out(32);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(first + i);
    return out;
}

noise::KeyPair key(const Bytes& private_key) { return *noise::key_pair_from_private(private_key); }

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The fixture: private keys 01..20 (our static), 41..60 (the device's static), 81..a0 (our
// ephemeral), c1..e0 (the device's ephemeral), 32 × 5a (the pairing message's ephemeral).
namespace vectors {
constexpr std::string_view initiator_static_public = "07a37cbc142093c8b755dc1b10e86cb426374ad16aa853ed0bdfc0b2b86d1c7c";
constexpr std::string_view responder_static_public = "64b101b1d0be5a8704bd078f9895001fc03e8e9f9522f188dd128d9846d48466";
// Our first IK message with its empty payload: e, es, s, ss.
constexpr std::string_view ik_message1 =
    "883186b800b41d5cf0429695da9b3cc4f328ebcd184a6e482fa578c103f06c77ea46fec0bee3ce0e052ec0cfad8ea652235164c7c9730c"
    "d3671b131e60a74e00bc3b69904539a689bc199c9147689016a2cd1788a14c903b15ddae86f5786586";
// The device's answer with the payload "responder payload": e, ee, se.
constexpr std::string_view ik_message2 =
    "3a553d74792d727efa9b9a4cde3da1ad93f1a2d0c09cb639b1a3c0fda14cbe247efae6319e3df1ec2ff5acb5d513c4622896625d56de1e"
    "6b6bbcdcaac045bf2a67";
constexpr std::string_view ik_hash =
    "531e118c895a5812282951edd8c69f930fec354f60322ba37c65e4a51f9e633f5efa28c95921762e48bc6893ea8c21a649dbea0aaec4b3"
    "1af0ea365e0307c94b";
constexpr std::string_view ik_transport_i2r = "56057c34939327a6da24a437b635978a110069c6e8f0d7b6cc9fe28e926d9751e5bc60";
constexpr std::string_view ik_transport_r2i = "f0c7c26296f8b13fb158b96c56437c5ed6bdc5314e3341db97b0d5194d3dfa49a47cf2";
// The one-way pairing message carrying the code "314159".
constexpr std::string_view n_message =
    "b0d08f35b4683381489afb32825e59152d47d19bc9e050d6d5a954984c9d1e2cf4c45ba765561b2f0e1cdda1928e49594f5719d5938f";
}  // namespace vectors

TEST(NoiseKnownAnswers, IkHandshakeAndTransportMatchTheIndependentImplementation) {
    const noise::KeyPair ours = key(counting(0x01));
    const noise::KeyPair device = key(counting(0x41));
    ASSERT_EQ(mavo::to_hex(ours.public_key), vectors::initiator_static_public);
    ASSERT_EQ(mavo::to_hex(device.public_key), vectors::responder_static_public);

    auto initiator = noise::HandshakeState::initiator(noise::Pattern::IK, &ours, device.public_key);
    ASSERT_TRUE(initiator);
    initiator->set_ephemeral_for_testing(key(counting(0x81)));
    Bytes first(512);
    auto written = initiator->write_message({}, first);
    ASSERT_TRUE(written) << written.error();
    first.resize(*written);
    EXPECT_EQ(mavo::to_hex(first), vectors::ik_message1);

    // Our responder, which only the tests play, gives the device's answer too.
    auto responder = noise::HandshakeState::responder(noise::Pattern::IK, device);
    ASSERT_TRUE(responder);
    responder->set_ephemeral_for_testing(key(counting(0xc1)));
    Bytes ignored(512);
    ASSERT_TRUE(responder->read_message(first, ignored));
    Bytes second(512);
    auto answered = responder->write_message(bytes_of("responder payload"), second);
    ASSERT_TRUE(answered);
    second.resize(*answered);
    EXPECT_EQ(mavo::to_hex(second), vectors::ik_message2);

    Bytes payload(512);
    auto read = initiator->read_message(from_hex(vectors::ik_message2), payload);
    ASSERT_TRUE(read) << read.error();
    payload.resize(*read);
    EXPECT_EQ(payload, bytes_of("responder payload"));
    EXPECT_EQ(mavo::to_hex(initiator->handshake_hash()), vectors::ik_hash);
    ASSERT_TRUE(initiator->remote_static());
    EXPECT_EQ(*initiator->remote_static(), device.public_key);

    auto transport = initiator->into_transport();
    ASSERT_TRUE(transport);
    const Bytes ping = bytes_of("ping from initiator");
    Bytes sealed(ping.size() + noise::TAGLEN);
    ASSERT_TRUE(transport->write_message(ping, sealed));
    EXPECT_EQ(mavo::to_hex(sealed), vectors::ik_transport_i2r);
    const Bytes pong = from_hex(vectors::ik_transport_r2i);
    Bytes opened(pong.size());
    auto opened_len = transport->read_message(pong, opened);
    ASSERT_TRUE(opened_len) << opened_len.error();
    opened.resize(*opened_len);
    EXPECT_EQ(opened, bytes_of("pong from responder"));
}

TEST(NoiseKnownAnswers, PairingMessageMatchesTheIndependentImplementation) {
    const noise::KeyPair device = key(counting(0x41));
    auto one_way = noise::HandshakeState::initiator(noise::Pattern::N, nullptr, device.public_key);
    ASSERT_TRUE(one_way);
    one_way->set_ephemeral_for_testing(key(Bytes(32, 0x5a)));
    Bytes message(512);
    auto written = one_way->write_message(bytes_of("314159"), message);
    ASSERT_TRUE(written);
    message.resize(*written);
    EXPECT_EQ(mavo::to_hex(message), vectors::n_message);
}

// Points of small order on Curve25519: a Diffie-Hellman with any of them gives a key an attacker
// knows without any private key.
const char* const k_low_order_points[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0100000000000000000000000000000000000000000000000000000000000000",
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
    "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
};

noise::PublicKey public_key(std::string_view hex) {
    noise::PublicKey out{};
    const Bytes bytes = from_hex(hex);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

TEST(NoiseLowOrderKeys, AreRefusedAsTheDevicesStaticOrEphemeralKey) {
    const noise::KeyPair ours = key(counting(0x01));
    const noise::KeyPair device = key(counting(0x41));
    for (const char* point : k_low_order_points) {
        SCOPED_TRACE(point);
        // An invite naming such a key: our first message cannot be made.
        auto initiator = noise::HandshakeState::initiator(noise::Pattern::IK, &ours, public_key(point));
        ASSERT_TRUE(initiator);
        Bytes first(512);
        EXPECT_FALSE(initiator->write_message({}, first));

        auto one_way = noise::HandshakeState::initiator(noise::Pattern::N, nullptr, public_key(point));
        ASSERT_TRUE(one_way);
        EXPECT_FALSE(one_way->write_message(bytes_of("code"), first));

        // A device answering with such an ephemeral key: its answer is refused.
        auto honest = noise::HandshakeState::initiator(noise::Pattern::IK, &ours, device.public_key);
        ASSERT_TRUE(honest);
        auto written = honest->write_message({}, first);
        ASSERT_TRUE(written);
        Bytes answer = from_hex(point);
        answer.resize(32 + noise::TAGLEN, 0);
        Bytes payload(512);
        EXPECT_FALSE(honest->read_message(answer, payload));
    }
}

TEST(NoiseNonce, TheLastCounterValueIsNeverUsed) {
    const Bytes key_bytes = counting(0x10);
    const std::span<const uint8_t, noise::KEYLEN> k(key_bytes.data(), noise::KEYLEN);
    noise::CipherState sender;
    noise::CipherState receiver;
    sender.initialize_key(k);
    receiver.initialize_key(k);
    sender.set_nonce_for_testing(UINT64_MAX - 1);
    receiver.set_nonce_for_testing(UINT64_MAX - 1);

    const Bytes plain = bytes_of("last");
    Bytes sealed(plain.size() + noise::TAGLEN);
    ASSERT_TRUE(sender.encrypt_with_ad({}, plain, sealed));
    Bytes opened(plain.size());
    ASSERT_TRUE(receiver.decrypt_with_ad({}, sealed, opened));
    EXPECT_EQ(opened, plain);
    EXPECT_EQ(sender.nonce(), UINT64_MAX);

    auto refused = sender.encrypt_with_ad({}, plain, sealed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "nonce exhausted");
    auto unread = receiver.decrypt_with_ad({}, sealed, opened);
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error(), "nonce exhausted");
}

}  // namespace
