/*
 * Runs a fixed set of worker threads that share one job queue guarded by mutex_. post appends a
 * job under the lock and wakes one worker, each worker takes jobs from the front in arrival order,
 * and the destructor sets stopping_, wakes every worker and joins them.
 */
#include "platform/site/executor.h"

#include <system_error>

namespace mavo_site {

mavo::Result<std::unique_ptr<Executor>, std::string> Executor::start(std::size_t threads) {
    std::unique_ptr<Executor> executor(new Executor());
    try {
        for (std::size_t i = 0; i < threads; ++i) executor->workers_.emplace_back([e = executor.get()] { e->work(); });
    } catch (const std::system_error& e) {
        // The destructor stops and joins the workers that did start.
        return mavo::err(std::string(e.what()));
    }
    return executor;
}

Executor::~Executor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void Executor::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void Executor::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Workers leave only once stopping_ is set and the queue is empty, so jobs queued
            // before the destructor ran still run.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace mavo_site
