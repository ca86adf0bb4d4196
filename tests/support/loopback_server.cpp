#include "tests/support/loopback_server.h"

#include <stdexcept>

namespace reko::test_support {

LoopbackServer::LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server could not bind");
    // Connections made before the accept loop runs wait in the listen backlog.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

LoopbackServer::~LoopbackServer() {
    // stop() does nothing until the accept loop has started, so wait for it first.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    server_.stop();
    thread_.join();
}

std::string LoopbackServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        opened_ = true;
    }
    opened_cv_.notify_all();
}

bool Gate::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return opened_cv_.wait_for(lock, limit, [this] { return opened_; });
}

}  // namespace reko::test_support
