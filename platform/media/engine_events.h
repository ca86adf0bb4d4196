#pragma once
// What the engine reports between two polls.

#include <cstdint>
#include <string>
#include <variant>

namespace media::engine {

enum class PlaybackState {
    Idle,     // nothing opened
    Loading,  // opened, no picture or duration yet
    Paused,
    Playing,  // also while waiting for data after a play request
    Ended,
    Failed,
};

namespace event {

struct Buffering {
    uint8_t percent = 0;
};
struct Duration {
    uint64_t ms = 0;
};
struct EndOfStream {};
struct Error {
    std::string text;
};
struct StateChanged {
    PlaybackState state = PlaybackState::Idle;
};

}  // namespace event

using EngineEvent =
    std::variant<event::Buffering, event::Duration, event::EndOfStream, event::Error, event::StateChanged>;

}  // namespace media::engine
