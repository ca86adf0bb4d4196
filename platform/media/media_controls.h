#pragma once
// The desktop's media-player controls: the player shows up on the session bus as an MPRIS
// player, so media keys, the panel's sound menu and the lock screen can play and pause it and
// show what is playing.
//
// Nothing here blocks: connecting happens in the background, and incoming calls wait in a short
// list until pump() runs on the UI thread, which also dispatches the bus traffic that arrived.
// Without a session bus (a headless run, a sandbox) the controls stay off and every operation
// does nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace media::controls {

enum class PlaybackStatus : uint8_t { Stopped, Playing, Paused };

struct NowPlaying {
    std::string title;
    std::string artist;
    // Shown only when it is an http or https address.
    std::string art_url;
    std::optional<uint64_t> length_ms;

    bool operator==(const NowPlaying&) const = default;
};

namespace command {
struct Play {
    bool operator==(const Play&) const = default;
};
struct Pause {
    bool operator==(const Pause&) const = default;
};
struct PlayPause {
    bool operator==(const PlayPause&) const = default;
};
struct Stop {
    bool operator==(const Stop&) const = default;
};
// Relative to the current position; negative goes back.
struct SeekBy {
    int64_t offset_us = 0;
    bool operator==(const SeekBy&) const = default;
};
// Only sent for the track that is current.
struct SetPosition {
    int64_t position_us = 0;
    bool operator==(const SetPosition&) const = default;
};
}  // namespace command

using MediaCommand = std::variant<command::Play, command::Pause, command::PlayPause, command::Stop, command::SeekBy,
                                  command::SetPosition>;

// Calls that arrive faster than the UI takes them are dropped beyond this many.
inline constexpr size_t k_max_pending_commands = 32;

class MediaControls {
public:
    // Starts connecting to the session bus and asks for the name
    // "org.mpris.MediaPlayer2.<identifier>.instance<pid>". The identifier must be a bus-name
    // element (letters, digits, "_" and "-", not starting with a digit, at most 64 bytes);
    // anything else leaves the controls off.
    MediaControls(std::string_view identifier, std::string_view display_name);
    ~MediaControls();
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

    // Whether the player is on the bus under its name right now.
    bool is_active() const;
    // False once it is clear there will be no bus connection.
    bool is_available() const;
    const std::string& bus_name() const;

    void set_now_playing(const NowPlaying& now_playing);
    void set_status(PlaybackStatus status, uint64_t position_ms);

    // Dispatches what the bus delivered and hands over the calls received since the last pump,
    // oldest first. Never waits.
    std::vector<MediaCommand> pump();

    struct Bus;

private:
    std::shared_ptr<Bus> bus_;
};

// The session bus address from the environment, or from the per-user runtime directory when the
// bus socket is there; none otherwise. The X11 auto-launch is never used: it would start a bus
// daemon of its own.
std::optional<std::string> session_bus_address();

bool is_bus_name_element(std::string_view text);

}  // namespace media::controls
