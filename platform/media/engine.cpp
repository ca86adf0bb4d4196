/*
 * Forwards the engine's calls to one backend, a GStreamer decoder or a synthesized one chosen by
 * the factory. It adds the checks every backend needs: refusing addresses that are not streams and
 * normalizing the target size. poll first lets the backend take in what happened, then drains its
 * event list.
 */
#include "platform/media/engine.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/media/engine_backend.h"
#include "platform/media/gst_engine.h"
#include "platform/media/stream_url.h"
#include "platform/media/synth_engine.h"

namespace media::engine {

MediaEngine MediaEngine::create(EngineOptions options) {
    return MediaEngine(std::make_unique<detail::GstEngine>(options.audio));
}

MediaEngine MediaEngine::new_synthesized() {
    return MediaEngine(std::make_unique<detail::SynthEngine>(k_synthesized_duration_ms));
}

MediaEngine::MediaEngine(std::unique_ptr<detail::EngineBackend> backend) : backend_(std::move(backend)) {}
MediaEngine::MediaEngine(MediaEngine&&) noexcept = default;
MediaEngine& MediaEngine::operator=(MediaEngine&&) noexcept = default;
MediaEngine::~MediaEngine() = default;

bool MediaEngine::real_decode() const { return backend_->real_decode(); }
void MediaEngine::prepare() { backend_->prepare(); }

mavo::Status MediaEngine::open(std::string_view url) {
    // A refused address goes through backend_->fail. That releases any stream already open, sets
    // Failed and queues the Error event, so the next poll reports it as well as the returned
    // error.
    if (!is_stream_url(url)) {
        backend_->fail(std::string(k_refused_url_text));
        return mavo::err(std::string(k_refused_url_text));
    }
    backend_->open(std::string(url));
    return mavo::Ok{};
}

void MediaEngine::play() { backend_->play(); }
void MediaEngine::pause() { backend_->pause(); }
void MediaEngine::seek(uint64_t ms) { backend_->seek(ms); }
bool MediaEngine::play_requested() const { return backend_->play_requested(); }

std::vector<EngineEvent> MediaEngine::poll() {
    // advance must come first: it turns the backend's messages or clock into events, and
    // take_events then hands each one over once.
    backend_->advance();
    return backend_->take_events();
}

std::optional<Frame> MediaEngine::latest_frame() const { return backend_->latest_frame(); }
void MediaEngine::on_news(std::function<void()> notify) { backend_->news().set(std::move(notify)); }
std::optional<std::chrono::steady_clock::time_point> MediaEngine::next_picture_due() const {
    return backend_->next_picture_due();
}
PlaybackState MediaEngine::playback_state() const { return backend_->state(); }
uint64_t MediaEngine::position_ms() const { return backend_->position_ms(); }
std::optional<uint64_t> MediaEngine::duration_ms() const { return backend_->duration_ms(); }
uint8_t MediaEngine::buffering_percent() const { return backend_->buffering_percent(); }

void MediaEngine::set_target_size(uint32_t width, uint32_t height) {
    // One zero side means the stream's own size for both sides, e.g. 640 x 0 becomes 0 x 0. After
    // that each side is clamped on its own, so 10000 x 600 becomes 8192 x 600.
    if (width == 0 || height == 0) {
        width = 0;
        height = 0;
    }
    backend_->set_target_size(std::min(width, k_max_target_side), std::min(height, k_max_target_side));
}

}  // namespace media::engine
