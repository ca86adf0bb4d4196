#pragma once
// SponsorBlock, DeArrow and the dislike service on one loopback server, each call held until the
// test opens the gate or the hold passes, then answered "404 Not Found": services that hang (a
// hold longer than the test) or are slow (a hold inside the client's time-out).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "tests/support/loopback_server.h"

namespace reko::test_support {

class StallingServices {
public:
    explicit StallingServices(std::chrono::milliseconds hold);
    // Lets every held call go first, so the server can stop at once.
    ~StallingServices();

    std::string url() const { return server_.url(); }
    // True once `count` calls have arrived, false when the limit passes first.
    bool wait_asked(int count, std::chrono::milliseconds limit);
    void release() { gate_.open(); }

private:
    const std::chrono::milliseconds hold_;
    std::mutex mutex_;
    std::condition_variable asked_cv_;
    int asked_ = 0;
    Gate gate_;
    LoopbackServer server_;
};

}  // namespace reko::test_support
