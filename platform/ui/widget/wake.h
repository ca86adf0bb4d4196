#pragma once
// Wakes the frame loop from any thread. Copies share one state: the loop installs its waker
// (posting an event to the window, say) and takes the pending flag before each frame; the
// publishing side asks for permission, which is refused once the handle is closed (the window
// is gone and nobody will read what would be published). A burst of news costs one wake-up:
// the waker runs only when none is pending yet, and the frame that takes the flag sees all of it.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace mavo_ui::wake {

class WakeHandle {
public:
    using Waker = std::function<void()>;

    WakeHandle();

    // Whether a publisher may change what the loop reads: true unless the handle is closed.
    bool authorize_publication() const;
    // Marks a wake-up pending and, unless one already was, calls the waker; call after the
    // change is in place, so the woken loop sees it. Safe from any thread.
    void wake() const;

    // Pending since the last take; clears it.
    bool take_pending() const;

    // The waker runs on the publishing thread, outside the handle's lock.
    void set_waker(Waker waker) const;
    // From now on nobody is woken; returns once a wake already calling the waker has returned,
    // so what the waker reaches may go after it. A waker that closes its own handle is not
    // waited for.
    void close() const;
    bool is_closed() const;

    // Copies of one handle are equal.
    friend bool operator==(const WakeHandle& a, const WakeHandle& b) { return a.shared_ == b.shared_; }

private:
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable waking_done;
        Waker waker;
        // Wakes calling the waker now.
        int waking = 0;
        bool pending = false;
        bool closed = false;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace mavo_ui::wake
