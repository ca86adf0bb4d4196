/*
 * Runs queued jobs one at a time on a detached thread that shares a bounded deque, mutex and
 * condition variable with the Lane handle through a shared_ptr. offer pushes a job under the lock
 * and notifies the thread. run pops the newest job and calls it with the lock released. close
 * marks the state closed and drops the handle's reference, so the thread drains what is left and
 * then ends.
 */
#include "fetch/lane.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <pthread.h>

#include "platform/base/log.h"
#include "platform/sys/thread_priority.h"

namespace reko {

struct Lane::Shared {
    explicit Shared(size_t cap) : capacity(cap) {}

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> waiting;
    const size_t capacity;
    bool closed = false;
    // No thread: jobs run on the offering thread.
    bool inline_jobs = false;
};

Lane Lane::start(std::string name, size_t capacity) {
    // A capacity of 0 is raised to 1, so offer always has room for the job it adds.
    auto shared = std::make_shared<Shared>(capacity == 0 ? 1 : capacity);
    try {
        // The thread holds its own copy of the shared state, so it keeps running after the Lane is
        // closed or destroyed.
        std::thread([shared, name] {
            pthread_setname_np(pthread_self(), name.c_str());
            mavo::sys::work_behind_the_window();
            run(shared);
        }).detach();
    } catch (const std::system_error& e) {
        mavo::log::error("reko::api", fmt::format("failed to spawn the {} worker thread: {}", name, e.what()));
        shared->inline_jobs = true;
    }
    return Lane(std::move(shared));
}

Lane& Lane::operator=(Lane&& other) noexcept {
    if (this != &other) {
        // The lane being replaced is closed first, so its thread drains and ends instead of
        // waiting with nobody left to wake it.
        close();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

Lane::~Lane() { close(); }

void Lane::offer(Job job) {
    if (!shared_) return;
    if (shared_->inline_jobs) {
        job();
        return;
    }
    Job dropped;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        // With capacity 2 and [a, b] waiting, offering c drops a and leaves [b, c], and run then
        // takes c first.
        if (shared_->waiting.size() >= shared_->capacity) {
            dropped = std::move(shared_->waiting.front());
            shared_->waiting.pop_front();
        }
        shared_->waiting.push_back(std::move(job));
    }
    shared_->wake.notify_one();
    // `dropped` goes here, outside the lock: whatever it holds may take locks of its own.
}

void Lane::close() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    shared_->wake.notify_all();
    shared_.reset();
}

void Lane::run(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->closed || !shared->waiting.empty(); });
            // The thread ends only when the lane is both empty and closed; a closed lane still
            // runs the jobs it holds.
            if (shared->waiting.empty()) return;
            job = std::move(shared->waiting.back());
            shared->waiting.pop_back();
        }
        job();
        // The job's captures (its reply channel, its request's count) go before the next wait,
        // so a finished job never looks unfinished.
        job = nullptr;
    }
}

}  // namespace reko
