#include "platform/ui/widget/wake.h"

namespace mavo_ui::wake {

WakeHandle::WakeHandle() : shared_(std::make_shared<Shared>()) {}

bool WakeHandle::authorize_publication() const { return !is_closed(); }

void WakeHandle::wake() const {
    Waker waker;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed || shared_->pending) return;
        shared_->pending = true;
        waker = shared_->waker;
    }
    if (waker) waker();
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
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->waker = nullptr;
}

bool WakeHandle::is_closed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->closed;
}

}  // namespace mavo_ui::wake
