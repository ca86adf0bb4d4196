/*
 * Keeps decoded remote pictures in a byte-bounded least-recently-used cache and loads missing ones
 * on detached worker threads. get() checks the cache, the failed list and the in-flight set under
 * one mutex, then queues unseen addresses and starts threads up to the configured count. Each
 * worker_loop pops a request, fetches and decodes it with the mutex released, then retakes the
 * lock to store the picture or record a failure and to signal waiters. Handles and threads share
 * State through shared_ptr; when Owner is destroyed it marks the state closed, drops the queue and
 * wakes every thread so each returns at its next check.
 */
#include "platform/ui/image_store/image_store.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/net/http.h"
#include "platform/sys/thread_priority.h"

namespace mavo_ui::image_store {

namespace {

constexpr std::string_view k_log_target = "mavo_ui::image_store";

// The transparent hash, together with std::equal_to<>, lets lookups take a std::string_view
// without building a std::string.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

// Least recently used first out, keyed by address.
template <class V>
class LruMap {
public:
    struct Entry {
        std::string key;
        V value;
    };

    // A hit moves the entry to the front, so each get() of a cached picture counts as a use; the
    // pointer stays valid until that entry is evicted or replaced.
    V* find(std::string_view key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->value;
    }
    // Unlike find(), this leaves the order untouched, so checking the failed list does not make an
    // entry stay longer.
    bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }

    // An existing key is removed first so the index never holds two nodes for one key.
    void insert(std::string key, V value) {
        if (auto it = index_.find(key); it != index_.end()) {
            order_.erase(it->second);
            index_.erase(it);
        }
        order_.push_front(Entry{std::move(key), std::move(value)});
        // The index key is a view into the node's own string, which must already sit in the list;
        // std::list nodes do not move on push or splice, so the view stays valid.
        index_.emplace(order_.front().key, order_.begin());
    }

    size_t size() const { return order_.size(); }
    const Entry& oldest() const { return order_.back(); }
    // The index entry goes before the node because its key views the node's string; the map must
    // not be empty.
    void pop_oldest() {
        index_.erase(order_.back().key);
        order_.pop_back();
    }
    void clear() {
        index_.clear();
        order_.clear();
    }

private:
    std::list<Entry> order_;  // most recent first
    std::unordered_map<std::string_view, typename std::list<Entry>::iterator> index_;
};

// Counts row padding too: a stride of 400 bytes over 100 rows is 40000 bytes.
size_t image_bytes(const Image& image) { return size_t(image.stride()) * image.height(); }

}  // namespace

// Everything the loading threads touch. It lives on the heap and each thread holds a reference,
// so a thread still inside a slow load when the last handle goes (or the process exits) never
// reaches freed memory.
struct ImageStore::State {
    State(Loader l, StoreOptions o) : loader(std::move(l)), options(std::move(o)) {}

    const Loader loader;
    const StoreOptions options;

    struct Request {
        std::string address;
        uint32_t cover_width = 0;
        uint32_t cover_height = 0;
    };

    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable went_idle;
    bool closed = false;
    size_t threads_started = 0;
    std::deque<Request> queue;
    // Lets get() skip an address that is queued or loading, and lets pending() report the count of
    // such loads.
    StringSet in_flight;  // queued or loading
    LruMap<Image> cache;
    size_t cache_bytes = 0;
    // Addresses that gave nothing, and those whose pictures were dropped for room: asking for
    // them again would fetch and decode them again every frame.
    LruMap<bool> failed;
    // One picture decodes at a time: each may briefly need its full size in memory.
    std::mutex decoding;
    std::function<void()> on_loaded;

    // Called with the lock held; whether the picture was kept.
    bool store_image(std::string address, Image image) {
        const size_t bytes = image_bytes(image);
        // A picture bigger than the whole budget is never kept, and it is remembered as failed so
        // it is not fetched again.
        if (bytes > options.cache_bytes) {
            remember_failure(std::move(address));
            return false;
        }
        cache_bytes += bytes;
        cache.insert(std::move(address), std::move(image));
        // With a 64 MiB budget holding 60 MiB, adding 8 MiB gives 68 MiB, so the oldest pictures
        // go until the total is at most 64. The size guard keeps the picture just inserted.
        while (cache_bytes > options.cache_bytes && cache.size() > 1) {
            cache_bytes -= image_bytes(cache.oldest().value);
            // The key is copied into the failed list before pop_oldest() destroys it, so get()
            // will not reload a dropped picture.
            remember_failure(cache.oldest().key);
            cache.pop_oldest();
        }
        return true;
    }

    void remember_failure(std::string address) {
        failed.insert(std::move(address), true);
        while (failed.size() > std::max<size_t>(options.failed_entries, 1)) failed.pop_oldest();
    }
};

// The handles' common part: when the last handle goes, the threads are told to stop.
struct ImageStore::Owner {
    explicit Owner(std::shared_ptr<State> s) : state(std::move(s)) {}
    // Threads are not joined: a thread mid-load carries on and returns once it sees closed.
    // on_close runs after the lock is released.
    ~Owner() {
        {
            std::lock_guard lock(state->mutex);
            state->closed = true;
            state->queue.clear();
            state->in_flight.clear();
        }
        state->work_ready.notify_all();
        state->went_idle.notify_all();
        if (state->options.on_close) state->options.on_close();
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    std::shared_ptr<State> state;
};

namespace {

std::optional<Image> load_and_decode(const Loader& loader, const DecodeLimits& limits, std::mutex& decoding,
                                     const std::string& address) {
    std::optional<std::vector<uint8_t>> bytes;
    // Any exception from the loader counts as a failed load, like a loader that returns nothing.
    try {
        bytes = loader(address);
    } catch (const std::exception& e) {
        mavo::log::debug(
            k_log_target, "image loader failed",
            {mavo::log::field("address", mavo_net::http::loggable_url(address)), mavo::log::field("error", e.what())});
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    // Only decoding is serialised; fetches on several threads still overlap.
    std::unique_lock one_at_a_time(decoding);
    auto image = decode_image(*bytes, limits);
    one_at_a_time.unlock();
    if (!image) {
        mavo::log::debug(k_log_target, "image refused",
                         {mavo::log::field("address", mavo_net::http::loggable_url(address)),
                          mavo::log::field("reason", image.error())});
        return std::nullopt;
    }
    return std::move(image).value();
}

}  // namespace

ImageStore::ImageStore(Loader loader, StoreOptions options)
    : owner_(std::make_shared<Owner>(std::make_shared<State>(std::move(loader), std::move(options)))) {}

std::optional<Image> ImageStore::get(std::string_view address, uint32_t cover_width, uint32_t cover_height) const {
    State& s = *owner_->state;
    std::unique_lock lock(s.mutex);
    if (Image* image = s.cache.find(address)) return *image;
    // A known failure or a load already under way returns nothing without queueing again.
    if (s.failed.contains(address) || s.in_flight.find(address) != s.in_flight.end()) return std::nullopt;

    s.in_flight.emplace(address);
    s.queue.push_back(State::Request{std::string(address), cover_width, cover_height});
    // Threads start lazily, one per get() that queues work, until the configured count (at least
    // 1) is reached.
    if (s.threads_started < std::max<size_t>(s.options.threads, 1)) {
        try {
            // The thread holds its own shared_ptr to State, not the Owner, so it never delays
            // close.
            std::thread(&ImageStore::worker_loop, owner_->state).detach();
            ++s.threads_started;
        } catch (const std::exception& e) {
            mavo::log::warn(k_log_target, "image loading thread could not start",
                            {mavo::log::field("error", e.what())});
            // When some thread already runs, the request simply stays queued for it.
            if (s.threads_started == 0) {
                // Nobody would ever take the load: give it up now so pending() drops back.
                s.queue.pop_back();
                s.in_flight.erase(s.in_flight.find(address));
                s.remember_failure(std::string(address));
                return std::nullopt;
            }
        }
    }
    lock.unlock();
    // Notifying after unlocking lets the woken thread take the mutex at once.
    s.work_ready.notify_one();
    return std::nullopt;
}

size_t ImageStore::pending() const {
    State& s = *owner_->state;
    std::lock_guard lock(s.mutex);
    return s.in_flight.size();
}

bool ImageStore::block_until_idle(std::chrono::nanoseconds limit) const {
    State& s = *owner_->state;
    std::unique_lock lock(s.mutex);
    // Returns the predicate's result: true, possibly at once, when nothing is queued or loading,
    // false on time-out.
    return s.went_idle.wait_for(lock, limit, [&] { return s.in_flight.empty(); });
}

void ImageStore::on_loaded(std::function<void()> notify) const {
    State& s = *owner_->state;
    std::lock_guard lock(s.mutex);
    s.on_loaded = std::move(notify);
}

size_t ImageStore::cached_bytes() const {
    State& s = *owner_->state;
    std::lock_guard lock(s.mutex);
    return s.cache_bytes;
}

// The thread's own reference keeps the state alive for as long as it runs, whatever happens to
// the handles.
void ImageStore::worker_loop(std::shared_ptr<State> state) {
    pthread_setname_np(pthread_self(), "mavo-images");
    mavo::sys::work_behind_the_window();
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->work_ready.wait(lock, [&] { return state->closed || !state->queue.empty(); });
        // Closing wins over queued work; Owner clears the queue anyway.
        if (state->closed) return;
        State::Request request = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();

        // Each request gets its own copy of the limits, carrying that caller's cover box.
        DecodeLimits limits = state->options.decode;
        limits.cover_width = request.cover_width;
        limits.cover_height = request.cover_height;
        std::string address = std::move(request.address);
        std::optional<Image> image = load_and_decode(state->loader, limits, state->decoding, address);

        lock.lock();
        // A result finished after close is dropped; Owner has already cleared the in-flight set.
        if (state->closed) return;
        if (auto it = state->in_flight.find(address); it != state->in_flight.end()) state->in_flight.erase(it);
        // Short-circuiting means address is moved only when a picture exists, so it is still
        // intact for remember_failure below.
        const bool stored = image && state->store_image(std::move(address), std::move(*image));
        if (!image) state->remember_failure(std::move(address));
        if (state->in_flight.empty()) state->went_idle.notify_all();
        // A load that gave nothing changes nothing on screen: the placeholder stays.
        if (stored && state->on_loaded) {
            // The callback is copied so it can run with the lock released; on_loaded() may replace
            // it meanwhile.
            const std::function<void()> notify = state->on_loaded;
            lock.unlock();
            notify();
            lock.lock();
        }
    }
}

}  // namespace mavo_ui::image_store
