#pragma once
// The window's one video player. The application keeps it for its whole life so playback
// survives every rebuild of the page; the watch page shows the same player through a second
// handle on the shared cell. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/base/result.h"
#include "platform/media/engine.h"

namespace reko {

class Player {
public:
    using MediaEngine = media::engine::MediaEngine;
    using PlaybackState = media::engine::PlaybackState;

    static Player with_engine(MediaEngine engine);

    Player(Player&&) = default;
    Player& operator=(Player&&) = default;

    // Drops the current stream with the old engine.
    void set_engine(MediaEngine engine);

    mavo::Status open(std::string_view url);
    void play();
    void pause();
    void toggle_play();
    // A negative position means the start.
    void seek_to_ms(int64_t ms);
    void reveal_controls() { controls_revealed_ = true; }

    // Takes in what the engine did since the last sync; open, seek and play take effect here.
    void sync();

    bool is_playing() const { return playing_; }
    PlaybackState playback_state() const { return engine_.playback_state(); }
    uint64_t position_ms() const { return engine_.position_ms(); }
    std::optional<uint64_t> duration_ms() const { return engine_.duration_ms(); }
    bool controls_revealed() const { return controls_revealed_; }
    bool real_decode() const { return engine_.real_decode(); }

    // One mode value the toolkit reads and sets without knowing who hosts the player; none until
    // it has been set.
    std::optional<uint8_t> option() const { return option_set_ ? std::optional<uint8_t>(option_) : std::nullopt; }
    // Stores a value that differs from the stored one (0 before any) and asks for a redraw; an
    // equal one changes nothing, not even the set mark.
    void set_option(uint8_t option);
    int64_t value() const { return value_; }

    bool needs_redraw() const { return redraw_; }
    void mark_drawn() { redraw_ = false; }

private:
    explicit Player(MediaEngine engine);

    MediaEngine engine_;
    uint8_t option_ = 0;
    bool option_set_ = false;
    int64_t value_ = 0;
    bool playing_ = false;
    bool controls_revealed_ = false;
    bool redraw_ = true;
};

using PlayerCell = std::shared_ptr<Player>;

}  // namespace reko
