#pragma once
// Scripted backends for the fetch worker, and a readable rendering of the notes it sends.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fetch/fetch_worker.h"

namespace reko::test_fetch {

inline Video video(std::string id, std::string channel_id = "", std::string channel_name = "",
                   std::string avatar = "") {
    Video v;
    v.id = std::move(id);
    v.channel_id = std::move(channel_id);
    v.channel_name = std::move(channel_name);
    v.channel_avatar_url = std::move(avatar);
    return v;
}

inline BackendResult<CataloguePage> videos_page(std::vector<Video> videos) {
    return CataloguePage{catalogue_page::Videos{std::move(videos)}};
}

inline BackendError failure(std::string text) { return BackendError(std::move(text)); }

// Every answer is scripted; anything not scripted fails with "<operation> not scripted".
class ScriptedBackend : public SiteBackend {
public:
    std::string name_text = "scripted";
    BackendResult<CataloguePage> search_answer = mavo::err(failure("search not scripted"));
    BackendResult<CataloguePage> video_answer = mavo::err(failure("video not scripted"));
    BackendResult<CataloguePage> channel_answer = mavo::err(failure("channel not scripted"));
    BackendResult<CataloguePage> related_answer = mavo::err(failure("related not scripted"));
    BackendResult<CataloguePage> trending_answer = mavo::err(failure("trending not scripted"));
    BackendResult<PlaylistPage> playlist_answer = mavo::err(failure("playlist not scripted"));
    BackendResult<PlaybackSource> stream_answer = mavo::err(failure("stream not scripted"));
    BackendResult<std::vector<Comment>> comments_answer = std::vector<Comment>{};
    BackendResult<SearchItems> items_answer = mavo::err(failure("search_items not scripted"));
    BackendResult<PlaylistPage> fetch_playlist_answer = mavo::err(failure("fetch_playlist not scripted"));
    std::map<std::string, BackendResult<CataloguePage>> popular;

    std::string_view name() const override { return name_text; }
    BackendResult<CataloguePage> search(std::string_view) const override { return search_answer; }
    BackendResult<CataloguePage> video(std::string_view) const override { return video_answer; }
    BackendResult<CataloguePage> channel(std::string_view) const override { return channel_answer; }
    BackendResult<CataloguePage> related(std::string_view) const override { return related_answer; }
    BackendResult<CataloguePage> trending() const override { return trending_answer; }
    BackendResult<PlaylistPage> playlist(std::string_view) const override { return playlist_answer; }
    BackendResult<PlaybackSource> resolve_stream(std::string_view) const override { return stream_answer; }
    BackendResult<std::vector<Comment>> comments(std::string_view) const override { return comments_answer; }
    BackendResult<CataloguePage> popular_search(std::string_view topic) const override {
        auto it = popular.find(std::string(topic));
        if (it == popular.end()) return mavo::err(failure("popular not scripted"));
        return it->second;
    }
    BackendResult<SearchItems> search_items(std::string_view) const override { return items_answer; }
    BackendResult<PlaylistPage> fetch_playlist(std::string_view) const override { return fetch_playlist_answer; }
};

// Every service host on a closed loopback port, and no Invidious instance: nothing leaves the
// machine unless a test points a host at its own server.
inline ServiceHosts loopback_hosts() {
    ServiceHosts hosts;
    hosts.site = hosts.images = hosts.sponsorblock = hosts.dearrow = hosts.dearrow_thumbnails = hosts.dislikes =
        "http://127.0.0.1:1";
    hosts.demo_clip = "http://127.0.0.1:1/clip.mp4";
    return hosts;
}

// A setup whose main backend is a copy of `main` (or none) and whose video-site backend is a
// copy of `site` (or fails with `site_error`); `site_builds` counts the attempts.
inline FetchWorkerSetup scripted_setup(std::optional<ScriptedBackend> main, std::optional<ScriptedBackend> site,
                                       std::shared_ptr<int> site_builds = std::make_shared<int>(0),
                                       std::string site_error = "no client") {
    FetchWorkerSetup setup;
    setup.hosts = loopback_hosts();
    setup.probe_ytdlp = [main]() -> BackendResult<std::unique_ptr<Backend>> {
        if (!main) return mavo::err(failure("yt-dlp not runnable: not found"));
        return std::unique_ptr<Backend>(std::make_unique<ScriptedBackend>(*main));
    };
    setup.build_site_backend = [site, site_builds, site_error]() -> BackendResult<std::unique_ptr<SiteBackend>> {
        ++*site_builds;
        if (!site) return mavo::err(failure(site_error));
        return std::unique_ptr<SiteBackend>(std::make_unique<ScriptedBackend>(*site));
    };
    return setup;
}

std::string describe(const WorkerNote& note);
std::vector<std::string> describe(const std::vector<WorkerNote>& notes);

// Runs the worker on this thread over `requests` (the app's end already gone) and answers every
// note it sent, once its lanes have ended too.
std::vector<WorkerNote> run_worker(FetchWorkerSetup setup, const std::vector<FetchRequest>& requests);

// The notes after start-up (after the first Status).
std::vector<std::string> after_startup(const std::vector<WorkerNote>& notes);

// A flag one thread raises and another waits for, with a deadline.
class Signal {
public:
    void raise() {
        {
            std::lock_guard lock(mutex_);
            raised_ = true;
        }
        cv_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool raised_ = false;
};

// The worker on a thread of its own behind the app's link to it, so a test can submit as the
// window does (each request stamped with the page shown) and wait for its notes.
class RunningWorker {
public:
    explicit RunningWorker(FetchWorkerSetup setup);
    ~RunningWorker();

    void submit(FetchRequest request);
    // The user opens another page.
    void new_page() { link_->new_page(); }

    // Gathers notes until one starts with `prefix`; false when the limit passes first.
    bool wait_for(std::string_view prefix, std::chrono::milliseconds limit);
    bool saw(std::string_view prefix) const;
    // Until no request is unfinished; false when the limit passes first.
    bool wait_until_free(std::chrono::milliseconds limit);

    std::vector<std::string> seen;

private:
    // Shared with the callbacks, which may outlive the test on a lane's thread.
    struct News {
        std::mutex mutex;
        std::condition_variable changed;
    };
    std::shared_ptr<News> news_ = std::make_shared<News>();
    UnfinishedRequests unfinished_ = std::make_shared<UnfinishedRequestCount>();
    std::optional<FetchWorker> link_;
    std::thread thread_;
};

}  // namespace reko::test_fetch
