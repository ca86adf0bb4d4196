// Our initiator against an independent Noise implementation playing the device: the handshake,
// the pairing message and transport messages both ways must agree byte for byte with it.

#include <array>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/wire/noise.h"
#include "platform/wire/sync_transport.h"

namespace {

namespace noise = mavo_wire::noise;
namespace st = sync_transport;

// Lowercase, two digits per byte, high nibble first: 0x0f becomes "0f". The responder's report is
// compared in this form.
std::string hex(std::span<const uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The Python responder, started on a free port; `finish` collects its report.
class PythonResponder {
public:
    // The script receives the responder's private key as hex and the number of payloads to echo.
    // Its first output line is the port it listens on. If popen fails, port_ stays -1; if the line
    // is missing, it stays -1; if the line is not a number, atoi gives 0. The check that port() is
    // positive rejects both.
    PythonResponder(const noise::KeyPair& key, int exchanges) {
        const std::string command = std::string("/usr/bin/python3 ") + NOISE_PEER_SCRIPT + " " +
                                    hex(std::span<const uint8_t>(key.private_key.data(), noise::DHLEN)) + " " +
                                    std::to_string(exchanges);
        pipe_ = popen(command.c_str(), "r");
        if (!pipe_) return;
        std::array<char, 64> line{};
        if (fgets(line.data(), line.size(), pipe_)) port_ = std::atoi(line.data());
    }
    // Closes the pipe if finish() did not already do so, which waits for the script to exit.
    ~PythonResponder() {
        if (pipe_) pclose(pipe_);
    }

    int port() const { return port_; }

    // Reads the script's output to the end, closes the pipe and nulls it so the destructor does
    // not close it twice. Parsing without exceptions turns bad output into a discarded value,
    // which then fails the is_object check.
    nlohmann::json finish() {
        std::string out;
        std::array<char, 4096> chunk{};
        while (pipe_ && fgets(chunk.data(), chunk.size(), pipe_)) out += chunk.data();
        if (pipe_) pclose(pipe_);
        pipe_ = nullptr;
        return nlohmann::json::parse(out, nullptr, false);
    }

private:
    FILE* pipe_ = nullptr;
    int port_ = -1;
};

st::Bytes bytes_of(std::string_view text) { return st::Bytes(text.begin(), text.end()); }

struct InteropCase {
    const char* name;
    std::optional<std::string> pairing_code;
    std::vector<std::string> payloads;
};

TEST(NoiseInterop, InitiatorPairsAndExchangesWithIndependentResponder) {
    // The 70,000-byte payload cannot fit in one Noise message of at most 65,535 bytes, and the
    // empty payload checks a zero-length send.
    const InteropCase cases[] = {
        {"no pairing code, one payload", std::nullopt, {R"({"publicKey":"k","lastHistory":-1})"}},
        {"pairing code, three payloads", std::string("314159"), {"first", "", std::string(70000, 'x')}},
        {"longest pairing code", std::string(464, 'p'), {"only"}},
    };
    for (const InteropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh keys. The responder learns the initiator's public key only through
        // the handshake, which the report's initiator_key checks.
        const noise::KeyPair responder_key = noise::generate_key_pair();
        PythonResponder responder(responder_key, static_cast<int>(c.payloads.size()));
        ASSERT_GT(responder.port(), 0);

        st::TransportSettings settings;
        settings.key_pair = noise::generate_key_pair();
        settings.display_name = "Reko on test";
        const st::SyncDeviceInfo info{
            st::encode_base64(responder_key.public_key), {"127.0.0.1"}, responder.port(), std::nullopt};
        auto session = st::connect_peer(settings, info, c.pairing_code);
        ASSERT_TRUE(session) << session.error().text();
        EXPECT_EQ(session->peer_key, info.public_key);

        for (const std::string& payload : c.payloads) {
            // The responder sends each payload back reversed under subopcode 202, so a match
            // exercises both directions of the transport.
            ASSERT_TRUE(st::send_data(*session, 202, bytes_of(payload)));
            auto event = st::receive_packet(*session, st::Clock::now() + std::chrono::seconds(10));
            ASSERT_TRUE(event) << event.error().text();
            // The outer check catches a receive error; the inner one requires the result to hold
            // an event at all.
            ASSERT_TRUE(event->has_value());
            auto* data = std::get_if<st::sync_event::Data>(&**event);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->subopcode, 202);
            EXPECT_EQ(std::string(data->payload.begin(), data->payload.end()),
                      std::string(payload.rbegin(), payload.rend()));
        }

        const nlohmann::json seen = responder.finish();
        ASSERT_TRUE(seen.is_object());
        EXPECT_EQ(seen["version"], 5);
        EXPECT_EQ(seen["zero"], 0);
        EXPECT_EQ(seen["initiator_message"], 96);
        const size_t code_len = c.pairing_code ? c.pairing_code->size() : 0;
        // For code "314159", the pairing message is 48 + 6 = 54 bytes and the first frame is 104 +
        // 54 = 158. Without a code, there is no pairing message and the first frame is 104.
        EXPECT_EQ(seen["pairing_message"], c.pairing_code ? 48 + code_len : 0);
        EXPECT_EQ(seen["first_frame"], c.pairing_code ? 104 + 48 + code_len : 104);
        if (c.pairing_code) {
            EXPECT_EQ(seen["pairing_code"], *c.pairing_code);
        }
        EXPECT_EQ(seen["initiator_key"], hex(settings.key_pair.public_key));
        EXPECT_EQ(seen["initiator_name"], "Reko on test");
        EXPECT_EQ(seen["uuid"].get<std::string>().size(), 36u);
        ASSERT_EQ(seen["payloads"].size(), c.payloads.size());
        for (size_t i = 0; i < c.payloads.size(); ++i) {
            // Each payload as the responder decrypted it, in hex, must equal the bytes that were
            // sent.
            EXPECT_EQ(seen["payloads"][i]["encoding"], 1);
            EXPECT_EQ(seen["payloads"][i]["hex"], hex(bytes_of(c.payloads[i])));
        }
    }
}

}  // namespace
