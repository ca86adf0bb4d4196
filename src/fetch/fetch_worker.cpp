#include "fetch/fetch_worker.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <pthread.h>

#include "backend/live_backend.h"
#include "backend/ytdlp.h"
#include "platform/base/log.h"
#include "platform/sys/thread_priority.h"

namespace reko {

FetchWorkerSetup FetchWorkerSetup::standard() {
    FetchWorkerSetup setup;
    setup.hosts = ServiceHosts::from_env();
    setup.probe_ytdlp = [hosts = setup.hosts]() -> BackendResult<std::unique_ptr<Backend>> {
        auto backend = YtDlpBackend::detect(hosts);
        if (!backend) return mavo::err(backend.error());
        return std::unique_ptr<Backend>(std::make_unique<YtDlpBackend>(std::move(*backend)));
    };
    mavo_site::ClientSettings site_settings;
    site_settings.user_agent = std::string(k_fetch_user_agent);
    setup.build_site_backend = live_site_backend(setup.hosts, std::move(site_settings));
    setup.find_keeper = [] { return bounded_command::keeper(); };
    return setup;
}

FetchWorker::FetchWorker(mavo::channel::Sender<FetchRequest> requests, mavo::channel::Receiver<WorkerNote> notes,
                         UnfinishedRequests unfinished)
    : requests_(std::move(requests)), notes_(std::move(notes)), unfinished_(std::move(unfinished)) {}

std::optional<FetchRequest> FetchWorker::submit(FetchRequest request) {
    request.page = page_;
    // Counted before it is sent: the worker may finish it before try_send returns.
    unfinished_->add();
    auto sent = requests_.try_send(std::move(request));
    if (sent) return std::nullopt;
    unfinished_->take_back();
    return std::move(sent.error().value);
}

bool FetchWorker::has_work() const { return unfinished_->load() > 0 || notes_.has_items(); }

std::vector<WorkerNote> FetchWorker::take_notes(size_t limit) {
    std::vector<WorkerNote> taken;
    while (taken.size() < limit) {
        auto note = notes_.try_recv();
        if (!note) break;
        taken.push_back(std::move(*note));
    }
    return taken;
}

void show_fetch_refusal(Catalogue& model, const FetchRequest& refused) {
    switch (refused.kind) {
        case FetchKind::Search:
            // A refusal of a search the user has since replaced says nothing about the current one.
            if (refused.text != model.search_text) return;
            model.search_loading = false;
            model.search_error = std::string(k_fetch_refused_text);
            return;
        case FetchKind::Trending:
            model.home_loading = false;
            model.home_error = std::string(k_fetch_refused_text);
            return;
        case FetchKind::Stream:
            // The watch page stops waiting for a picture that will not come.
            model.unplayable_video = refused.text;
            model.push_notice(std::string(k_fetch_refused_text));
            return;
        case FetchKind::VideoFacts:
            // Nobody waits for a row's facts: it stays as it is and is asked for again when shown.
            return;
        default:
            model.push_notice(std::string(k_fetch_refused_text));
            return;
    }
}

namespace api {

FetchWorker spawn_fetch_worker() { return spawn_fetch_worker(FetchWorkerSetup::standard()); }

FetchWorker spawn_fetch_worker(FetchWorkerSetup setup) {
    auto requests = mavo::channel::bounded<FetchRequest>(k_fetch_request_capacity);
    auto notes = mavo::channel::bounded<WorkerNote>(k_worker_note_capacity);
    auto unfinished = std::make_shared<UnfinishedRequestCount>();
    FetchWorker link(std::move(requests.sender), std::move(notes.receiver), unfinished);
    try {
        // Detached at once and never joined: the program may end while the worker is inside a
        // request, so the worker owns everything it touches.
        std::thread([requests = std::move(requests.receiver), notes = std::move(notes.sender), setup = std::move(setup),
                     unfinished = std::move(unfinished)]() mutable {
            pthread_setname_np(pthread_self(), "reko-fetch");
            mavo::sys::work_behind_the_window();
            fetch_worker_main(std::move(requests), std::move(notes), std::move(setup), std::move(unfinished));
        }).detach();
    } catch (const std::system_error& e) {
        // The worker's ends went with the thread that never ran, so every later submission
        // finds the queue closed and is refused.
        mavo::log::error("reko::api", fmt::format("failed to spawn the reko-fetch worker thread: {}", e.what()));
    }
    return link;
}

}  // namespace api
}  // namespace reko
