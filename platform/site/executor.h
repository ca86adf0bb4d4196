#pragma once
// A small pool of worker threads that runs one call at a time for a caller who waits for it.
// The site client's calls run here so a backend owns the threads its network work happens on;
// to the caller every call is a plain blocking one. Dropping the pool lets queued work finish
// and joins its threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/base/result.h"

namespace mavo_site {

class Executor {
public:
    // Starts `threads` workers; fails with the system's reason when a thread cannot start.
    static mavo::Result<std::unique_ptr<Executor>, std::string> start(std::size_t threads);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    std::size_t thread_count() const { return workers_.size(); }

    // Runs `work` on one of the workers and waits for its answer.
    template <class F>
    std::invoke_result_t<F> run(F work) {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
        std::future<R> answer = task->get_future();
        post([task] { (*task)(); });
        return answer.get();
    }

private:
    Executor() = default;
    void post(std::function<void()> job);
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace mavo_site
