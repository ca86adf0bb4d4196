/*
 * Keeps one mutex-guarded state per handle. wake sets the pending flag and calls the installed
 * waker at most once per pending period, outside the lock, counting the calls in progress.
 * take_pending clears the flag for the loop. close drops the waker and blocks until calls in
 * progress end, leaving out the calling thread's own call.
 */
#include "platform/ui/widget/wake.h"

#include <utility>

namespace mavo_ui::wake {

WakeHandle::WakeHandle() : shared_(std::make_shared<Shared>()) {}

bool WakeHandle::authorize_publication() const { return !is_closed(); }

namespace {

// The handle whose waker this thread is calling, if any.
thread_local const void* waking_here = nullptr;

}  // namespace

void WakeHandle::wake() const {
    Waker waker;
    {
        std::lock_guard lock(shared_->mutex);
        // A closed handle or an already pending wake returns without calling. With no waker the
        // flag is still set, so the loop's next take_pending sees it.
        if (shared_->closed || shared_->pending) return;
        shared_->pending = true;
        if (!shared_->waker) return;
        waker = shared_->waker;
        ++shared_->waking;
    }
    // Counted down however the waker leaves.
    struct Calling {
        Shared& shared;
        // Marks this thread as inside this handle's waker, so a close made from the waker knows
        // not to wait on itself; outer restores the mark after a nested wake of another handle.
        const void* outer = std::exchange(waking_here, &shared);
        ~Calling() {
            waking_here = outer;
            {
                std::lock_guard lock(shared.mutex);
                --shared.waking;
            }
            shared.waking_done.notify_all();
        }
    } calling{*shared_};
    waker();
}

bool WakeHandle::take_pending() const {
    std::lock_guard lock(shared_->mutex);
    bool pending = shared_->pending;
    shared_->pending = false;
    return pending;
}

void WakeHandle::set_waker(Waker waker) const {
    std::lock_guard lock(shared_->mutex);
    shared_->waker = std::move(waker);
}

void WakeHandle::close() const {
    std::unique_lock lock(shared_->mutex);
    shared_->closed = true;
    shared_->waker = nullptr;
    // own is 1 when this thread is running this handle's waker; waiting for zero then would never
    // end.
    const int own = waking_here == shared_.get() ? 1 : 0;
    shared_->waking_done.wait(lock, [&] { return shared_->waking <= own; });
}

bool WakeHandle::is_closed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->closed;
}

}  // namespace mavo_ui::wake
