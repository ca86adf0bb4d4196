#pragma once
// Clips made with GStreamer's own tool, a loopback HTTP server that serves them, and ways to wait
// on an engine without sleeping blindly.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/engine.h"

namespace httplib {
class Server;
}

namespace media_test {

// A 3 s WebM clip of 160 x 120 moving pictures at 30 frames a second, with a sound track.
const std::string& moving_clip();
// A 1 s WebM clip of 64 x 48 pure red pictures, no sound.
const std::string& red_clip();

// Serves fixed bodies on 127.0.0.1 at a free port; any other path answers 404.
class ClipServer {
public:
    explicit ClipServer(std::map<std::string, std::string> bodies);
    ~ClipServer();
    ClipServer(const ClipServer&) = delete;
    ClipServer& operator=(const ClipServer&) = delete;

    std::string url(const std::string& path) const;

private:
    std::map<std::string, std::string> bodies_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
};

// Everything the engine reported while a test waited on it.
struct Watch {
    media::engine::MediaEngine& engine;
    std::vector<media::engine::EngineEvent> events;

    // Polls the engine until `done` holds or `limit` has passed; whether it held.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool saw_state(media::engine::PlaybackState state) const;
    const media::engine::event::Error* first_error() const;
    template <class Event>
    const Event* first() const {
        for (const auto& e : events) {
            if (auto* found = std::get_if<Event>(&e)) return found;
        }
        return nullptr;
    }
};

// Counts an engine's announcements, made on its own threads.
class News {
public:
    std::function<void()> notifier() {
        return [this] {
            {
                std::lock_guard lock(mutex_);
                ++count_;
            }
            changed_.notify_all();
        };
    }
    // Waits until something was announced since the last wait; false once the deadline passes.
    bool wait(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return count_ > taken_; })) return false;
        taken_ = count_;
        return true;
    }
    uint64_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t count_ = 0;
    uint64_t taken_ = 0;
};

uint64_t checksum(const media::engine::Frame& frame);

// The engine the tests use: a real decoder that never needs a sound device.
media::engine::MediaEngine quiet_engine();

}  // namespace media_test
