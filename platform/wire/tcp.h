#pragma once
// Blocking TCP connections with time-outs. The program only ever connects; it never listens.
// Every wait (name lookup, connect, read, write) also ends when the stop signal it was given is
// raised, with a Cancelled error.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>

#include "platform/base/result.h"
#include "platform/sys/fd.h"
#include "platform/wire/interrupt.h"
#include "platform/wire/io_error.h"

namespace mavo_wire::tcp {

using mavo::Result;

using Clock = std::chrono::steady_clock;
using StopSignal = std::shared_ptr<const Interrupt>;

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    std::string text() const;
};

// A socket address written out ("1.2.3.4:5" or "[::1]:5"), read without asking the resolver.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// "host:port" text: taken as a socket address when it is one, else split at its last colon with
// the host looked up. The list may be empty. A lookup that is still running at `deadline` or when
// `stop` is raised is left to finish on its own thread; the caller gets TimedOut or Cancelled.
Result<std::vector<SocketAddress>, IoError> resolve(std::string_view host_and_port, Clock::time_point deadline,
                                                    const StopSignal& stop = nullptr);

// Name lookups still running, abandoned ones included; at most `k_max_lookups` run at once.
inline constexpr int k_max_lookups = 8;
int lookups_in_flight();
// Tests replace the resolver to make a lookup that never ends; `nullptr` restores getaddrinfo.
using LookupFunction = int (*)(const char* host, const char* port, const addrinfo* hints, addrinfo** found);
void set_lookup_for_testing(LookupFunction lookup);

class TcpStream {
public:
    TcpStream() = default;
    explicit TcpStream(mavo::sys::UniqueFd fd, StopSignal stop = nullptr)
        : fd_(std::move(fd)), stop_(std::move(stop)) {}

    static Result<TcpStream, IoError> connect(const SocketAddress& address, Clock::time_point deadline,
                                              StopSignal stop = nullptr);

    bool is_open() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void close() { fd_.reset(); }

    // Socket options; their failures do not matter to the callers.
    void set_nodelay(bool on);
    void set_read_timeout(std::chrono::milliseconds timeout);
    void set_write_timeout(std::chrono::milliseconds timeout);

    // Fills `buffer` or fails: an end of stream first is UnexpectedEof, and `read` says how many
    // bytes arrived before it. Waiting past `deadline` is TimedOut.
    Result<void, IoError> read_exact(std::span<uint8_t> buffer, Clock::time_point deadline, size_t* read = nullptr);
    Result<void, IoError> write_all(std::span<const uint8_t> bytes, Clock::time_point deadline);

private:
    // Waits until the socket is readable (or writable), the deadline passes or the stop signal is
    // raised.
    Result<void, IoError> wait_ready(short events, Clock::time_point deadline);

    mavo::sys::UniqueFd fd_;
    StopSignal stop_;
};

}  // namespace mavo_wire::tcp
