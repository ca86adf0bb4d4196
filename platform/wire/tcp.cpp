#include "platform/wire/tcp.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

namespace mavo_wire {

IoError IoError::from_errno(int code) {
    Kind kind = Kind::Other;
    if (code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT) kind = Kind::TimedOut;
    if (code == EINTR) kind = Kind::Interrupted;
    return {kind, mavo::sys::error_text(code)};
}

}  // namespace mavo_wire

namespace mavo_wire::tcp {

namespace {

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

bool parse_literal(std::string_view text, SocketAddress& out) {
    // "a.b.c.d:port" or "[v6]:port", the forms a socket address is written in.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string host(text.substr(0, colon));
    std::string port_text(text.substr(colon + 1));
    if (port_text.empty() || port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long port = std::stoul(port_text);
    if (port > 65535) return false;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6.sin6_addr) != 1) return false;
        std::memcpy(&out.storage, &v6, sizeof v6);
        out.length = sizeof v6;
        return true;
    }
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) != 1) return false;
    std::memcpy(&out.storage, &v4, sizeof v4);
    out.length = sizeof v4;
    return true;
}

}  // namespace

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

Result<std::vector<SocketAddress>, IoError> resolve(std::string_view host_and_port) {
    SocketAddress literal;
    if (parse_literal(host_and_port, literal)) return std::vector<SocketAddress>{literal};
    auto colon = host_and_port.rfind(':');
    if (colon == std::string_view::npos) return mavo::err(IoError{IoError::Kind::InvalidData, "invalid socket address"});
    std::string host(host_and_port.substr(0, colon));
    std::string port(host_and_port.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
        std::stoul(port) > 65535)
        return mavo::err(IoError{IoError::Kind::InvalidData, "invalid port value"});
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) return mavo::err(IoError{IoError::Kind::Other, gai_strerror(rc)});
    std::vector<SocketAddress> addresses;
    for (addrinfo* at = found; at; at = at->ai_next) {
        if (at->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress address;
        std::memcpy(&address.storage, at->ai_addr, at->ai_addrlen);
        address.length = at->ai_addrlen;
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

Result<TcpStream, IoError> TcpStream::connect(const SocketAddress& address, std::chrono::milliseconds timeout) {
    mavo::sys::UniqueFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return mavo::err(IoError::from_errno(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        if (errno != EINPROGRESS) return mavo::err(IoError::from_errno(errno));
        TcpStream pending(std::move(fd));
        auto ready = pending.wait_ready(POLLOUT, Clock::now() + timeout);
        if (!ready) return mavo::err(ready.error());
        int code = 0;
        socklen_t len = sizeof code;
        if (getsockopt(pending.fd(), SOL_SOCKET, SO_ERROR, &code, &len) != 0) return mavo::err(IoError::from_errno(errno));
        if (code != 0) return mavo::err(IoError::from_errno(code));
        fd = std::move(pending.fd_);
    }
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return TcpStream(std::move(fd));
}

void TcpStream::set_nodelay(bool on) {
    int value = on ? 1 : 0;
    setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

void TcpStream::set_read_timeout(std::chrono::milliseconds timeout) {
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void TcpStream::set_write_timeout(std::chrono::milliseconds timeout) {
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<void, IoError> TcpStream::wait_ready(short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd_.get(), events, 0};
        const int rc = ::poll(&p, 1, remaining_ms(deadline));
        if (rc > 0) return mavo::Ok{};
        if (rc == 0) return mavo::err(IoError::timed_out());
        if (errno != EINTR) return mavo::err(IoError::from_errno(errno));
    }
}

Result<void, IoError> TcpStream::read_exact(std::span<uint8_t> buffer, Clock::time_point deadline, size_t* read) {
    size_t got = 0;
    if (read) *read = 0;
    while (got < buffer.size()) {
        if (!fd_.valid()) return mavo::err(IoError{IoError::Kind::Other, "socket is closed"});
        auto ready = wait_ready(POLLIN, deadline);
        if (!ready) return ready;
        const ssize_t n = ::recv(fd_.get(), buffer.data() + got, buffer.size() - got, MSG_DONTWAIT);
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

Result<void, IoError> TcpStream::write_all(std::span<const uint8_t> bytes, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (!fd_.valid()) return mavo::err(IoError{IoError::Kind::Other, "socket is closed"});
        auto ready = wait_ready(POLLOUT, deadline);
        if (!ready) return ready;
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
