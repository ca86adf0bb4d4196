// The device link's costs: one Noise_IK handshake (both sides, in memory), and an 8 MiB history
// payload sent through gzip, a stream and encryption to a peer on loopback TCP that reads it back.

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "platform/sys/fd.h"
#include "platform/wire/noise.h"
#include "platform/wire/sync_transport.h"

namespace {

namespace noise = mavo_wire::noise;
namespace st = sync_transport;

// The two ends of a finished handshake, each ready to encrypt and decrypt.
struct Sides {
    noise::TransportState initiator;
    noise::TransportState responder;
};

// Runs both IK messages in memory with empty payloads. The initiator, already holding the
// responder's public key, writes first, and the responder answers. Each side reads the other's
// message before its next step, and only then are both turned into transport states.
Sides handshake(const noise::KeyPair& initiator_key, const noise::KeyPair& responder_key) {
    auto initiator = noise::HandshakeState::initiator(noise::Pattern::IK, &initiator_key, responder_key.public_key);
    auto responder = noise::HandshakeState::responder(noise::Pattern::IK, responder_key);
    uint8_t message[512];
    uint8_t payload[512];
    auto n = initiator->write_message({}, message);
    (void)responder->read_message(std::span(message, *n), payload);
    n = responder->write_message({}, message);
    (void)initiator->read_message(std::span(message, *n), payload);
    return {std::move(*initiator->into_transport()), std::move(*responder->into_transport())};
}

void BM_IkHandshakeBothSides(benchmark::State& state) {
    // Keys are made once outside the loop, so the time is the handshake alone.
    const noise::KeyPair a = noise::generate_key_pair();
    const noise::KeyPair b = noise::generate_key_pair();
    for (auto _ : state) benchmark::DoNotOptimize(handshake(a, b));
}
BENCHMARK(BM_IkHandshakeBothSides)->Unit(benchmark::kMicrosecond);

// A history list as a device would send it: 8 MiB of items with links and titles.
st::Bytes history_payload() {
    std::string json = "[";
    // Stops once the text is within 200 bytes of MAX_SYNC_PAYLOAD. Each item with its comma is
    // under 200 bytes, so the array with its closing bracket stays within the limit.
    for (int i = 0; json.size() < st::MAX_SYNC_PAYLOAD - 200; ++i) {
        if (i) json += ',';
        json +=
            fmt::format(R"({{"video":{{"url":"https://www.example.com/watch?v=vid{:08d}","name":"Video number {}"}},)"
                        R"("position":{},"date":"2024-01-{:02d}T10:00:00Z"}})",
                        i, i, i * 7 % 3600, i % 28 + 1);
    }
    json += "]";
    return st::Bytes(json.begin(), json.end());
}

// Two sessions joined by a TCP connection on 127.0.0.1.
std::pair<st::SyncSession, st::SyncSession> loopback_sessions() {
    // The listener binds port 0 on loopback, so the kernel chooses a free port, which getsockname
    // reads back. Connecting before accepting works in one thread because the listen backlog holds
    // the pending connection.
    mavo::sys::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener.get(), 1);
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &len);
    auto target = mavo_wire::tcp::parse_socket_address(fmt::format("127.0.0.1:{}", ntohs(address.sin_port)));
    auto client = mavo_wire::tcp::TcpStream::connect(*target, mavo_wire::tcp::Clock::now() + std::chrono::seconds(5));
    mavo::sys::UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // Nagle's algorithm is off on the sending side, so small frames are not held back.
    client->set_nodelay(true);

    // The sessions start in transport mode with fresh keys, because the handshake is done in
    // memory rather than over the socket.
    Sides sides = handshake(noise::generate_key_pair(), noise::generate_key_pair());
    std::pair<st::SyncSession, st::SyncSession> sessions;
    sessions.first.noise = std::move(sides.initiator);
    sessions.first.socket = std::move(*client);
    sessions.second.noise = std::move(sides.responder);
    sessions.second.socket = mavo_wire::tcp::TcpStream(std::move(accepted));
    return sessions;
}

void BM_SendEightMebibyteHistoryOverLoopback(benchmark::State& state) {
    const st::Bytes payload = history_payload();
    auto [sender, receiving] = loopback_sessions();
    // A lambda may not name a structured binding in every compiler this builds with.
    auto& receiver = receiving;
    for (auto _ : state) {
        size_t received = 0;
        // The reader runs on its own thread so the socket is drained while send_data writes. A
        // failed read leaves received at 0. An empty event means no whole message yet, so the
        // reader reads again.
        std::thread reader([&] {
            for (;;) {
                auto event = st::receive_one_packet(receiver);
                if (!event) return;
                if (*event) {
                    received = std::get<st::sync_event::Data>(**event).payload.size();
                    return;
                }
            }
        });
        auto sent = st::send_data(sender, 203, payload);
        reader.join();
        if (!sent || received != payload.size()) state.SkipWithError("payload did not arrive whole");
    }
    // Multiplies the bytes per iteration by the iterations, so the report shows throughput.
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * payload.size()));
}
BENCHMARK(BM_SendEightMebibyteHistoryOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
