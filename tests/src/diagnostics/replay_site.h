#pragma once
// The replay server of the site's recorded answers (replay.py beside the recordings), run on a
// free loopback port for one test: real answers of the site's web API, served as the site would.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace reko::diagnostics::test {

class ReplaySite {
public:
    // `routes` replace recorded answers, "KEY=FILE" as replay.py takes them
    // ("next=more/next-live-2026.json").
    explicit ReplaySite(const std::vector<std::string>& routes = {});
    ~ReplaySite();
    ReplaySite(const ReplaySite&) = delete;
    ReplaySite& operator=(const ReplaySite&) = delete;

    // "http://127.0.0.1:<port>", or empty when the server did not start (see `failure`).
    const std::string& url() const { return url_; }
    const std::string& failure() const { return failure_; }

private:
    test_support::TempDir dir_;
    pid_t pid_ = -1;
    std::string url_;
    std::string failure_;
};

}  // namespace reko::diagnostics::test
