#pragma once
// Blocking TCP connections with time-outs. The program only ever connects; it never listens.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "platform/base/result.h"
#include "platform/sys/fd.h"
#include "platform/wire/io_error.h"

namespace mavo_wire::tcp {

using mavo::Result;

using Clock = std::chrono::steady_clock;

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    std::string text() const;
};

// "host:port" text: taken as a socket address when it is one ("[::1]:5" or "1.2.3.4:5"), else split
// at its last colon with the host looked up. The list may be empty.
Result<std::vector<SocketAddress>, IoError> resolve(std::string_view host_and_port);

class TcpStream {
public:
    TcpStream() = default;
    explicit TcpStream(mavo::sys::UniqueFd fd) : fd_(std::move(fd)) {}

    static Result<TcpStream, IoError> connect(const SocketAddress& address, std::chrono::milliseconds timeout);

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
    // Waits until the socket is readable (or writable); false when the deadline passed first.
    Result<void, IoError> wait_ready(short events, Clock::time_point deadline);

    mavo::sys::UniqueFd fd_;
};

}  // namespace mavo_wire::tcp
