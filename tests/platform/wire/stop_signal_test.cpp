// Every wait of a connection ends when its stop signal is raised: reading from a device that never
// answers, writing to one that never reads, a name lookup that never returns (and the thread it
// runs on is walked away from), and a whole connection attempt. Literal addresses never reach the
// resolver. None of these tests measures time: each wait has a deadline of its own far beyond
// what a raised signal takes, so a wait that ignored the signal ends there, as a failure that
// says so, and never holds up the test program.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "platform/wire/sync_transport.h"
#include "platform/wire/tcp.h"
#include "tests/support/device_peer.h"

namespace {

namespace tcp = mavo_wire::tcp;
namespace st = sync_transport;
using mavo_wire::Interrupt;
using mavo_wire::IoError;
using namespace std::chrono_literals;

// Far beyond the moment a raised signal ends a wait; reached only by a wait that ignores it.
const auto k_patience = std::chrono::seconds(20);

tcp::Clock::time_point patience() { return tcp::Clock::now() + k_patience; }

// Waits until `condition` holds; false past the deadline.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = patience();
    while (!condition()) {
        if (tcp::Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A listener on loopback that accepts and then does nothing at all with what it accepted.
class SilentDevice {
public:
    SilentDevice() : listener_(reko::test_support::listen_on_loopback(port_)) {}
    int port() const { return port_; }
    tcp::SocketAddress address() const { return *tcp::parse_socket_address("127.0.0.1:" + std::to_string(port_)); }
    // Takes the connection the program made, so it stays open and silent.
    void accept() { held_ = mavo::sys::UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
    // Shrinks its receive buffer so a writer fills it quickly.
    void small_buffer() {
        int size = 4096;
        ::setsockopt(held_.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }

private:
    int port_ = -1;
    mavo::sys::UniqueFd listener_;
    mavo::sys::UniqueFd held_;
};

std::shared_ptr<Interrupt> new_stop() { return *Interrupt::create(); }

// Runs `wait` on its own thread, raises the signal and gives back what the wait returned.
template <class Wait>
auto raised_during(const std::shared_ptr<Interrupt>& stop, Wait wait) {
    std::optional<decltype(wait())> outcome;
    std::thread waiter([&] { outcome.emplace(wait()); });
    stop->raise();
    waiter.join();
    return std::move(*outcome);
}

TEST(StopSignal, EndsReadsAndWritesOnASilentConnection) {
    struct Case {
        const char* name;
        bool write;
    };
    const Case cases[] = {{"read from a device that never sends", false}, {"write to a device that never reads", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentDevice device;
        auto stop = new_stop();
        auto stream = tcp::TcpStream::connect(device.address(), tcp::Clock::now() + 10s, stop);
        ASSERT_TRUE(stream) << stream.error().text;
        device.accept();
        device.small_buffer();
        auto outcome = raised_during(stop, [&]() -> mavo::Result<void, IoError> {
            if (!c.write) {
                std::array<uint8_t, 16> buffer{};
                return stream->read_exact(buffer, patience());
            }
            // Far more than both sockets' buffers hold.
            const std::vector<uint8_t> bytes(64 << 20, 'x');
            return stream->write_all(bytes, patience());
        });
        ASSERT_FALSE(outcome) << "the wait ended without the signal";
        EXPECT_EQ(outcome.error().kind, IoError::Kind::Cancelled)
            << "the wait ignored the stop signal and ran to its own deadline: " << outcome.error().text;
    }
}

// The replacement resolver: every lookup blocks until the test lets them all go, or until the
// test's own deadline: a test that waited on a lookup it should have walked away from then goes on
// and fails, saying so, instead of waiting for ever.
struct BlockedResolver {
    static inline std::mutex mutex;
    static inline std::condition_variable released_cv;
    static inline bool released = false;
    static inline std::atomic<int> calls{0};

    static int lookup(const char*, const char*, const addrinfo*, addrinfo** found) {
        ++calls;
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [] { return released; });
        *found = nullptr;
        return EAI_NONAME;
    }

    BlockedResolver() {
        released = false;
        calls = 0;
        tcp::set_lookup_for_testing(&BlockedResolver::lookup);
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex);
            if (released_cv.wait_for(lock, k_patience, [] { return released; })) return;
            overdue_ = true;
            released = true;
            released_cv.notify_all();
        });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        released_cv.notify_all();
    }
    ~BlockedResolver() {
        release();
        watchdog_.join();
        EXPECT_FALSE(overdue_) << "the test was still waiting on a blocked name lookup at its deadline";
        // The abandoned lookups finish on their own threads; wait until they all have.
        EXPECT_TRUE(eventually([] { return tcp::lookups_in_flight() == 0; }))
            << tcp::lookups_in_flight() << " released lookups are still running";
        tcp::set_lookup_for_testing(nullptr);
    }

private:
    std::thread watchdog_;
    bool overdue_ = false;  // written by the watchdog before it ends, read after the join
};

TEST(StopSignal, ALookupThatNeverAnswersIsAbandoned) {
    BlockedResolver resolver;
    auto stop = new_stop();
    std::optional<mavo::Result<std::vector<tcp::SocketAddress>, IoError>> outcome;
    std::thread waiter([&] { outcome.emplace(tcp::resolve("phone.invalid:12315", patience(), stop)); });
    // Raised once the lookup is in the resolver, where nothing can interrupt it.
    EXPECT_TRUE(eventually([] { return BlockedResolver::calls.load() > 0; }))
        << "the lookup never reached the resolver";
    stop->raise();
    waiter.join();
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().kind, IoError::Kind::Cancelled)
        << "the lookup ignored the stop signal and ran to its own deadline: " << outcome->error().text;
    // Its thread is still in the resolver, and will end when the resolver answers.
    EXPECT_EQ(tcp::lookups_in_flight(), 1);

    // The connect time-out bounds a lookup too.
    auto late = tcp::resolve("phone.invalid:12315", tcp::Clock::now(), nullptr);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, IoError::Kind::TimedOut);
}

TEST(StopSignal, LookupsThatNeverAnswerCannotPileUpThreads) {
    BlockedResolver resolver;
    for (int i = 0; i < tcp::k_max_lookups; ++i) {
        auto abandoned = tcp::resolve("phone.invalid:1", tcp::Clock::now(), nullptr);
        ASSERT_FALSE(abandoned);
    }
    // Past the cap the lookup is refused at once; one that started anyway would wait in the blocked
    // resolver until its own deadline.
    auto refused = tcp::resolve("phone.invalid:1", patience(), nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "too many name lookups are still running");
    EXPECT_EQ(tcp::lookups_in_flight(), tcp::k_max_lookups);
}

TEST(StopSignal, LiteralAddressesNeverReachTheResolver) {
    BlockedResolver resolver;
    struct Case {
        const char* text;
        const char* address;
    };
    const Case cases[] = {
        {"127.0.0.1:12315", "127.0.0.1:12315"}, {"[::1]:80", "[::1]:80"}, {"10.1.2.3:1", "10.1.2.3:1"}};
    for (const Case& c : cases) {
        auto resolved = tcp::resolve(c.text, patience(), nullptr);
        ASSERT_TRUE(resolved) << c.text;
        ASSERT_EQ(resolved->size(), 1u);
        EXPECT_EQ(resolved->front().text(), c.address);
    }
    EXPECT_EQ(BlockedResolver::calls.load(), 0);
}

TEST(StopSignal, EndsAConnectionAttemptAtAnyStep) {
    // A device that is reached but never answers the version exchange, and one whose name never
    // resolves: both attempts end with the signal, and the stop is not a failure of the address.
    BlockedResolver resolver;
    SilentDevice device;
    struct Case {
        const char* name;
        std::string address;
    };
    const Case cases[] = {{"silent device", "127.0.0.1"}, {"name that never resolves", "phone.invalid"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st::TransportSettings settings;
        settings.key_pair = mavo_wire::noise::generate_key_pair();
        settings.connect_timeout = k_patience;
        settings.io_timeout = k_patience;
        settings.stop = new_stop();
        const st::SyncDeviceInfo info{st::encode_base64(mavo_wire::noise::generate_key_pair().public_key),
                                      {c.address, "127.0.0.1"},
                                      device.port(),
                                      std::nullopt};
        auto outcome = raised_during(std::const_pointer_cast<Interrupt>(settings.stop),
                                     [&] { return st::connect_peer(settings, info, std::nullopt); });
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().is_cancelled())
            << "the attempt ignored the stop signal and ran to its own deadline: " << outcome.error().text();
    }
}

}  // namespace
