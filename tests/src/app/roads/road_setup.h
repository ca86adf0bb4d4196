#pragma once
// What the roads share: the worker of a live
// window without yt-dlp pointed at a loopback stand-in for the site, and the recorded answers of
// the site read from the shared folder.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/reko_app.h"
#include "backend/live_backend.h"
#include "fetch/fetch_worker.h"
#include "tests/support/app/app_fixture.h"

namespace reko::road {

inline std::string recording(const std::string& name) {
    const char* dir = std::getenv("REKO_SITE_RECORDINGS");
    std::ifstream in(std::string(dir ? dir : REKO_SITE_RECORDINGS) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// No yt-dlp: the worker falls back to the web-API backend on `site_url`, and nothing else
// answers (community data, images and Invidious fail fast on a closed port).
inline FetchWorkerSetup web_api_setup(const std::string& site_url) {
    FetchWorkerSetup setup = test_app::closed_services_setup();
    setup.probe_ytdlp = []() -> BackendResult<std::unique_ptr<Backend>> {
        return mavo::err(BackendError("yt-dlp not runnable: No such file or directory"));
    };
    setup.hosts.site = site_url;
    setup.build_site_backend = live_site_backend(setup.hosts);
    return setup;
}

}  // namespace reko::road
