#pragma once
// The newest picture, handed from a decoding thread to the UI thread. Only the newest matters:
// storing one releases the one before it.

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/media/frame.h"
#include "platform/media/news_hook.h"

namespace media::engine::detail {

class FrameSlot {
public:
    // Each picture kept is announced through `news`, when given, which must outlive the slot.
    explicit FrameSlot(const NewsHook* news = nullptr) : news_(news) {}

    // Stamps the frame with the next sequence number and the time, makes it the newest and
    // announces it.
    void put(Frame frame);
    std::optional<Frame> get() const;
    // Forgets the picture; sequence numbers keep growing so an old copy never looks new.
    void clear();
    // Forgets the picture and takes no other until reopened: what a stream being stopped still
    // makes is not shown.
    void close();
    void reopen();
    // Drops every picture until the stream is next flushed (a seek flushes it): what comes
    // before the flush is what the reader asked not to see.
    void hold_until_flush();
    void release_hold();
    // Called from the streaming thread when a flush has passed; pictures after it are new.
    void note_flush();

private:
    const NewsHook* news_;
    mutable std::mutex mutex_;
    std::optional<Frame> frame_;
    uint64_t next_sequence_ = 1;
    bool held_ = false;
    bool closed_ = false;
};

}  // namespace media::engine::detail
