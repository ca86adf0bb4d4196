#pragma once
// What the roads share: the live window over a worker set up by the test, the worker of a live
// window without yt-dlp pointed at a loopback stand-in for the site, and the recorded answers of
// the site read from the shared folder.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/reko_app.h"
#include "backend/live_backend.h"
#include "fetch/fetch_worker.h"
#include "platform/media/engine.h"

namespace reko::road {

inline std::string recording(const std::string& name) {
    const char* dir = std::getenv("REKO_SITE_RECORDINGS");
    std::ifstream in(std::string(dir ? dir : REKO_SITE_RECORDINGS) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A live window whose worker is built from `setup`, playing through an engine that decodes nothing.
inline RekoApp live_window(FetchWorkerSetup setup) {
    RekoApp app = RekoApp::create()
                      .start_live()
                      .with_fetch_spawner([setup] { return api::spawn_fetch_worker(setup); })
                      .with_viewport(1280, 800);
    app.player()->set_engine(media::engine::MediaEngine::new_synthesized());
    return app;
}

// No yt-dlp: the worker falls back to the web-API backend on `site_url`, and nothing else
// answers (community data, images and Invidious fail fast on a closed port).
inline FetchWorkerSetup web_api_setup(const std::string& site_url) {
    FetchWorkerSetup setup = FetchWorkerSetup::standard();
    setup.probe_ytdlp = []() -> BackendResult<std::unique_ptr<Backend>> {
        return mavo::err(BackendError("yt-dlp not runnable: No such file or directory"));
    };
    setup.hosts.site = site_url;
    setup.hosts.images = setup.hosts.sponsorblock = setup.hosts.dearrow = setup.hosts.dearrow_thumbnails =
        setup.hosts.dislikes = "http://127.0.0.1:1";
    setup.hosts.invidious = {};
    setup.hosts.demo_clip = "http://127.0.0.1:1/clip.mp4";
    setup.build_site_backend = live_site_backend(setup.hosts);
    return setup;
}

}  // namespace reko::road
