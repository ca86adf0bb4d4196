/*
 * Turns host-and-port text into socket addresses and carries bytes over a connected TCP socket,
 * with every wait bounded by a deadline and a stop signal. All waiting goes through wait_for,
 * which polls the socket beside the stop signal's descriptor; resolve, connect, read_exact and
 * write_all call it before each step that could block. Name lookups run on detached threads that
 * share a Lookup with the caller through a shared_ptr and signal completion through an eventfd.
 * They are counted in g_lookups so that resolve refuses to start more than k_max_lookups.
 * IoError::from_errno sorts errno codes into the kinds callers branch on.
 */
#include "platform/wire/tcp.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

namespace mavo_wire {

// Each code passes at most one test, so the order of the checks does not change the result; any
// code not listed stays Other. A would-block code counts as TimedOut because a socket time-out set
// with SO_RCVTIMEO or SO_SNDTIMEO surfaces as one.
IoError IoError::from_errno(int code) {
    Kind kind = Kind::Other;
    if (code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT) kind = Kind::TimedOut;
    if (code == EINTR) kind = Kind::Interrupted;
    if (code == ECONNRESET || code == ECONNABORTED) kind = Kind::ConnectionReset;
    if (code == EPIPE) kind = Kind::BrokenPipe;
    return {kind, mavo::sys::error_text(code)};
}

}  // namespace mavo_wire

namespace mavo_wire::tcp {

namespace {

// Plain values with trivial destructors: nothing here runs at process exit while an abandoned
// lookup may still be on its thread.
std::atomic<int> g_lookups{0};
// set_lookup_for_testing stores it; run_lookup loads it once, so one lookup uses the same resolver
// both for the call and for deciding whether to free the list.
std::atomic<LookupFunction> g_lookup{nullptr};

// Rounds up so that a fraction of a millisecond still left waits 1 ms rather than 0, which poll
// treats as an immediate time-out; 1.2 ms left gives 2. A passed deadline gives 0, and a very
// distant one is clamped to fit poll's int argument.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

// Polls `fd` for `events` beside the stop signal. Ok when `fd` is ready.
Result<void, IoError> wait_for(int fd, short events, Clock::time_point deadline, const StopSignal& stop) {
    // Each pass rebuilds the set and recomputes the time left, so an interrupted poll resumes
    // against the same deadline instead of starting a fresh wait.
    for (;;) {
        // Without a stop signal poll is given only the first entry, so the -1 placeholder is never
        // watched.
        pollfd p[2] = {{fd, events, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
        const int rc = ::poll(p, stop ? 2 : 1, remaining_ms(deadline));
        if (rc > 0) {
            // The stop signal is checked before the socket, so a raised stop wins even when the
            // socket is ready too.
            if (stop && (p[1].revents & POLLIN)) return mavo::err(IoError::cancelled());
            if (p[0].revents) return mavo::Ok{};
            // Only the stop descriptor reported something, and it was not POLLIN; wait again.
            continue;
        }
        if (rc == 0) return mavo::err(IoError::timed_out());
        // EINTR falls through to another pass; any other failure is returned as its mapped kind.
        if (errno != EINTR) return mavo::err(IoError::from_errno(errno));
    }
}

// Only one to five digits reach stoul, so it cannot throw, and signs, spaces and empty text are
// refused before it; "0" and "65535" pass, "65536" and "80a" fail.
bool parse_port(std::string_view text, uint16_t& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    const unsigned long value = std::stoul(std::string(text));
    if (value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// One name lookup, shared between the thread that runs it and the caller, who may stop waiting.
struct Lookup {
    std::string host;
    std::string port;
    mavo::sys::UniqueFd done;  // an eventfd, readable once the lookup has finished
    // Guards rc and found, which the lookup thread writes and the caller reads once done is
    // readable.
    std::mutex mutex;
    int rc = 0;
    std::vector<SocketAddress> found;

    // The last owner, caller or lookup thread, releases the slot resolve took in g_lookups, so an
    // abandoned lookup keeps its slot until its thread finishes.
    ~Lookup() { g_lookups.fetch_sub(1); }
};

void run_lookup(const std::shared_ptr<Lookup>& lookup) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port text is already a decimal number made by resolve, so the service is taken as
    // numeric.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const LookupFunction custom = g_lookup.load();
    const int rc = custom ? custom(lookup->host.c_str(), lookup->port.c_str(), &hints, &list)
                          : ::getaddrinfo(lookup->host.c_str(), lookup->port.c_str(), &hints, &list);
    std::vector<SocketAddress> found;
    // A failed lookup yields an empty list; an entry whose address would not fit in
    // sockaddr_storage is skipped rather than copied.
    for (addrinfo* at = rc == 0 ? list : nullptr; at; at = at->ai_next) {
        if (at->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress address;
        std::memcpy(&address.storage, at->ai_addr, at->ai_addrlen);
        address.length = at->ai_addrlen;
        found.push_back(address);
    }
    if (list && !custom) ::freeaddrinfo(list);
    {
        // Results are published under the mutex before done is signalled, so a caller woken by
        // done sees them complete.
        std::lock_guard lock(lookup->mutex);
        lookup->rc = rc;
        lookup->found = std::move(found);
    }
    // Adding 1 to the eventfd makes it readable, which is what the caller's wait_for watches for;
    // the write's result is ignored.
    const uint64_t one = 1;
    (void)!::write(lookup->done.get(), &one, sizeof one);
}

}  // namespace

int lookups_in_flight() { return g_lookups.load(); }

void set_lookup_for_testing(LookupFunction lookup) { g_lookup.store(lookup); }

std::string SocketAddress::text() const {
    char host[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        return fmt::format("{}:{}", host, ntohs(v4->sin_port));
    }
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    return fmt::format("[{}]:{}", host, ntohs(v6->sin6_port));
}

// Splitting at the last colon keeps an IPv6 address's own colons in the host: "[::1]:80" gives
// host "[::1]" and port 80. A bracketed host must be IPv6 text and anything else dotted IPv4, so a
// host name fails here.
std::optional<SocketAddress> parse_socket_address(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string host(text.substr(0, colon));
    uint16_t port = 0;
    if (!parse_port(text.substr(colon + 1), port)) return std::nullopt;
    SocketAddress out;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6.sin6_addr) != 1) return std::nullopt;
        std::memcpy(&out.storage, &v6, sizeof v6);
        out.length = sizeof v6;
        return out;
    }
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) != 1) return std::nullopt;
    std::memcpy(&out.storage, &v4, sizeof v4);
    out.length = sizeof v4;
    return out;
}

Result<std::vector<SocketAddress>, IoError> resolve(std::string_view host_and_port, Clock::time_point deadline,
                                                    const StopSignal& stop) {
    // A literal address needs no lookup and no thread.
    if (auto literal = parse_socket_address(host_and_port)) return std::vector<SocketAddress>{*literal};
    const auto colon = host_and_port.rfind(':');
    if (colon == std::string_view::npos) return mavo::err(IoError::invalid_data("invalid socket address"));
    std::string host(host_and_port.substr(0, colon));
    uint16_t port = 0;
    if (!parse_port(host_and_port.substr(colon + 1), port))
        return mavo::err(IoError::invalid_data("invalid port value"));
    // Brackets are stripped so the resolver sees the bare name.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Checked before a thread or slot is taken, so a stop that is already raised costs nothing.
    if (stop && stop->raised()) return mavo::err(IoError::cancelled());

    // The system's resolver cannot be interrupted, so it runs on a thread of its own that the
    // caller may walk away from; the count keeps names that never answer from piling up threads.
    if (g_lookups.fetch_add(1) >= k_max_lookups) {
        // fetch_add returned the count before this call, so with eight already running the ninth
        // sees 8, undoes its increment and is refused.
        g_lookups.fetch_sub(1);
        return mavo::err(IoError{IoError::Kind::Other, "too many name lookups are still running"});
    }
    // From here on the slot is released by Lookup's destructor, so every return below gives it
    // back once the last reference goes.
    auto lookup = std::make_shared<Lookup>();
    lookup->host = std::move(host);
    lookup->port = std::to_string(port);
    lookup->done = mavo::sys::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!lookup->done.valid()) return mavo::err(IoError::from_errno(errno));
    try {
        // The thread holds its own reference, so the Lookup outlives a caller that times out or is
        // cancelled; if the thread cannot start, only the caller's reference remains.
        std::thread([lookup] { run_lookup(lookup); }).detach();
    } catch (const std::system_error&) {
        return mavo::err(IoError{IoError::Kind::Other, "could not start a name lookup"});
    }
    // TimedOut or Cancelled return here while the thread runs on; its results are dropped with the
    // Lookup.
    if (auto ready = wait_for(lookup->done.get(), POLLIN, deadline, stop); !ready) return mavo::err(ready.error());
    std::lock_guard lock(lookup->mutex);
    // A resolver failure code is reported as Other with the resolver's text; success can still
    // yield an empty list.
    if (lookup->rc != 0) return mavo::err(IoError{IoError::Kind::Other, gai_strerror(lookup->rc)});
    return std::move(lookup->found);
}

Result<TcpStream, IoError> TcpStream::connect(const SocketAddress& address, Clock::time_point deadline,
                                              StopSignal stop) {
    if (stop && stop->raised()) return mavo::err(IoError::cancelled());
    // Non-blocking so the connect can be bounded by the deadline and the stop signal rather than
    // the system's own connect time-out.
    mavo::sys::UniqueFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return mavo::err(IoError::from_errno(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        if (errno != EINPROGRESS) return mavo::err(IoError::from_errno(errno));
        if (auto ready = wait_for(fd.get(), POLLOUT, deadline, stop); !ready) return mavo::err(ready.error());
        int code = 0;
        socklen_t len = sizeof code;
        // Writability only means the attempt has finished; SO_ERROR holds its outcome, such as a
        // refused connection, mapped through from_errno.
        if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &code, &len) != 0) return mavo::err(IoError::from_errno(errno));
        if (code != 0) return mavo::err(IoError::from_errno(code));
    }
    const int flags = fcntl(fd.get(), F_GETFL);
    // Restores blocking mode, though read_exact and write_all still pass MSG_DONTWAIT on each
    // call; if F_GETFL fails the socket stays non-blocking.
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return TcpStream(std::move(fd), std::move(stop));
}

void TcpStream::set_nodelay(bool on) {
    int value = on ? 1 : 0;
    setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

void TcpStream::set_read_timeout(std::chrono::milliseconds timeout) {
    // Splits milliseconds into seconds and microseconds, so 2500 ms gives 2 s and 500000 µs; a
    // setsockopt failure is ignored.
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void TcpStream::set_write_timeout(std::chrono::milliseconds timeout) {
    // Same conversion as the read time-out, applied to SO_SNDTIMEO.
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<void, IoError> TcpStream::wait_ready(short events, Clock::time_point deadline) {
    return wait_for(fd_.get(), events, deadline, stop_);
}

// An empty buffer returns Ok without touching the socket. Each pass waits for readability under
// the one deadline, then reads without blocking, so a wakeup with no data (EAGAIN) goes back to
// polling instead of stalling past the deadline.
Result<void, IoError> TcpStream::read_exact(std::span<uint8_t> buffer, Clock::time_point deadline, size_t* read) {
    size_t got = 0;
    if (read) *read = 0;
    while (got < buffer.size()) {
        // Rechecked on each pass because close resets the descriptor.
        if (!fd_.valid()) return mavo::err(IoError{IoError::Kind::Other, "socket is closed"});
        auto ready = wait_ready(POLLIN, deadline);
        if (!ready) return ready;
        const ssize_t n = ::recv(fd_.get(), buffer.data() + got, buffer.size() - got, MSG_DONTWAIT);
        // The peer closed before the buffer filled; *read already holds the count of bytes that
        // did arrive.
        if (n == 0) return mavo::err(IoError::unexpected_eof());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return mavo::err(IoError::from_errno(errno));
        }
        got += static_cast<size_t>(n);
        if (read) *read = got;
    }
    return mavo::Ok{};
}

// Sends may be partial, so it loops until every byte is out, each time waiting for writability
// under the same deadline; an empty span returns Ok at once.
Result<void, IoError> TcpStream::write_all(std::span<const uint8_t> bytes, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (!fd_.valid()) return mavo::err(IoError{IoError::Kind::Other, "socket is closed"});
        auto ready = wait_ready(POLLOUT, deadline);
        if (!ready) return ready;
        // MSG_NOSIGNAL turns a send to a closed peer into EPIPE, reported as BrokenPipe, instead
        // of raising SIGPIPE.
        const ssize_t n = ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return mavo::err(IoError::from_errno(errno));
        }
        sent += static_cast<size_t>(n);
    }
    return mavo::Ok{};
}

}  // namespace mavo_wire::tcp
