#pragma once
// How an engine tells its owner, from whichever thread learns it, that there is something new to
// take: a picture for latest_frame(), or a message for the next poll(). The owner wakes its loop
// from here instead of asking on a timer.

#include <functional>
#include <mutex>
#include <utility>

namespace media::engine::detail {

class NewsHook {
public:
    // Replaces the notification; none stops them. Safe while notifications are under way.
    void set(std::function<void()> notify) {
        std::lock_guard lock(mutex_);
        notify_ = std::move(notify);
    }

    // Runs the notification outside the lock, so it may take as long as it likes.
    void notify() const {
        std::function<void()> notify;
        {
            std::lock_guard lock(mutex_);
            notify = notify_;
        }
        if (notify) notify();
    }

private:
    mutable std::mutex mutex_;
    std::function<void()> notify_;
};

}  // namespace media::engine::detail
