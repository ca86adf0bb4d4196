/*
 * Keeps only the newest picture, under one mutex. put stamps a picture and stores it unless the
 * slot is held or closed, and get hands out a copy. clear and close drop the stored picture, and
 * the closed and held flags decide whether later pictures are taken until reopen or a flush.
 */
#include "platform/media/frame_slot.h"

#include <utility>

namespace media::engine::detail {

void FrameSlot::put(Frame frame) {
    std::optional<Frame> previous;
    {
        std::lock_guard lock(mutex_);
        // A held or closed slot drops the picture before taking a sequence number, so the numbers
        // skip nothing.
        if (held_ || closed_) return;
        frame.sequence = next_sequence_++;
        frame.ready_at = std::chrono::steady_clock::now();
        previous = std::exchange(frame_, std::move(frame));
    }
    // `previous` may hold the last reference to a decoder buffer; it goes back outside the lock.
    if (news_) news_->notify();
}

std::optional<Frame> FrameSlot::get() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

void FrameSlot::clear() {
    // Declared before the lock, so the dropped picture is destroyed after the mutex is unlocked.
    std::optional<Frame> previous;
    std::lock_guard lock(mutex_);
    previous = std::exchange(frame_, std::nullopt);
}

void FrameSlot::close() {
    std::optional<Frame> previous;
    std::lock_guard lock(mutex_);
    previous = std::exchange(frame_, std::nullopt);
    closed_ = true;
}

void FrameSlot::reopen() {
    std::lock_guard lock(mutex_);
    closed_ = false;
}

void FrameSlot::hold_until_flush() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FrameSlot::release_hold() {
    std::lock_guard lock(mutex_);
    held_ = false;
}

void FrameSlot::note_flush() { release_hold(); }

}  // namespace media::engine::detail
