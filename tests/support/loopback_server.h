#pragma once
// An HTTP server on 127.0.0.1 at a port the system picks, answering on background threads with
// handlers the test installs; it stands in for every outside service, so no test reaches the
// real network.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

namespace reko::test_support {

class LoopbackServer {
public:
    // `routes` installs the handlers before the first request can arrive.
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "") const;

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

// Holds a handler back (to play a slow service) until the test opens it or the wait limit
// passes; open it before the server goes so the server can stop at once.
class Gate {
public:
    void open();
    // True when opened, false when the limit passed first.
    bool wait(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable opened_cv_;
    bool opened_ = false;
};

}  // namespace reko::test_support
