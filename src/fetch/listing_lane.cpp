/*
 * Serves requests one at a time on a detached thread, like a plain lane, but also hears of newer
 * pages. Waiting listing requests for an older page are let go, and a listing already in hand for
 * an older page is abandoned: its ticket is released and a fresh thread is spawned to serve the
 * lane while the old thread runs the listing out. hear_of_page does this under the lock, while
 * offer and heard_of_page spawn the thread outside it. After each request, the serving id tells a
 * thread whether it still serves or should end. Past k_abandoned_listings, no thread is spawned
 * until an abandoned one finishes and takes over.
 */
#include "fetch/listing_lane.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <pthread.h>

#include "platform/base/log.h"
#include "platform/sys/thread_priority.h"

namespace reko {

struct ListingLane::Shared {
    Shared(std::string thread_name, size_t cap, Handle handle_request)
        : name(std::move(thread_name)), capacity(cap == 0 ? 1 : cap), handle(std::move(handle_request)) {}

    // Records what the serving thread is working on, so hear_of_page can abandon it and release
    // its ticket early.
    struct InHand {
        FetchKind kind;
        uint64_t page;
        RequestTicket ticket;
    };

    const std::string name;
    const size_t capacity;
    const Handle handle;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<WaitingRequest> waiting;
    bool closed = false;
    // No thread: requests are handled on the offering thread.
    bool inline_requests = false;
    uint64_t latest_page = 0;
    // Which thread serves the lane; the others run out an abandoned listing and end.
    uint64_t serving = 0;
    uint64_t threads_started = 0;
    size_t abandoned_running = 0;
    // No thread serves the lane: the first abandoned listing to end hands its thread over.
    bool unserved = false;
    // The serving thread's request.
    std::optional<InHand> in_hand;

    // Under the lock. Lets go what the pages before `page` asked for; the new serving thread to
    // start, if any.
    std::optional<uint64_t> hear_of_page(uint64_t page, std::vector<RequestTicket>& let_go) {
        // A page no newer than the latest one heard changes nothing, so duplicate or late notices
        // let go of nothing.
        if (page <= latest_page) return std::nullopt;
        latest_page = page;
        for (auto it = waiting.begin(); it != waiting.end();) {
            // For example, once latest_page is 5, a waiting listing for page 4 is let go, while a
            // non-listing request for page 4 stays.
            if (!left_behind(it->request.kind, it->request.page)) {
                ++it;
                continue;
            }
            let_go.push_back(std::move(it->ticket));
            it = waiting.erase(it);
        }
        if (!in_hand || !left_behind(in_hand->kind, in_hand->page)) return std::nullopt;
        let_go.push_back(std::move(in_hand->ticket));
        in_hand.reset();
        // Serving ids count up from 1 here, because the first thread started with 0. The thread
        // holding the abandoned request no longer matches, so it will not claim a finished ticket.
        serving = ++threads_started;
        // While too many abandoned threads are still running, none is spawned, and the first one
        // to finish takes over serving.
        if (++abandoned_running > k_abandoned_listings) {
            unserved = true;
            return std::nullopt;
        }
        return serving;
    }

    bool left_behind(FetchKind kind, uint64_t page) const { return is_listing(kind) && page < latest_page; }
};

ListingLane ListingLane::start(std::string name, size_t capacity, Handle handle) {
    auto shared = std::make_shared<Shared>(std::move(name), capacity, std::move(handle));
    if (!spawn(shared, 0)) shared->inline_requests = true;
    return ListingLane(std::move(shared));
}

ListingLane& ListingLane::operator=(ListingLane&& other) noexcept {
    if (this != &other) {
        close();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

ListingLane::~ListingLane() { close(); }

bool ListingLane::spawn(const std::shared_ptr<Shared>& shared, uint64_t serving) {
    try {
        std::thread([shared, serving] {
            pthread_setname_np(pthread_self(), shared->name.c_str());
            mavo::sys::work_behind_the_window();
            serve(shared, serving);
        }).detach();
        return true;
    } catch (const std::system_error& e) {
        mavo::log::error("reko::api", fmt::format("failed to spawn the {} worker thread: {}", shared->name, e.what()));
        return false;
    }
}

void ListingLane::offer(WaitingRequest request) {
    if (!shared_) return;
    if (shared_->inline_requests) {
        shared_->handle(request.request);
        return;
    }
    std::vector<RequestTicket> let_go;
    std::optional<uint64_t> new_thread;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        // Left-behind requests are removed before the capacity check, so they, rather than the
        // oldest current request, make room.
        new_thread = shared_->hear_of_page(request.request.page, let_go);
        if (shared_->waiting.size() >= shared_->capacity) {
            let_go.push_back(std::move(shared_->waiting.front().ticket));
            shared_->waiting.pop_front();
        }
        shared_->waiting.push_back(std::move(request));
    }
    shared_->wake.notify_all();
    // If the new thread cannot start, the lane is marked unserved, so an abandoned thread takes
    // over when its listing ends.
    if (new_thread && !spawn(shared_, *new_thread)) {
        std::lock_guard lock(shared_->mutex);
        shared_->unserved = true;
    }
    // `let_go` goes here, outside the lock: finishing the last request wakes the window.
}

void ListingLane::heard_of_page(uint64_t page) {
    if (!shared_ || shared_->inline_requests) return;
    std::vector<RequestTicket> let_go;
    std::optional<uint64_t> new_thread;
    {
        std::lock_guard lock(shared_->mutex);
        new_thread = shared_->hear_of_page(page, let_go);
    }
    if (new_thread && !spawn(shared_, *new_thread)) {
        std::lock_guard lock(shared_->mutex);
        shared_->unserved = true;
    }
}

void ListingLane::close() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    shared_->wake.notify_all();
    shared_.reset();
}

void ListingLane::serve(const std::shared_ptr<Shared>& shared, uint64_t me) {
    for (;;) {
        WaitingRequest next;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->closed || !shared->waiting.empty(); });
            auto taken = take_next(shared->waiting);
            // When nothing is taken, a closed lane ends the thread; otherwise the thread waits
            // again.
            if (!taken) {
                if (shared->closed) return;
                continue;
            }
            next = std::move(*taken);
            // The ticket moves into in_hand so hear_of_page can let it go while the request runs.
            shared->in_hand = Shared::InHand{next.request.kind, next.request.page, std::move(next.ticket)};
        }
        // The request is handled without the lock, so offers and page notices go on meanwhile.
        shared->handle(next.request);
        std::optional<RequestTicket> done;
        {
            std::lock_guard lock(shared->mutex);
            // A thread that still serves finishes the ticket, unless hear_of_page already took it.
            if (shared->serving == me) {
                if (shared->in_hand) done = std::move(shared->in_hand->ticket);
                shared->in_hand.reset();
            } else {
                // An abandoned thread ends, unless the lane is unserved, in which case it becomes
                // the serving thread.
                --shared->abandoned_running;
                if (!shared->unserved) return;
                shared->unserved = false;
                shared->serving = me;
            }
        }
        // `done` goes before the next wait, outside the lock, so a finished request never looks
        // unfinished.
    }
}

}  // namespace reko
