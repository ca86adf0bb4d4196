#pragma once
// Queues between threads. A queue has any number of sending handles and one receiving handle;
// each end notices when the other is gone, so a worker can end when nobody can talk to it any
// more and a sender learns at once that its value will never be read.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/result.h"

namespace mavo::channel {

enum class SendError { Full, Closed };
enum class RecvError { Empty, Closed, TimedOut };

// A refused send hands the value back, so nothing is lost by trying.
template <class T>
struct Refused {
    SendError reason;
    T value;
};

template <class T>
using SendResult = mavo::Result<mavo::Ok, Refused<T>>;

template <class T>
using RecvResult = mavo::Result<T, RecvError>;

namespace detail {

template <class T>
struct Shared {
    explicit Shared(std::size_t cap) : capacity(cap) {}

    bool closed_for_senders() const { return !receiver_alive; }
    bool closed_for_receiver() const { return senders == 0; }

    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> items;
    const std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
    // Called after each item is queued (see Receiver::on_item).
    std::function<void()> on_item;
};

}  // namespace detail

template <class T>
struct Pair;
template <class T>
Pair<T> bounded(std::size_t capacity);
template <class T>
Pair<T> unbounded();

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : shared_(other.shared_) { add_sender(); }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            release();
            shared_ = other.shared_;
            add_sender();
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Never waits: a full queue answers Full, a queue whose receiver is gone answers Closed.
    SendResult<T> try_send(T value) {
        if (!shared_) return refuse(SendError::Closed, std::move(value));
        std::function<void()> notify;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->closed_for_senders()) return refuse(SendError::Closed, std::move(value));
            if (shared_->items.size() >= shared_->capacity) return refuse(SendError::Full, std::move(value));
            shared_->items.push_back(std::move(value));
            notify = shared_->on_item;
        }
        shared_->not_empty.notify_one();
        if (notify) notify();
        return mavo::Ok{};
    }

    // Waits while the queue is full; answers Closed (with the value) once the receiver is gone.
    SendResult<T> send(T value) {
        if (!shared_) return refuse(SendError::Closed, std::move(value));
        std::function<void()> notify;
        {
            std::unique_lock lock(shared_->mutex);
            shared_->not_full.wait(
                lock, [&] { return shared_->closed_for_senders() || shared_->items.size() < shared_->capacity; });
            if (shared_->closed_for_senders()) return refuse(SendError::Closed, std::move(value));
            shared_->items.push_back(std::move(value));
            notify = shared_->on_item;
        }
        shared_->not_empty.notify_one();
        if (notify) notify();
        return mavo::Ok{};
    }

    bool is_closed() const {
        if (!shared_) return true;
        std::lock_guard lock(shared_->mutex);
        return shared_->closed_for_senders();
    }

private:
    friend Pair<T> bounded<T>(std::size_t);
    friend Pair<T> unbounded<T>();
    explicit Sender(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

    static SendResult<T> refuse(SendError reason, T value) { return mavo::err(Refused<T>{reason, std::move(value)}); }

    void add_sender() {
        if (!shared_) return;
        std::lock_guard lock(shared_->mutex);
        ++shared_->senders;
    }

    void release() {
        if (!shared_) return;
        bool last = false;
        {
            std::lock_guard lock(shared_->mutex);
            last = --shared_->senders == 0;
        }
        if (last) shared_->not_empty.notify_all();
        shared_.reset();
    }

    std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // Values still queued when the last sender goes are delivered before Closed is answered.
    RecvResult<T> recv() {
        if (!shared_) return mavo::err(RecvError::Closed);
        std::unique_lock lock(shared_->mutex);
        shared_->not_empty.wait(lock, [&] { return !shared_->items.empty() || shared_->closed_for_receiver(); });
        return take(lock);
    }

    RecvResult<T> try_recv() {
        if (!shared_) return mavo::err(RecvError::Closed);
        std::unique_lock lock(shared_->mutex);
        if (shared_->items.empty()) {
            return mavo::err(shared_->closed_for_receiver() ? RecvError::Closed : RecvError::Empty);
        }
        return take(lock);
    }

    RecvResult<T> recv_until(std::chrono::steady_clock::time_point deadline) {
        if (!shared_) return mavo::err(RecvError::Closed);
        std::unique_lock lock(shared_->mutex);
        bool ready = shared_->not_empty.wait_until(
            lock, deadline, [&] { return !shared_->items.empty() || shared_->closed_for_receiver(); });
        if (!ready) return mavo::err(RecvError::TimedOut);
        return take(lock);
    }

    template <class Rep, class Period>
    RecvResult<T> recv_for(std::chrono::duration<Rep, Period> wait) {
        return recv_until(std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait));
    }

    bool is_closed() const {
        if (!shared_) return true;
        std::lock_guard lock(shared_->mutex);
        return shared_->items.empty() && shared_->closed_for_receiver();
    }

    // Calls `notify` on the sending thread after each item is queued from now on, outside the
    // queue's lock: a receiver that waits for something else (a window waiting for input) can be
    // woken.
    void on_item(std::function<void()> notify) {
        if (!shared_) return;
        std::lock_guard lock(shared_->mutex);
        shared_->on_item = std::move(notify);
    }

    // Whether an item waits to be taken.
    bool has_items() const {
        if (!shared_) return false;
        std::lock_guard lock(shared_->mutex);
        return !shared_->items.empty();
    }

private:
    friend Pair<T> bounded<T>(std::size_t);
    friend Pair<T> unbounded<T>();
    explicit Receiver(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

    RecvResult<T> take(std::unique_lock<std::mutex>& lock) {
        if (shared_->items.empty()) return mavo::err(RecvError::Closed);
        T value = std::move(shared_->items.front());
        shared_->items.pop_front();
        lock.unlock();
        shared_->not_full.notify_one();
        return value;
    }

    void release() {
        if (!shared_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->receiver_alive = false;
            // Values nobody will read are destroyed here, outside the lock, rather than by
            // whichever sender happens to drop the last reference.
            dropped.swap(shared_->items);
        }
        shared_->not_full.notify_all();
        shared_.reset();
    }

    std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
struct Pair {
    Sender<T> sender;
    Receiver<T> receiver;
};

// A capacity of zero is taken as one: a queue that can never hold a value would block every send.
template <class T>
Pair<T> bounded(std::size_t capacity) {
    auto shared = std::make_shared<detail::Shared<T>>(capacity == 0 ? 1 : capacity);
    return Pair<T>{Sender<T>(shared), Receiver<T>(shared)};
}

template <class T>
Pair<T> unbounded() {
    auto shared = std::make_shared<detail::Shared<T>>(std::numeric_limits<std::size_t>::max());
    return Pair<T>{Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace mavo::channel
