// The device-sync worker's own costs.
//
// Closing: how long dropping the handle takes while a sync pass waits on a device that never
// answers, or on a name that never resolves. The transport's own time-outs are an hour here, so
// only the stop signal ends the wait. Budget: 0.5 s, including the join.
//
// Reading: the peak memory a received payload costs, from its gzip body to the links kept, as a
// multiple of the inflated payload (8 MiB, the most a device may send). Budget: 3x.

#include <benchmark/benchmark.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/sys/fd.h"
#include "platform/wire/gzip.h"
#include "platform/wire/sync_transport.h"
#include "sync/device_identity.h"
#include "sync/device_sync.h"
#include "sync/grayjay_records.h"
#include "sync/grayjay_transport.h"
#include "sync/peer_store.h"

namespace {

using namespace reko;
using namespace std::chrono_literals;
namespace st = sync_transport;

// A device that accepts the connection and never says a word.
struct SilentListener {
    SilentListener() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof address;
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd.get(), 8);
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &len);
        port = ntohs(address.sin_port);
    }
    // The connection the worker made: accepted, so the kernel holds it open, then left alone.
    bool accepted() {
        mavo::sys::UniqueFd taken(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!taken.valid()) return false;
        held.push_back(std::move(taken));
        return true;
    }
    mavo::sys::UniqueFd fd;
    std::vector<mavo::sys::UniqueFd> held;
    int port = 0;
};

std::mutex g_lookup_mutex;
std::condition_variable g_lookup_cv;
bool g_lookup_released = false;
std::atomic<int> g_lookups_started{0};

int never_answering_lookup(const char*, const char*, const addrinfo*, addrinfo** found) {
    ++g_lookups_started;
    std::unique_lock lock(g_lookup_mutex);
    g_lookup_cv.wait(lock, [] { return g_lookup_released; });
    *found = nullptr;
    return EAI_AGAIN;
}

// The abandoned lookups answer at last and their threads end, so the next round starts afresh.
void release_lookups() {
    {
        std::lock_guard hold(g_lookup_mutex);
        g_lookup_released = true;
    }
    g_lookup_cv.notify_all();
    while (mavo_wire::tcp::lookups_in_flight() > 0) std::this_thread::sleep_for(1ms);
    std::lock_guard hold(g_lookup_mutex);
    g_lookup_released = false;
}

DeviceKeyPair own_key() {
    std::vector<uint8_t> material(32, 3);
    return *derive_device_key(material);
}

// state.range(0): 0 a silent device, 1 a name that never resolves.
void BM_ClosingDuringASync(benchmark::State& state) {
    const bool lookup = state.range(0) == 1;
    char pattern[] = "/tmp/reko-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const std::filesystem::path store = dir / "grayjay-peers.json";
    if (lookup) mavo_wire::tcp::set_lookup_for_testing(&never_answering_lookup);
    for (auto _ : state) {
        SilentListener device;
        PeerRecord record;
        record.id = record.descriptor.public_key = st::encode_base64(std::vector<uint8_t>(32, 9));
        record.name = "silent";
        record.descriptor.addresses = {lookup ? std::string("phone.invalid") : std::string("127.0.0.1")};
        record.descriptor.port = device.port;
        (void)peer_store::write(store, {record});

        auto transport = std::move(*GrayjayTransport::create(own_key(), "bench"));
        transport->settings().connect_timeout = 1h;
        transport->settings().io_timeout = 1h;
        transport->settings().exchange_timeout = 1h;
        const int lookups_before = g_lookups_started.load();
        std::optional<DeviceSyncHandle> handle =
            device_sync::start_worker(std::move(transport), device_public_key_text(own_key()), store);
        (void)handle->send(sync_command::Sync{{}});
        // Until the worker is inside the wait: the device took the connection, or the lookup began.
        while (lookup ? g_lookups_started.load() == lookups_before : !device.accepted())
            std::this_thread::sleep_for(100us);

        const auto began = std::chrono::steady_clock::now();
        handle.reset();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        if (lookup) release_lookups();
    }
    if (lookup) mavo_wire::tcp::set_lookup_for_testing(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ClosingDuringASync)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Resident memory now and at its peak since the last reset, in bytes.
size_t status_kib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stoul(line.substr(field.size()));
    return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// An 8 MiB payload made of one item repeated, wrapped as the device would send it.
std::string payload_of(std::string_view head, std::string_view item, std::string_view tail) {
    std::string text(head);
    const size_t room = st::MAX_SYNC_PAYLOAD - head.size() - tail.size();
    const size_t count = room / (item.size() + 1);
    text.reserve(st::MAX_SYNC_PAYLOAD);
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ',';
        text += item;
    }
    text += tail;
    return text;
}

struct Payload {
    uint8_t subopcode;
    std::string_view head, item, tail;
};
const Payload k_payloads[] = {
    {203, "[", "{}", "]"},                        // history items with no video
    {203, "[", R"({"video":{"url":"a"}})", "]"},  // the shortest link kept
    {202, R"({"subscriptions":[)", "{}", "]}"},   // unreadable as a whole
    {202, R"({"subscriptions":[)", R"({"channel":{"id":{"platform":"P"},"name":"","url":"a"}})", "]}"},
};

struct Measured {
    double growth_x = 0;
    double links = 0;
    double gzip_kib = 0;
};

// What one payload costs, from its gzip body to the links kept.
Measured measure(const Payload& payload) {
    std::vector<uint8_t> body;
    size_t size = 0;
    {
        const std::string text = payload_of(payload.head, payload.item, payload.tail);
        size = text.size();
        body = *mavo_wire::gzip::compress(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 6);
    }
    ::malloc_trim(0);
    st::SyncPacket packet{4, payload.subopcode, 1, std::move(body)};
    const size_t gzip_bytes = packet.body.size();
    const size_t before = status_kib("VmRSS:");
    reset_peak();
    size_t peak = 0;
    size_t links_kept = 0;
    {
        auto data = st::decode_data_payload(std::move(packet));
        const std::string_view text = as_text((*data)->payload);
        auto links = payload.subopcode == 203 ? read_history_urls(text) : read_subscription_urls(text);
        links_kept = links ? links->size() : 0;
        peak = status_kib("VmHWM:");
    }
    return {double(peak - std::min(peak, before)) * 1024 / double(size), double(links_kept), double(gzip_bytes) / 1024};
}

// state.range(0) picks the payload; its subopcode decides how it is read, as the exchange does.
void BM_ReadingAPayloadPeakMemory(benchmark::State& state) {
    // Large blocks go straight back to the system when freed, so the peak is what was live at once
    // rather than what the allocator kept from earlier rounds.
    ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024);
    Measured measured;
    for (auto _ : state) measured = measure(k_payloads[state.range(0)]);
    state.counters["growth_x"] = measured.growth_x;
    state.counters["links_kept"] = measured.links;
    state.counters["gzip_kib"] = measured.gzip_kib;
}
BENCHMARK(BM_ReadingAPayloadPeakMemory)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
