#pragma once
// The fetch worker: one thread, "reko-fetch", that does all catalogue networking and runs every
// yt-dlp child, so the window never waits on the network. The app holds a `FetchWorker`, the
// link to it: requests go in through a bounded queue the UI never waits on, notes come back
// through a second one. The thread is detached and ends once the app's link is gone.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "backend/invidious.h"
#include "backend/service_hosts.h"
#include "backend/site_backend.h"
#include "fetch/fetch_request.h"
#include "model/worker_note.h"
#include "model/catalogue.h"
#include "platform/base/channel.h"

namespace reko {

inline constexpr size_t k_fetch_request_capacity = 32;
inline constexpr size_t k_worker_note_capacity = 128;
inline constexpr std::string_view k_fetch_refused_text = "Too many requests are pending. Please try again.";
inline constexpr std::string_view k_fetch_user_agent = "reko/0.1 (+mavo)";

// Everything the worker builds its world from. The program uses `standard()`; tests point the
// hosts at loopback servers and hand in their own backends.
struct FetchWorkerSetup {
    ServiceHosts hosts;
    // Probes yt-dlp; its backend becomes the main one.
    std::function<BackendResult<std::unique_ptr<Backend>>()> probe_ytdlp;
    // The metadata-only video-site backend: the main one when yt-dlp is missing, and the
    // enrichment backend.
    SiteBackendFactory build_site_backend;
    // Where the keeper of yt-dlp's runs is, or why it is not there; unset, nothing is looked for.
    std::function<mavo::Result<std::string>()> find_keeper;
    std::chrono::milliseconds http_timeout{std::chrono::seconds(8)};
    size_t max_body_bytes = 2 * 1024 * 1024;
    backend::proxy::Budget invidious_budget;

    // Hosts from the environment, the yt-dlp on PATH, and the site's web API.
    static FetchWorkerSetup standard();
};

// Requests submitted and not yet handled to their end, shared by the link and its worker.
// Whoever finishes the last of them says so: the window waits for a free worker without polling.
class UnfinishedRequestCount {
public:
    explicit UnfinishedRequestCount(size_t count = 0) : count_(count) {}

    void add() { count_.fetch_add(1); }
    // A request that was never sent: nobody waits on it.
    void take_back() { count_.fetch_sub(1); }
    // Calls the idle callback when this was the last one.
    void finish() {
        if (count_.fetch_sub(1) == 1) notify_idle();
    }
    size_t load() const { return count_.load(); }

    // Called, from then on, on the thread that finishes the last unfinished request.
    void on_idle(std::function<void()> notify) {
        std::lock_guard lock(mutex_);
        on_idle_ = std::move(notify);
    }

private:
    void notify_idle() {
        std::function<void()> notify;
        {
            std::lock_guard lock(mutex_);
            notify = on_idle_;
        }
        if (notify) notify();
    }

    std::atomic<size_t> count_;
    std::mutex mutex_;
    std::function<void()> on_idle_;
};
using UnfinishedRequests = std::shared_ptr<UnfinishedRequestCount>;

// One submitted request on the worker's side: it counts as finished once its ticket is gone,
// whichever thread handled it or let it go.
class RequestTicket {
public:
    RequestTicket() = default;
    explicit RequestTicket(UnfinishedRequests unfinished) : unfinished_(std::move(unfinished)) {}
    RequestTicket(RequestTicket&& other) noexcept : unfinished_(std::move(other.unfinished_)) {}
    RequestTicket& operator=(RequestTicket&& other) noexcept {
        if (this != &other) {
            finish();
            unfinished_ = std::move(other.unfinished_);
        }
        return *this;
    }
    RequestTicket(const RequestTicket&) = delete;
    RequestTicket& operator=(const RequestTicket&) = delete;
    ~RequestTicket() { finish(); }

private:
    void finish() {
        if (unfinished_) unfinished_->finish();
        unfinished_.reset();
    }

    UnfinishedRequests unfinished_;
};

class FetchWorker {
public:
    FetchWorker(mavo::channel::Sender<FetchRequest> requests, mavo::channel::Receiver<WorkerNote> notes,
                UnfinishedRequests unfinished = std::make_shared<UnfinishedRequestCount>());

    // Offers the request without waiting, as asked by the page shown now. A full queue, or one
    // whose worker is gone, hands it back as refused; it is not retried.
    std::optional<FetchRequest> submit(FetchRequest request);
    // The user has opened another page: the listings the pages before asked for are waited for
    // by nobody, and the worker abandons them once it hears of a later page.
    void new_page() { ++page_; }

    // Up to `limit` waiting notes, without waiting for more.
    std::vector<WorkerNote> take_notes(size_t limit);

    // A request is still being handled, or a note waits to be taken: the window must keep
    // looking. Otherwise nothing more will come until the next submission.
    bool has_work() const;
    // A note waits to be taken.
    bool has_notes() const { return notes_.has_items(); }
    // Called on the worker's thread after each note it sends, from now on.
    void on_note(std::function<void()> notify) { notes_.on_item(std::move(notify)); }
    // Called, from now on, on the worker's thread that finishes the last outstanding request.
    void on_idle(std::function<void()> notify) { unfinished_->on_idle(std::move(notify)); }

private:
    mavo::channel::Sender<FetchRequest> requests_;
    mavo::channel::Receiver<WorkerNote> notes_;
    UnfinishedRequests unfinished_;
    uint64_t page_ = 0;
};

// Shows a refused request on the model: a search only while its query is still the one typed,
// the home feed as its error, anything else as a notice. The caller rebuilds the page.
void show_fetch_refusal(Catalogue& model, const FetchRequest& refused);

namespace api {

FetchWorker spawn_fetch_worker();
FetchWorker spawn_fetch_worker(FetchWorkerSetup setup);

// The worker's whole life on the calling thread: start-up, then one request at a time until
// the request queue is closed and empty. `unfinished` is counted down after each request's last note.
void fetch_worker_main(mavo::channel::Receiver<FetchRequest> requests, mavo::channel::Sender<WorkerNote> notes,
                       FetchWorkerSetup setup, UnfinishedRequests unfinished = nullptr);

// The host of a stream URL as its log note shows it; "stream" when there is no "://".
std::string stream_log_host(std::string_view url);

// Later videos with an id already seen are dropped.
std::vector<Video> dedupe_by_id(std::vector<Video> videos);

}  // namespace api
}  // namespace reko
