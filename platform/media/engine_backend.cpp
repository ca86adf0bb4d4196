/*
 * Keeps the facts every backend reports and queues an event only when state or duration changes.
 * Buffering is the exception: it queues one on every call.
 */
#include "platform/media/engine_backend.h"

#include <utility>

namespace media::engine::detail {

std::vector<EngineEvent> EngineBackend::take_events() {
    std::vector<EngineEvent> out;
    out.swap(events_);
    return out;
}

void EngineBackend::fail(std::string text) {
    // The stream is released before the state turns Failed, and StateChanged(Failed) comes before
    // the Error event. A backend already Failed queues only the Error.
    release_stream();
    set_state(PlaybackState::Failed);
    emit(event::Error{std::move(text)});
}

void EngineBackend::set_state(PlaybackState state) {
    if (state == state_) return;
    state_ = state;
    emit(event::StateChanged{state});
}

void EngineBackend::set_duration(std::optional<uint64_t> ms) {
    if (ms == duration_ms_) return;
    duration_ms_ = ms;
    if (ms) emit(event::Duration{*ms});
}

void EngineBackend::set_buffering(uint8_t percent) {
    buffering_percent_ = percent;
    emit(event::Buffering{percent});
}

void EngineBackend::reset_stream_facts() {
    duration_ms_.reset();
    buffering_percent_ = 0;
}

}  // namespace media::engine::detail
