#pragma once
// Wakes the frame loop from any thread. Copies share one state: the loop installs its waker
// (posting an event to the window, say) and takes the pending flag before each frame; the
// publishing side asks for permission, which is refused once the handle is closed (the window
// is gone and nobody will read what would be published). A burst of news costs one wake-up:
// the waker runs only when none is pending yet, and the frame that takes the flag sees all of it.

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
    void close() const;
    bool is_closed() const;

    // Copies of one handle are equal.
    friend bool operator==(const WakeHandle& a, const WakeHandle& b) { return a.shared_ == b.shared_; }

private:
    struct Shared {
        mutable std::mutex mutex;
        Waker waker;
        bool pending = false;
        bool closed = false;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace mavo_ui::wake
