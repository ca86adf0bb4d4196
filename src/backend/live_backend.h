#pragma once
// The video-site backend: catalogue answers from the site's internal web API through our site
// client. It owns a small pool of two threads where every client call runs while the caller
// waits, so to the rest of the program each operation is a plain blocking call. The fetch worker
// holds it as its main backend when yt-dlp is missing and always as the enrichment backend.

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/service_hosts.h"
#include "backend/site_backend.h"
#include "platform/site/client.h"
#include "platform/site/executor.h"

namespace reko {

// How the thread pool is named in the error of a failed start.
inline constexpr std::string_view k_site_runtime_short_name = "taskpool";
inline constexpr size_t k_site_runtime_threads = 2;
inline constexpr size_t k_max_comments = 60;

// Whether a source of stream-access tokens exists. This program has none, so the site backend
// always runs metadata-only.
class BotguardProvider {
public:
    virtual ~BotguardProvider() = default;
    virtual std::string_view name() const = 0;
    virtual std::optional<std::string> token() const = 0;
    virtual bool available() const = 0;
};

class NullBotguard final : public BotguardProvider {
public:
    std::string_view name() const override { return "null (metadata-only)"; }
    std::optional<std::string> token() const override { return std::nullopt; }
    bool available() const override { return false; }
};

inline constexpr std::string_view k_mode_streams = "botguard enabled (streams available)";
inline constexpr std::string_view k_mode_metadata_only = "no_botguard (metadata only)";

class LiveBackend final : public SiteBackend {
public:
    // Starts the thread pool and builds the client for the site of `hosts`. Tests shorten the
    // client's time-out through `settings` (its site is taken from `hosts`).
    static BackendResult<std::unique_ptr<LiveBackend>> create(const BotguardProvider& botguard,
                                                              const ServiceHosts& hosts,
                                                              mavo_site::ClientSettings settings = {});
    static BackendResult<std::unique_ptr<LiveBackend>> new_metadata_only(const ServiceHosts& hosts,
                                                                         mavo_site::ClientSettings settings = {});

    std::string_view name() const override { return mode_label_; }
    BackendResult<CataloguePage> search(std::string_view query) const override;
    BackendResult<CataloguePage> video(std::string_view id) const override;
    BackendResult<CataloguePage> channel(std::string_view id) const override;
    BackendResult<CataloguePage> related(std::string_view id) const override;
    BackendResult<CataloguePage> trending() const override;
    BackendResult<std::vector<Comment>> comments(std::string_view video_id) const override;
    BackendResult<CataloguePage> popular_search(std::string_view topic) const override;

    BackendResult<SearchItems> search_items(std::string_view query) const override;
    BackendResult<PlaylistPage> fetch_playlist(std::string_view playlist_id) const override;

private:
    LiveBackend(std::unique_ptr<mavo_site::Executor> runtime, mavo_site::Client client, std::string_view mode_label,
                std::string images);

    // Runs one client call on the pool and waits for it.
    template <class F>
    auto on_runtime(F call) const {
        return runtime_->run([this, call = std::move(call)] { return call(*client_); });
    }

    // The watch answer of a video. Its details, its related videos and its comment page all come
    // from that one answer, so the answer last read serves the three while it is fresh, and a
    // caller that asks while the same answer is on its way waits for it, failed or not.
    mavo_site::CallResult<mavo_site::VideoDetails> video_details(std::string_view id) const;

    struct HeldDetails {
        std::string id;
        std::chrono::steady_clock::time_point read_at;
        mavo_site::VideoDetails details;
    };

    std::unique_ptr<mavo_site::Executor> runtime_;
    std::unique_ptr<mavo_site::Client> client_;
    std::string_view mode_label_;
    std::string images_;
    mutable std::mutex held_mutex_;
    mutable std::optional<HeldDetails> held_details_;
    // Watch answers on their way, by video id.
    mutable std::map<std::string, std::shared_future<mavo_site::CallResult<mavo_site::VideoDetails>>, std::less<>>
        asking_details_;
};

// Builds a metadata-only `LiveBackend` for the hosts each time it is called.
SiteBackendFactory live_site_backend(ServiceHosts hosts, mavo_site::ClientSettings settings = {});

namespace backend::live {

// The largest thumbnail (later wins a tie) with a scheme-relative URL made https; empty for none.
const mavo_site::Thumbnail* best_thumbnail(const std::vector<mavo_site::Thumbnail>& thumbnails);
std::string absolute_thumbnail(const std::vector<mavo_site::Thumbnail>& thumbnails);

Video video_from_item(const mavo_site::VideoItem& item, std::string_view images);
Channel channel_from_item(const mavo_site::ChannelItem& item);
Playlist playlist_from_item(const mavo_site::PlaylistItem& item);
std::vector<Comment> comments_from_items(const std::vector<mavo_site::CommentItem>& items);

}  // namespace backend::live
}  // namespace reko
