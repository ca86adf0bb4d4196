/*
 * Serves three paths on a loopback server; each call is counted under the mutex, wakes wait_asked,
 * then waits on the gate up to hold_ and answers 404. The destructor body opens the gate before
 * server_, the last member, is destroyed.
 */
#include "tests/support/stalling_services.h"

namespace reko::test_support {

StallingServices::StallingServices(std::chrono::milliseconds hold)
    : hold_(hold), server_([this](httplib::Server& s) {
          for (const char* path : {"/api/skipSegments", "/api/branding", "/votes"}) {
              s.Get(path, [this](const httplib::Request&, httplib::Response& res) {
                  {
                      std::lock_guard lock(mutex_);
                      ++asked_;
                  }
                  asked_cv_.notify_all();
                  gate_.wait(hold_);
                  res.status = 404;
              });
          }
      }) {}

StallingServices::~StallingServices() { gate_.open(); }

bool StallingServices::wait_asked(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return asked_cv_.wait_for(lock, limit, [&] { return asked_ >= count; });
}

}  // namespace reko::test_support
