/*
 * Runs jobs one at a time on a named thread. All coordination goes through Shared, which the start
 * hook also holds, so a late start announcement still finds its mutex and condition variable.
 */
#include "platform/media/engine_thread.h"

#include <pthread.h>

#include <utility>

#include "platform/media/gst_setup.h"

namespace media::engine::detail {

EngineThread::EngineThread(std::function<void()> on_done)
    : on_done_(std::move(on_done)), start_hook_(std::make_shared<NewsHook>()) {
    // The hook holds the shared state, never the thread: the start may tell it after this has gone.
    start_hook_->set([shared = shared_] {
        {
            std::lock_guard lock(shared->mutex);
            shared->start_news = true;
        }
        shared->changed.notify_all();
    });
    // The thread starts last, once the hook and on_done_ are set, because run may begin at once.
    thread_ = std::thread([this] { run(); });
}

EngineThread::~EngineThread() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->ending = true;
        shared_->waiting.reset();
    }
    shared_->changed.notify_all();
    thread_.join();
}

void EngineThread::submit(Job job) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->waiting = std::move(job);
    }
    shared_->changed.notify_all();
}

bool EngineThread::idle() const {
    std::lock_guard lock(shared_->mutex);
    return !shared_->running && !shared_->waiting;
}

std::optional<mavo::Status> EngineThread::wait_for_gstreamer() {
    begin_gstreamer();
    if (!std::exchange(start_watched_, true)) tell_when_started(start_hook_);
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        if (shared_->ending) return std::nullopt;
        if (auto outcome = gstreamer_outcome()) return outcome;
        // The hook sets start_news under this mutex, so an announcement made while the outcome is
        // being checked is seen by the predicate. start_news is then cleared and the outcome
        // checked again.
        shared_->changed.wait(lock, [&] { return shared_->ending || shared_->start_news; });
        shared_->start_news = false;
    }
}

void EngineThread::run() {
    pthread_setname_np(pthread_self(), "mavo-engine");
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        shared_->changed.wait(lock, [&] { return shared_->ending || shared_->waiting; });
        if (shared_->ending) return;
        Job job = std::move(*shared_->waiting);
        shared_->waiting.reset();
        shared_->running = true;
        // The job runs with the lock released, so submit, idle and the hook are not held up.
        // running stays true meanwhile, so idle reports false.
        lock.unlock();
        job(*this);
        lock.lock();
        shared_->running = false;
        const bool ended_early = shared_->ending;
        lock.unlock();
        // on_done_ runs unlocked, so it may call submit or idle. It is skipped when the destructor
        // began during the job.
        if (!ended_early && on_done_) on_done_();
        lock.lock();
    }
}

}  // namespace media::engine::detail
