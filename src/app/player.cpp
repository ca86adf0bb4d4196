/*
 * Wraps a media engine with two flags of its own: a playing flag that play, pause, open and
 * set_engine set at once and sync later corrects from the engine's state-change events, and a
 * redraw flag raised by each command, option change and polled event until mark_drawn clears it.
 * Because open and set_engine clear the playing flag, toggle_play after either calls play.
 */
#include "app/player.h"

#include <utility>
#include <variant>

namespace reko {

Player::Player(MediaEngine engine) : engine_(std::move(engine)) {}

Player Player::with_engine(MediaEngine engine) { return Player(std::move(engine)); }

void Player::set_engine(MediaEngine engine) {
    engine_ = std::move(engine);
    playing_ = false;
    redraw_ = true;
}

mavo::Status Player::open(std::string_view url) {
    playing_ = false;
    redraw_ = true;
    return engine_.open(url);
}

void Player::play() {
    engine_.play();
    playing_ = true;
    redraw_ = true;
}

void Player::pause() {
    engine_.pause();
    playing_ = false;
    redraw_ = true;
}

void Player::toggle_play() {
    if (playing_)
        pause();
    else
        play();
}

void Player::seek_to_ms(int64_t ms) {
    engine_.seek(ms < 0 ? 0 : uint64_t(ms));
    redraw_ = true;
}

void Player::sync() {
    for (const auto& event : engine_.poll()) {
        redraw_ = true;
        if (const auto* changed = std::get_if<media::engine::event::StateChanged>(&event)) {
            using State = media::engine::PlaybackState;
            // States not named here, Loading for one, leave the flag as the last command set it.
            if (changed->state == State::Paused || changed->state == State::Ended || changed->state == State::Failed ||
                changed->state == State::Idle)
                playing_ = false;
            else if (changed->state == State::Playing)
                playing_ = true;
        }
    }
}

void Player::set_option(uint8_t option) {
    if (option_ == option) return;
    option_ = option;
    option_set_ = true;
    redraw_ = true;
}

}  // namespace reko
