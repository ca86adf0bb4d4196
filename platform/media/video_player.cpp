/*
 * A video player widget that wraps a media engine: it turns the engine's newest decoded frame into
 * a scene image, draws the letterboxed or 1:1 picture with a centre sign (error, spinner or big
 * play button), and draws an overlay of shade, timeline with sponsor marks, play button, time
 * label and a settings menu. Each frame the host calls sync, which drains engine events, settles a
 * pending seek, picks up a new picture and decides whether to redraw through dirty_ or
 * picture_changed_. The host then uses collect_damage, draw and next_wake_deadline. draw records
 * the overlay it painted in drawn_face_, and overlay_moved compares the live overlay against that
 * record. Pointer, keyboard, accessibility and desktop media commands all end up in play, pause,
 * toggle and the seek calls, so every input path obeys the same awaiting, idle and failed guards.
 */
#include "platform/media/video_player.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/base/text.h"
#include "platform/ui/draw/icon.h"
#include "platform/ui/draw/path.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/format.h"
#include "platform/ui/widget/layout_helpers.h"

namespace mavo_ui::widget::video_player {

namespace {

namespace event = media::engine::event;
using media::controls::PlaybackStatus;

// Overlay geometry, in logical pixels from the player's edges.
constexpr double k_side_inset = 16;
// Distance of the timeline's centre line from the player's bottom edge; menu_rect also stacks the
// settings menu above this line.
constexpr double k_timeline_above_bottom = 44;
constexpr double k_track_height = 4;
constexpr double k_track_height_hovered = 6;
constexpr double k_timeline_reach = 10;  // pointer distance that still hits the timeline
constexpr double k_knob_radius = 7;
constexpr double k_button_side = 36;
constexpr double k_button_row_above_bottom = 22;
constexpr double k_control_icon = 24;
// Height of the dark gradient behind the controls; draw_controls caps it at the player's top edge
// when the player is shorter.
constexpr double k_shade_height = 132;
constexpr double k_big_button_radius = 34;
constexpr double k_spinner_radius = 20;

// The menu's height is not fixed: menu_rect derives it from the padding, one header per entry and
// one row per option.
constexpr double k_menu_width = 232;
constexpr double k_menu_padding = 8;
constexpr double k_menu_header_height = 32;
constexpr double k_menu_option_height = 36;
constexpr double k_menu_gap_above_timeline = 18;

constexpr float k_time_text_size = 13;
constexpr float k_menu_text_size = 14;
constexpr float k_menu_header_size = 12;
// Cap on how much of an engine error's text is kept for display and for the accessibility name.
constexpr size_t k_max_error_bytes = 400;
// Longer than the gap between two pictures of any video worth watching: while pictures come
// closer than this, the timeline moves with them.
constexpr std::chrono::milliseconds k_picture_gap{100};

using mavo_ui::icon::Glyph;
constexpr Glyph k_glyph_play = Glyph::Play;
constexpr Glyph k_glyph_pause = Glyph::Pause;
constexpr Glyph k_glyph_settings = Glyph::Settings;
constexpr Glyph k_glyph_check = Glyph::Check;
constexpr Glyph k_glyph_notice = Glyph::Notice;

const Color k_white = Color::white();
const Color k_soft_white = Color::white().with_alpha(0.72f);
const Color k_track = Color::white().with_alpha(0.28f);
const Color k_menu_ground = Color::rgba8(18, 18, 20, 240);
const Color k_menu_edge = Color::white().with_alpha(0.08f);
const Color k_menu_highlight = Color::white().with_alpha(0.10f);

std::string readable_error(std::string_view text) {
    // Cuts the text to k_max_error_bytes before make_valid_utf8 runs, then turns every byte below
    // 0x20 (newlines, tabs and other control characters) into a space, so the message lays out as
    // one run of plain text.
    std::string clean = mavo::text::make_valid_utf8(text.substr(0, k_max_error_bytes));
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return clean;
}

std::string time_label(uint64_t position_ms, std::optional<uint64_t> duration_ms) {
    // Whole seconds only. Position 65432 ms with duration 600000 gives timecode(65) + " / " +
    // timecode(600); a missing or zero duration leaves the position alone.
    std::string label = mavo_ui::format::timecode(position_ms / 1000);
    if (duration_ms && *duration_ms > 0) label += " / " + mavo_ui::format::timecode(*duration_ms / 1000);
    return label;
}

Point centre_of(const Rect& r) { return r.center(); }

void paint_icon_centred(Scene& scene, const Affine& transform, Glyph glyph, const Rect& box, double size, Color color,
                        double stroke = 1.8) {
    const Point c = centre_of(box);
    // icon::paint takes a top-left corner, so half the icon size is taken off the box centre in
    // each direction.
    mavo_ui::icon::paint(scene, transform, glyph, {c.x - size / 2, c.y - size / 2}, size, color, stroke);
}

}  // namespace

VideoPlayer::VideoPlayer(MediaEngine engine, PlayerSettings settings)
    : engine_(std::move(engine)), settings_(settings) {}

VideoPlayer::VideoPlayer(VideoPlayer&&) noexcept = default;
VideoPlayer& VideoPlayer::operator=(VideoPlayer&&) noexcept = default;
VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::set_engine(MediaEngine engine) {
    // The news callback is rewired to the new engine, the old stream's error, picture and seek are
    // dropped, and a size already known from layout is passed on so the new engine decodes at the
    // shown size.
    engine_ = std::move(engine);
    wake_on_engine_news();
    forget_stream();
    if (target_width_ && target_height_) engine_.set_target_size(target_width_, target_height_);
}

// ---- playback ----

void VideoPlayer::forget_stream() {
    // Clears what belonged to the previous stream. awaiting_stream_, menu_open_ and the
    // media-controls metadata are left as they were; each caller decides about those.
    error_.reset();
    seek_target_ms_.reset();
    picture_.reset();
    picture_sequence_ = 0;
    dragging_ = false;
    dirty_ = true;
}

mavo::Status VideoPlayer::open(std::string_view url) {
    // awaiting_stream_ is cleared first: while it is set, refresh_picture refuses any picture and
    // take_engine_events discards events.
    awaiting_stream_ = false;
    forget_stream();
    auto opened = engine_.open(url);
    // A failed open keeps its cleaned text in error_, which draw_centre shows in place of the
    // picture. The engine's status is still returned to the caller.
    if (!opened) error_ = readable_error(opened.error());
    refresh_picture();
    return opened;
}

void VideoPlayer::await_stream() {
    // Puts the player in a holding state. The engine is prepared and paused, play() is ignored,
    // events are drained and discarded, and waiting_for_picture reports true so the spinner turns.
    // Only open() ends the state.
    engine_.prepare();
    engine_.pause();
    forget_stream();
    menu_open_ = false;
    awaiting_stream_ = true;
}

void VideoPlayer::play() {
    // Ignored while awaiting a stream; pause() has no such guard.
    if (awaiting_stream_) return;
    engine_.play();
    dirty_ = true;
}

void VideoPlayer::pause() {
    engine_.pause();
    dirty_ = true;
}

void VideoPlayer::toggle() {
    // Loading with play requested counts as playing, so a second press while buffering pauses
    // instead of asking to play again.
    if (is_playing() || loading_to_play())
        pause();
    else
        play();
}

void VideoPlayer::seek_to_ms(uint64_t ms) {
    const PlaybackState state = engine_.playback_state();
    // No seek while awaiting, Idle or Failed, since no stream could move to the target.
    if (awaiting_stream_ || state == PlaybackState::Idle || state == PlaybackState::Failed) return;
    // A target past the end is clamped: seeking to 700000 with a 600000 ms duration seeks to
    // 600000. Without a known duration the value is passed on unclamped.
    if (auto duration = engine_.duration_ms()) ms = std::min(ms, *duration);
    engine_.seek(ms);
    // Until the next sync the position is the target, even where the engine is already past it.
    seek_target_ms_ = ms;
    refresh_picture();
    dirty_ = true;
}

void VideoPlayer::seek_by(int64_t delta_ms) {
    // Starts from position_ms(), which is the pending seek target when there is one, so repeated
    // arrow presses add up before the engine catches up. Signed arithmetic stops at zero: at 3000
    // ms, a delta of -5000 seeks to 0.
    const int64_t here = int64_t(position_ms());
    seek_to_ms(uint64_t(std::max<int64_t>(0, here + delta_ms)));
}

void VideoPlayer::reveal_controls() {
    // Each call pushes the hide deadline out again. A redraw is asked for only when the controls
    // were hidden, and controls_shown_ takes the real visibility, which can still be false (for
    // example with an error showing).
    controls_until_ = now() + settings_.controls_linger;
    if (!controls_shown_) dirty_ = true;
    controls_shown_ = controls_visible();
}

uint64_t VideoPlayer::position_ms() const {
    // While a seek is pending the timeline and label show the target rather than the engine's
    // lagging position.
    if (seek_target_ms_) return *seek_target_ms_;
    return engine_.position_ms();
}

std::optional<uint64_t> VideoPlayer::duration_ms() const { return engine_.duration_ms(); }

PlaybackState VideoPlayer::playback_state() const { return engine_.playback_state(); }

bool VideoPlayer::is_playing() const { return engine_.playback_state() == PlaybackState::Playing; }

bool VideoPlayer::loading_to_play() const {
    // Loading alone does not count; the engine must also have been asked to play.
    return engine_.playback_state() == PlaybackState::Loading && engine_.play_requested();
}

// The requested position stands until the engine has caught up with it, or until the stream has
// stopped in a way that no longer moves towards it.
void VideoPlayer::settle_seek() {
    // Example: a target of 30000 survives an engine at 29800 while Loading and is dropped at
    // 30010. It is also dropped when the state is none of Loading, Playing or Paused, or when the
    // engine sits at the end of a known duration short of the target.
    if (!seek_target_ms_) return;
    const PlaybackState state = engine_.playback_state();
    const bool moving =
        state == PlaybackState::Loading || state == PlaybackState::Playing || state == PlaybackState::Paused;
    const uint64_t engine_at = engine_.position_ms();
    const auto duration = engine_.duration_ms();
    if (!moving || engine_at >= *seek_target_ms_ || (duration && engine_at >= *duration)) seek_target_ms_.reset();
}

void VideoPlayer::take_engine_events() {
    // Polls before the awaiting check so the queue is emptied; events from the stream being
    // abandoned are thrown away rather than shown later.
    auto events = engine_.poll();
    if (awaiting_stream_) return;
    for (auto& happened : events) {
        if (auto* failure = std::get_if<event::Error>(&happened)) {
            // An error replaces the picture and cancels any pending seek, so the centre shows the
            // message and the timeline falls back to the engine's position.
            error_ = readable_error(failure->text);
            seek_target_ms_.reset();
            picture_.reset();
        } else if (std::holds_alternative<event::EndOfStream>(happened)) {
            reveal_controls();
        }
        // Any event at all forces a full redraw.
        dirty_ = true;
    }
}

// Wraps the engine's newest picture for the scene. The image shares the decoder's buffer, so
// nothing is copied however large the picture is.
void VideoPlayer::refresh_picture() {
    // No picture is kept while an error shows or a stream is awaited; callers of this path already
    // mark the player dirty.
    if (error_ || awaiting_stream_) {
        picture_.reset();
        return;
    }
    auto frame = engine_.latest_frame();
    if (!frame || !frame->pixels) {
        if (picture_) {
            picture_.reset();
            dirty_ = true;
        }
        return;
    }
    // The same frame sequence as last time means nothing new, so syncing many times per decoded
    // frame costs nothing.
    if (picture_ && frame->sequence == picture_sequence_) return;
    // Measured before picture_ is replaced: only a same-size picture qualifies for the cheaper
    // picture-only damage.
    const bool same_size = picture_ && picture_->width() == frame->width && picture_->height() == frame->height;
    // The image holds this owner, so the engine's buffer stays alive for as long as the image
    // does.
    std::shared_ptr<const void> owner = frame->pixels;
    auto image = Image::wrap(frame->width, frame->height, frame->stride, PixelFormat::Bgrx8, frame->pixels.get(),
                             frame->size_bytes(), std::move(owner));
    // If wrapping fails there is no picture, and the spinner logic treats playback as still
    // waiting.
    if (!image) {
        picture_.reset();
        return;
    }
    picture_ = std::move(*image);
    picture_sequence_ = frame->sequence;
    picture_at_ = now();
    picture_ready_at_ = frame->ready_at;
    ++pictures_shown_;
    // A same-size replacement only sets picture_changed_, letting collect_damage report just the
    // picture's pixels. A size change moves the letterbox and needs a full redraw.
    if (same_size)
        picture_changed_ = true;
    else
        dirty_ = true;
}

// ---- timeline and settings menu ----

void VideoPlayer::set_sponsor_marks(std::vector<SponsorMark> marks) {
    // An equal list changes nothing and costs no redraw.
    if (marks == marks_) return;
    marks_ = std::move(marks);
    dirty_ = true;
}

std::optional<std::pair<double, double>> VideoPlayer::clamp_mark(const SponsorMark& mark) {
    // NaN or infinite ends reject the mark. Both ends are then clamped to the track's 0..1 span,
    // and an empty or reversed span is rejected: (0.9, 1.4) becomes (0.9, 1.0), while (1.2, 1.5)
    // collapses to (1, 1) and is dropped.
    if (!std::isfinite(mark.start) || !std::isfinite(mark.end)) return std::nullopt;
    const double start = std::clamp(double(mark.start), 0.0, 1.0);
    const double end = std::clamp(double(mark.end), 0.0, 1.0);
    if (!(end > start)) return std::nullopt;
    return std::pair{start, end};
}

void VideoPlayer::set_setting(PlayerSetting setting) {
    // Keeps selected in range: with 3 options a selected of 5 becomes 2; with no options it is 0.
    if (setting.options.empty())
        setting.selected = 0;
    else
        setting.selected = std::min(setting.selected, setting.options.size() - 1);
    // Settings are identified by key. An equal setting is ignored; a changed one replaces the old
    // entry in place.
    auto same_key = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const PlayerSetting& entry) { return entry.key == setting.key; });
    if (same_key != entries_.end()) {
        if (*same_key == setting) return;
        *same_key = std::move(setting);
    } else {
        entries_.push_back(std::move(setting));
    }
    // The stable sort keeps insertion order among entries with equal order, so the menu layout
    // does not shuffle when settings are updated.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const PlayerSetting& a, const PlayerSetting& b) { return a.order < b.order; });
    dirty_ = true;
}

// Returns the queued choices and leaves the queue empty, so each choice is reported once.
std::vector<SettingEvent> VideoPlayer::take_setting_events() { return std::exchange(setting_events_, {}); }

void VideoPlayer::choose(size_t entry, size_t option) {
    // Out-of-range indices are ignored; a hit computed before the entries changed cannot select a
    // missing option.
    if (entry >= entries_.size() || option >= entries_[entry].options.size()) return;
    entries_[entry].selected = option;
    // The choice is queued for take_setting_events. choose itself does not apply it anywhere else.
    setting_events_.push_back({entries_[entry].key, option});
    menu_open_ = false;
    dirty_ = true;
}

// ---- desktop controls ----

void VideoPlayer::enable_mpris(std::string_view identifier, std::string_view display_name) {
    // Only the first call creates the controls. Metadata set before this call is handed over at
    // once.
    if (controls_) return;
    controls_ = std::make_unique<media::controls::MediaControls>(identifier, display_name);
    if (has_now_playing_) controls_->set_now_playing(now_playing_);
}

void VideoPlayer::set_now_playing(std::string title, std::string artist, std::string art_url) {
    now_playing_.title = std::move(title);
    now_playing_.artist = std::move(artist);
    now_playing_.art_url = std::move(art_url);
    // The length is captured now; pump_media_controls re-sends the metadata when the engine learns
    // a different duration later.
    now_playing_.length_ms = engine_.duration_ms();
    has_now_playing_ = true;
    if (controls_) controls_->set_now_playing(now_playing_);
}

void VideoPlayer::pump_media_controls() {
    // Does nothing until enable_mpris; commands are only collected and applied when this is
    // called.
    if (!controls_) return;
    if (has_now_playing_ && now_playing_.length_ms != engine_.duration_ms()) {
        now_playing_.length_ms = engine_.duration_ms();
        controls_->set_now_playing(now_playing_);
    }
    const PlaybackState state = engine_.playback_state();
    // Loading is reported as Paused, and every other non-playing state (Idle, Ended, Failed and
    // the like) as Stopped.
    const PlaybackStatus status = state == PlaybackState::Playing ? PlaybackStatus::Playing
                                  : state == PlaybackState::Paused || state == PlaybackState::Loading
                                      ? PlaybackStatus::Paused
                                      : PlaybackStatus::Stopped;
    // The reported position includes any pending seek target, matching the on-screen timeline.
    controls_->set_status(status, position_ms());
    for (const auto& command : controls_->pump()) apply_media_command(command);
}

void VideoPlayer::apply_media_command(const media::controls::MediaCommand& command) {
    namespace cmd = media::controls::command;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            // Microsecond offsets become milliseconds by integer division, truncating toward zero.
            // Stop only pauses, and a negative SetPosition seeks to 0.
            if constexpr (std::is_same_v<C, cmd::Play>)
                play();
            else if constexpr (std::is_same_v<C, cmd::Pause> || std::is_same_v<C, cmd::Stop>)
                pause();
            else if constexpr (std::is_same_v<C, cmd::PlayPause>)
                toggle();
            else if constexpr (std::is_same_v<C, cmd::SeekBy>)
                seek_by(c.offset_us / 1000);
            else if constexpr (std::is_same_v<C, cmd::SetPosition>)
                seek_to_ms(uint64_t(std::max<int64_t>(0, c.position_us / 1000)));
        },
        command);
}

// ---- mode value ----

void VideoPlayer::set_player_option(uint8_t option) {
    // mode_set_ tells an explicitly set value from the default. Here it is only read in
    // controls_visible, to pin the controls.
    if (option == mode_) return;
    mode_ = option;
    mode_set_ = true;
    dirty_ = true;
}

// ---- overlay ----

VideoPlayer::Clock::time_point VideoPlayer::now() const {
    // sync stores the host's frame time, so every check within one frame sees the same instant.
    // Before any frame time arrives, the live clock is used.
    return frame_time_ == Clock::time_point{} ? Clock::now() : frame_time_;
}

bool VideoPlayer::controls_visible() const {
    // Checked in order: error, awaiting, empty bounds, then Idle or Failed all hide the controls.
    // After that, anything but active playback, an open menu or a drag keeps them shown. Pinned
    // mode keeps them too; otherwise they stay until the linger deadline.
    if (error_ || awaiting_stream_ || bounds_.is_empty()) return false;
    const PlaybackState state = engine_.playback_state();
    if (state == PlaybackState::Idle || state == PlaybackState::Failed) return false;
    if (state != PlaybackState::Playing || menu_open_ || dragging_) return true;
    if (mode_set_ && mode_ == k_mode_pinned_controls) return true;
    return now() < controls_until_;
}

Rect VideoPlayer::timeline_rect() const {
    const double y = bounds_.y1 - k_timeline_above_bottom;
    // The track thickens while hovered or dragged, and hit_test and the knob use the same rect.
    const double h = over_timeline_ || dragging_ ? k_track_height_hovered : k_track_height;
    // Right end never left of the left end: a 20 px wide player gets a zero-width track, which the
    // drawing and fraction code treat as absent.
    return {bounds_.x0 + k_side_inset, y - h / 2, std::max(bounds_.x0 + k_side_inset, bounds_.x1 - k_side_inset),
            y + h / 2};
}

Rect VideoPlayer::play_button_rect() const {
    const double cy = bounds_.y1 - k_button_row_above_bottom;
    // The button box starts 6 px left of the side inset, and the settings button mirrors this on
    // the right.
    const double x = bounds_.x0 + k_side_inset - 6;
    return {x, cy - k_button_side / 2, x + k_button_side, cy + k_button_side / 2};
}

Rect VideoPlayer::settings_button_rect() const {
    const double cy = bounds_.y1 - k_button_row_above_bottom;
    const double x1 = bounds_.x1 - k_side_inset + 6;
    return {x1 - k_button_side, cy - k_button_side / 2, x1, cy + k_button_side / 2};
}

Rect VideoPlayer::menu_rect() const {
    // Height is the padding twice plus, per entry, a header and one row per option. Two entries
    // with 3 and 2 options give 16 + 64 + 180 = 260. The bottom sits 62 px above the player's
    // bottom, right edge level with the settings button.
    double height = 2 * k_menu_padding;
    for (const auto& entry : entries_)
        height += k_menu_header_height + k_menu_option_height * double(entry.options.size());
    const double x1 = bounds_.x1 - k_side_inset + 6;
    const double y1 = bounds_.y1 - k_timeline_above_bottom - k_menu_gap_above_timeline;
    return {x1 - k_menu_width, y1 - height, x1, y1};
}

double VideoPlayer::timeline_fraction(double x) const {
    const Rect track = timeline_rect();
    // A zero-width track yields 0. Otherwise the fraction is clamped: track x0 100, width 400, x
    // 300 gives 0.5 and x 50 gives 0.
    if (track.width() <= 0) return 0;
    return std::clamp((x - track.x0) / track.width(), 0.0, 1.0);
}

VideoPlayer::Hit VideoPlayer::hit_test(Point p) const {
    // A point outside the player gets the default Hit, whose target the callers treat as None.
    if (!bounds_.contains(p)) return {};
    // The open menu is tested before the controls, so a click on it never reaches the timeline or
    // buttons drawn underneath.
    if (menu_open_) {
        const Rect menu = menu_rect();
        if (menu.contains(p)) {
            double y = menu.y0 + k_menu_padding;
            for (size_t e = 0; e < entries_.size(); ++e) {
                // Rows are walked with the same arithmetic as draw_menu: the first entry's first
                // option spans menu.y0 + 40 to + 76.
                y += k_menu_header_height;
                for (size_t o = 0; o < entries_[e].options.size(); ++o, y += k_menu_option_height)
                    if (p.y >= y && p.y < y + k_menu_option_height) return {Target::MenuOption, e, o};
            }
            // The menu's own headings and padding do nothing.
            return {Target::None};
        }
    }
    if (controls_visible()) {
        // The settings button exists only when there are settings entries.
        if (!entries_.empty() && settings_button_rect().contains(p)) return {Target::Settings};
        if (play_button_rect().contains(p)) return {Target::PlayPause};
        const Rect track = timeline_rect();
        const double cy = track.center().y;
        // Only with a known positive duration. The target is widened by the knob radius on both
        // ends and by k_timeline_reach above and below the centre line.
        if (duration_ms().value_or(0) > 0 && p.x >= track.x0 - k_knob_radius && p.x < track.x1 + k_knob_radius &&
            std::abs(p.y - cy) <= k_timeline_reach)
            return {Target::Timeline};
    }
    return {Target::Surface};
}

void VideoPlayer::activate(const Hit& hit) {
    // Timeline does nothing here because on_button handles dragging on press. A click on the bare
    // surface closes an open menu instead of toggling playback.
    switch (hit.target) {
        case Target::PlayPause:
            toggle();
            break;
        case Target::Surface:
            if (menu_open_)
                menu_open_ = false;
            else
                toggle();
            break;
        case Target::Settings:
            menu_open_ = !menu_open_;
            break;
        case Target::MenuOption:
            choose(hit.entry, hit.option);
            break;
        case Target::Timeline:
        case Target::None:
            break;
    }
    // Every activation shows the controls again and restarts their hide timer.
    reveal_controls();
    dirty_ = true;
}

// ---- widget ----

// The window that syncs the player is the one to wake.
void VideoPlayer::connect_wake(const wake::WakeHandle& wake) {
    // The engine callback is reinstalled only when the handle actually changes.
    if (wake_ == wake) return;
    wake_ = wake;
    wake_on_engine_news();
}

void VideoPlayer::wake_on_engine_news() {
    // The callback captures a copy of the handle rather than the player, so it does not depend on
    // where the player object lives.
    if (wake_) engine_.on_news([wake = *wake_] { wake.wake(); });
}

std::optional<VideoPlayer::Clock::time_point> VideoPlayer::picture_ready_at() const {
    // No time is reported without a current picture.
    if (!picture_) return std::nullopt;
    return picture_ready_at_;
}

void VideoPlayer::sync(mavo::doc::Document&, const SyncCtx& ctx) {
    // Events come first so an error drops the picture before refresh_picture runs, and the seek is
    // settled before the picture and visibility are judged.
    if (ctx.wake) connect_wake(*ctx.wake);
    if (ctx.frame_time != Clock::time_point{}) frame_time_ = ctx.frame_time;
    take_engine_events();
    settle_seek();
    refresh_picture();
    const bool visible = controls_visible();
    if (visible != controls_shown_) {
        controls_shown_ = visible;
        dirty_ = true;
    }
    // While waiting, every sync redraws, which drives the spinner's animation.
    if (waiting_for_picture())
        dirty_ = true;  // the spinner turns
    else if (overlay_moved())
        dirty_ = true;
}

bool VideoPlayer::waiting_for_picture() const {
    // An error stops the spinner; awaiting always spins. Loading spins, and so does playing before
    // any picture has arrived.
    if (error_) return false;
    if (awaiting_stream_) return true;
    const PlaybackState state = engine_.playback_state();
    return state == PlaybackState::Loading || (state == PlaybackState::Playing && !picture_);
}

// The time label and the playhead are redrawn when they visibly differ from what was drawn. While
// pictures keep coming they move with the next picture, so a playing video costs one redraw per
// picture; a stream that shows none (or has stalled) still moves its timeline on its own.
bool VideoPlayer::overlay_moved() const {
    // Example: with the playhead drawn at 300.2, a new playhead at 300.6 is no change, but one at
    // 300.7 forces a redraw. The label counts only when its text differs.
    if (!controls_shown_) return false;
    if (is_playing() && picture_ && now() - picture_at_ < k_picture_gap) return false;
    const OverlayFace face = overlay_face();
    return face.time_label != drawn_face_.time_label || std::abs(face.playhead_x - drawn_face_.playhead_x) >= 0.5;
}

double VideoPlayer::played_fraction() const {
    // During a drag the timeline follows the pointer, not the stream.
    if (dragging_) return scrub_fraction_;
    const auto duration = duration_ms().value_or(0);
    if (duration == 0) return 0;
    // Position 90000 of 360000 gives 0.25. An unknown or zero duration gives 0.
    return std::clamp(double(position_ms()) / double(duration), 0.0, 1.0);
}

VideoPlayer::OverlayFace VideoPlayer::overlay_face() const {
    // While dragging, the label shows the scrub time: 0.5 of 600000 shows 300000 ms.
    const uint64_t shown_ms = dragging_ ? uint64_t(scrub_fraction_ * double(duration_ms().value_or(0))) : position_ms();
    const Rect track = timeline_rect();
    return {time_label(shown_ms, duration_ms()), track.x0 + played_fraction() * track.width()};
}

NodeId VideoPlayer::build_layout(LayoutTree& tree, const Theme&, NodeRegistry& registry) {
    layout::Style style;
    // The player fills its parent in both directions.
    style.size = {layout::Dimension::percent(1.0f), layout::Dimension::percent(1.0f)};
    const NodeId node = tree.new_leaf(style);
    registry.register_node(node, *this);
    return node;
}

void VideoPlayer::apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) {
    // The result of store_rect is ORed into dirty_, and laid_out_ records that layout has run.
    dirty_ |= store_rect(bounds_, rect_of(node_layout_or_zero(tree, node), origin_x, origin_y));
    laid_out_ = true;
    // Decoding scales to the size the picture is shown at, so the scene draws it 1:1.
    const uint32_t width = uint32_t(std::max(0.0, std::round(bounds_.width())));
    const uint32_t height = uint32_t(std::max(0.0, std::round(bounds_.height())));
    if (width != target_width_ || height != target_height_) {
        target_width_ = width;
        target_height_ = height;
        engine_.set_target_size(width, height);
        // Picks up any frame the engine already has at the new size.
        refresh_picture();
    }
}

// The player's frame on whole pixels, so a picture shown 1:1 fills it edge to edge.
Rect VideoPlayer::frame_rect() const {
    // Rounding can land on either side of the fractional bounds, which is why collect_damage
    // unites both rects.
    return {std::round(bounds_.x0), std::round(bounds_.y0), std::round(bounds_.x1), std::round(bounds_.y1)};
}

void VideoPlayer::collect_damage(std::vector<Rect>& damage) const {
    // Nothing to repaint when neither a full redraw nor a new picture is pending.
    if (!dirty_ && !picture_changed_) return;
    const Rect frame = frame_rect();
    if (!dirty_ && !error_ && shown_one_to_one(frame)) {
        // Exactly the picture's pixels once the window has grown the rectangle by its margin: the
        // picture then covers all that is repainted, and nothing under it is drawn.
        damage.push_back(one_to_one_place(frame).intersect(frame).inset(k_damage_margin));
        return;
    }
    // Full redraw: the union of the exact and rounded rects covers every pixel the player might
    // paint.
    damage.push_back(bounds_.united(frame));
}

void VideoPlayer::draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme, const PaintCtx&) {
    // An empty player draws nothing, not even black.
    if (bounds_.is_empty()) return;
    // Square corners: the picture sits flush under the window's top bar.
    const Rect area = frame_rect();
    const RoundedRect frame{area, 0};
    scene.push_clip(transform, frame);
    // The error path always fills black and skips the picture, even when a picture is kept.
    if (!error_ && shown_one_to_one(area)) {
        draw_picture_one_to_one(scene, transform, area);
    } else {
        scene.fill(transform, frame, Color::black());
        if (!error_) draw_picture(scene, transform, area);
    }
    draw_centre(scene, transform, text, theme);
    // drawn_face_ is reset on every draw, so hidden controls never leave a stale face for
    // overlay_moved to compare against.
    drawn_face_ = {};
    if (controls_visible()) {
        drawn_face_ = overlay_face();
        draw_controls(scene, transform, text, theme);
    }
    scene.pop_clip();
}

// Decoding scales to the player's size rounded to whole pixels: a picture that close to its area is
// shown 1:1.
bool VideoPlayer::shown_one_to_one(const Rect& area) const {
    // Within one pixel in each direction: an 853 px area with an 853 px picture is drawn 1:1; with
    // a 640 px picture it takes the scaled path.
    return picture_ && picture_->width() > 0 && picture_->height() > 0 &&
           std::abs(area.width() - double(picture_->width())) < 1 &&
           std::abs(area.height() - double(picture_->height())) < 1;
}

// Unscaled and on whole pixels, drawing the picture is a plain copy of its rows (a scale a hair off
// 1 or a fractional offset would sample every pixel instead); black fills only the sliver of the
// area the picture leaves.
Rect VideoPlayer::one_to_one_place(const Rect& area) const {
    // Centred and snapped to whole pixels. Area x0 10, width 853, picture 852 gives x =
    // round(10.5) = 11, so the picture spans 11..863 and a 1 px sliver at 10..11 is filled black.
    const double w = double(picture_->width());
    const double h = double(picture_->height());
    const double x = std::round(area.x0 + (area.width() - w) / 2);
    const double y = std::round(area.y0 + (area.height() - h) / 2);
    return {x, y, x + w, y + h};
}

void VideoPlayer::draw_picture_one_to_one(Scene& scene, const Affine& transform, const Rect& area) const {
    const Rect shown = one_to_one_place(area);
    // Top and bottom strips run the full width, and the left and right strips only the picture's
    // height, so no pixel is filled twice. Zero-size strips are skipped.
    const Rect strips[] = {{area.x0, area.y0, area.x1, shown.y0},
                           {area.x0, shown.y1, area.x1, area.y1},
                           {area.x0, shown.y0, shown.x0, shown.y1},
                           {shown.x1, shown.y0, area.x1, shown.y1}};
    for (const Rect& strip : strips)
        if (strip.width() > 0 && strip.height() > 0) scene.fill_rect(transform, strip, Color::black());
    // Fast quality is enough because the image is neither scaled nor shifted by a fraction.
    scene.draw_image(transform.pre_translate(shown.x0, shown.y0), *picture_, ImageQuality::Fast);
}

void VideoPlayer::draw_picture(Scene& scene, const Affine& transform, const Rect& area) const {
    if (!picture_) return;
    const double w = picture_->width();
    const double h = picture_->height();
    if (w <= 0 || h <= 0) return;
    // Fits the whole picture and centres it: a 1280x720 picture in 800x600 gets scale min(0.625,
    // 0.833) = 0.625, becomes 800x450, and sits 75 px down.
    const double scale = std::min(area.width() / w, area.height() / h);
    const double x = area.x0 + (area.width() - w * scale) / 2;
    const double y = area.y0 + (area.height() - h * scale) / 2;
    scene.draw_image(transform.pre_translate(x, y).pre_scale(scale), *picture_, ImageQuality::Good);
}

void VideoPlayer::draw_centre(Scene& scene, const Affine& transform, TextRenderer& text, const Theme&) const {
    const Point c = bounds_.center();
    if (error_) {
        // Text wraps at the player's width minus 48, kept between 80 and 480: a 300 px player
        // wraps at 252, a 100 px player at 80.
        const double wrap = std::max(80.0, std::min(bounds_.width() - 48, 480.0));
        mavo_ui::icon::paint(scene, transform, k_glyph_notice, {c.x - 18, c.y - 58}, 36, k_soft_white, 1.6);
        TextStyle heading{16, FontWeight::Semibold, k_white};
        heading.align = TextAlign::Center;
        text.draw_style(scene, transform.pre_translate(c.x - wrap / 2, c.y - 10), "This video can't be played", heading,
                        wrap);
        TextStyle body{13, FontWeight::Regular, k_soft_white};
        body.align = TextAlign::Center;
        body.max_lines = 4;
        text.draw_style(scene, transform.pre_translate(c.x - wrap / 2, c.y + 16), *error_, body, wrap);
        return;
    }
    if (waiting_for_picture()) {
        // One turn per second, taken from now(), so the arc's start angle is the same for every
        // draw within one frame. The bright arc covers 1.4π of the faint full ring.
        const double turn = double((now().time_since_epoch() / std::chrono::milliseconds(1)) % 1000) / 1000.0;
        const double start = turn * 2 * std::numbers::pi;
        scene.stroke(transform, Circle{c, k_spinner_radius}, Stroke{3}, Color::white().with_alpha(0.18f));
        Path arc;
        arc.arc(c, k_spinner_radius, start, start + 1.4 * std::numbers::pi);
        Stroke line{3};
        line.cap = LineCap::Round;
        scene.stroke(transform, arc, line, k_white);
        return;
    }
    const PlaybackState state = engine_.playback_state();
    // The big play button shows only when paused or ended with a picture on screen, controls shown
    // and the menu closed.
    const bool resting = state == PlaybackState::Paused || state == PlaybackState::Ended;
    if (resting && picture_ && controls_visible() && !menu_open_) {
        scene.fill(transform, Circle{c, k_big_button_radius}, Color::black().with_alpha(0.55f));
        scene.stroke(transform, Circle{c, k_big_button_radius}, Stroke{1}, Color::white().with_alpha(0.25f));
        // The play triangle's ink sits left of its box; nudge it to look centred.
        mavo_ui::icon::paint(scene, transform, k_glyph_play, {c.x - 15, c.y - 17}, 34, k_white, 1.8);
    }
}

void VideoPlayer::draw_controls(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme) const {
    // The shade never starts above the player's top edge.
    const Rect shade{bounds_.x0, std::max(bounds_.y0, bounds_.y1 - k_shade_height), bounds_.x1, bounds_.y1};
    scene.fill_rect(transform, shade,
                    gradient_with_stops({0, shade.y0}, {0, shade.y1}, Color::black().with_alpha(0.0f),
                                        Color::black().with_alpha(0.78f)));

    draw_timeline(scene, transform, theme);

    const Rect play = play_button_rect();
    paint_icon_centred(scene, transform, is_playing() || loading_to_play() ? k_glyph_pause : k_glyph_play, play,
                       k_control_icon, k_white);

    TextStyle time{k_time_text_size, FontWeight::Medium, k_white};
    // The label is laid out from drawn_face_, which draw set just before, so the text on screen is
    // exactly what overlay_moved later compares.
    auto label = text.layout(drawn_face_.time_label, time);
    const double ty = play.center().y - label->metrics().height / 2;
    scene.draw_text(transform.pre_translate(play.x1 + 8, ty), label, k_white);

    if (!entries_.empty()) {
        const Rect gear = settings_button_rect();
        if (menu_open_) scene.fill(transform, RoundedRect{gear, k_button_side / 2}, Color::white().with_alpha(0.16f));
        paint_icon_centred(scene, transform, k_glyph_settings, gear, 22, k_white);
        if (menu_open_) draw_menu(scene, transform, text, theme);
    }
}

void VideoPlayer::draw_timeline(Scene& scene, const Affine& transform, const Theme& theme) const {
    const Rect track = timeline_rect();
    // A zero-width track draws nothing at all, marks and knob included.
    if (track.width() <= 0) return;
    const double radius = track.height() / 2;
    scene.fill(transform, RoundedRect{track, radius}, k_track);

    const auto duration = duration_ms().value_or(0);
    const double played = played_fraction();
    const double played_x = track.x0 + played * track.width();
    // Drawn in this order: track, played part, sponsor marks over both, then the knob on top.
    if (played > 0)
        scene.fill(transform, RoundedRect{{track.x0, track.y0, played_x, track.y1}, radius}, theme.brand_accent);

    for (const auto& mark : marks_) {
        auto span = clamp_mark(mark);
        if (!span) continue;
        // A span of (0.2, 0.3) on a 500 px track covers 100..150 px from the track's left end.
        const Rect stretch{track.x0 + span->first * track.width(), track.y0, track.x0 + span->second * track.width(),
                           track.y1};
        scene.fill_rect(transform, stretch, mark.color);
    }

    // The knob only appears with a known positive duration, radius 7 when hovered or dragged, 6
    // otherwise.
    if (duration > 0)
        scene.fill(transform, Circle{{played_x, track.center().y}, over_timeline_ || dragging_ ? k_knob_radius : 6},
                   theme.brand_accent);
}

void VideoPlayer::draw_menu(Scene& scene, const Affine& transform, TextRenderer& text, const Theme&) const {
    // The vertical steps here must match menu_rect and hit_test, or clicks land on the wrong
    // option.
    const Rect menu = menu_rect();
    scene.fill(transform, RoundedRect{menu, 12}, k_menu_ground);
    scene.stroke(transform, RoundedRect{menu.inset(0.5), 11.5}, Stroke{1}, k_menu_edge);

    double y = menu.y0 + k_menu_padding;
    const double left = menu.x0 + 14;
    for (const auto& entry : entries_) {
        TextStyle heading{k_menu_header_size, FontWeight::Semibold, k_soft_white};
        double label_x = left;
        // A missing glyph keeps the label at the left edge; a drawn icon pushes it 24 px right.
        if (entry.icon != Glyph::None && mavo_ui::icon::has_glyph(entry.icon)) {
            mavo_ui::icon::paint(scene, transform, entry.icon, {left, y + (k_menu_header_height - 16) / 2}, 16,
                                 k_soft_white, 1.6);
            label_x += 24;
        }
        auto label = text.layout(entry.label, heading);
        scene.draw_text(transform.pre_translate(label_x, y + (k_menu_header_height - label->metrics().height) / 2),
                        label, k_soft_white);
        y += k_menu_header_height;
        for (size_t i = 0; i < entry.options.size(); ++i, y += k_menu_option_height) {
            // The check mark and highlight follow entry.selected, which set_setting keeps within
            // range.
            const bool chosen = i == entry.selected;
            const Rect row{menu.x0 + 6, y + 2, menu.x1 - 6, y + k_menu_option_height - 2};
            if (chosen) scene.fill(transform, RoundedRect{row, 8}, k_menu_highlight);
            if (chosen)
                mavo_ui::icon::paint(scene, transform, k_glyph_check, {left, y + (k_menu_option_height - 18) / 2}, 18,
                                     k_white, 2.0);
            TextStyle option{k_menu_text_size, chosen ? FontWeight::Semibold : FontWeight::Regular, k_white};
            auto words = text.layout(entry.options[i], option);
            scene.draw_text(
                transform.pre_translate(left + 28, y + (k_menu_option_height - words->metrics().height) / 2), words,
                k_white);
        }
    }
}

void VideoPlayer::handle_event(const Event& event, const Modifiers&, EventCtx& ctx, NodeId, const LayoutTree&) {
    // Only pointer moves, pointer buttons and keys are handled; all other events are ignored.
    if (const auto* moved = std::get_if<PointerMoved>(&event))
        on_pointer_moved(ctx.logical(moved->position));
    else if (const auto* button = std::get_if<PointerButton>(&event))
        on_button(*button, ctx);
    else if (const auto* key = std::get_if<KeyEvent>(&event))
        on_key(*key, ctx);
}

void VideoPlayer::on_pointer_moved(Point p) {
    // Button events are hit-tested against this stored point, so a press uses the last known
    // pointer position.
    pointer_ = p;
    const bool inside = bounds_.contains(p);
    if (inside != hovered_) {
        hovered_ = inside;
        dirty_ = true;
    }
    // Any movement inside the player shows the controls and restarts their hide timer.
    if (inside) reveal_controls();
    const bool on_track = hit_test(p).target == Target::Timeline;
    if (on_track != over_timeline_) {
        over_timeline_ = on_track;
        dirty_ = true;
    }
    // A drag keeps scrubbing even outside the player; the fraction is clamped to the track's ends.
    if (dragging_) {
        scrub_fraction_ = timeline_fraction(p.x);
        dirty_ = true;
    }
}

void VideoPlayer::on_button(const PointerButton& button, EventCtx& ctx) {
    // Only button 0 is handled.
    if (button.button != 0) return;
    if (button.state == ButtonState::Pressed) {
        if (ctx.consumed) return;
        const Hit hit = hit_test(pointer_);
        // Outside the player only an open menu is closed. The menu's headings yield None inside
        // the player, so pressing them still takes focus and consumes the press.
        if (hit.target == Target::None && !bounds_.contains(pointer_)) {
            if (menu_open_) {
                menu_open_ = false;
                dirty_ = true;
            }
            return;
        }
        set_focus(true);
        ctx.consumed = true;
        pressed_ = hit;
        // Pressing the timeline starts a drag. The seek happens once, on release, not on each
        // move.
        if (hit.target == Target::Timeline) {
            dragging_ = true;
            scrub_fraction_ = timeline_fraction(pointer_.x);
            dirty_ = true;
        }
        return;
    }

    if (dragging_) {
        dragging_ = false;
        pressed_ = {};
        if (auto duration = duration_ms(); duration && *duration > 0)
            seek_to_ms(uint64_t(std::llround(scrub_fraction_ * double(*duration))));
        ctx.consumed = true;
        dirty_ = true;
        return;
    }
    const Hit hit = hit_test(pointer_);
    // A click counts only when the release lands on the same target the press hit, so sliding off
    // a button cancels it.
    const bool same = pressed_.target != Target::None && hit == pressed_;
    pressed_ = {};
    if (!same || ctx.consumed) return;
    activate(hit);
    ctx.consumed = true;
}

void VideoPlayer::on_key(const KeyEvent& key, EventCtx& ctx) {
    // Keys act only on a focused player and on presses that nothing else consumed.
    if (!focused_ || !key.pressed() || ctx.consumed) return;
    const std::string* typed = key.text();
    const bool toggle_key = key.is_named(NamedKey::Space) || (typed && (*typed == "k" || *typed == "K"));
    if (toggle_key) {
        // Held toggle keys do not flip playback repeatedly, while held arrows keep seeking.
        if (!key.repeat) toggle();
    } else if (key.is_named(NamedKey::ArrowLeft)) {
        seek_by(-int64_t(settings_.seek_step_ms));
    } else if (key.is_named(NamedKey::ArrowRight)) {
        seek_by(int64_t(settings_.seek_step_ms));
    } else if (key.is_named(NamedKey::Escape) && menu_open_) {
        menu_open_ = false;
    } else {
        // Unhandled keys, and Escape with no menu open, are left unconsumed.
        return;
    }
    ctx.consumed = true;
    reveal_controls();
    dirty_ = true;
}

CursorCode VideoPlayer::cursor_shape(Point point) const {
    // None covers points outside the player and the menu's headings and padding.
    return hit_test(point).target == Target::None ? k_cursor_none : k_cursor_pointer;
}

void VideoPlayer::set_focus(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    dirty_ = true;
}

std::optional<a11y::AccessNode> VideoPlayer::accessibility() const {
    a11y::AccessNode node;
    node.role = a11y::role::k_button;
    // Precedence: the error text, then loading (awaiting or engine Loading), then playing or
    // paused.
    if (error_)
        node.name = "Video player: " + *error_;
    else if (awaiting_stream_ || engine_.playback_state() == PlaybackState::Loading)
        node.name = "Video player, loading";
    else
        node.name = is_playing() ? "Video player, playing" : "Video player, paused";
    node.bounds = bounds_;
    node.focusable = true;
    node.focused = focused_;
    return node;
}

bool VideoPlayer::perform_action(uint8_t action) {
    // Activation toggles like a click on the play button and focus takes keyboard focus; any other
    // action is declined.
    if (action == a11y::action::k_activate) {
        toggle();
        return true;
    }
    if (action == a11y::action::k_focus) {
        set_focus(true);
        return true;
    }
    return false;
}

// Only the spinner animates. Pictures announce themselves through the engine's news, or come
// due on the engine's clock (next_wake_deadline).
bool VideoPlayer::needs_animation_frame() const { return waiting_for_picture(); }

// What changes on its own while no news comes: the engine's next picture when its pictures follow
// the clock, the controls hiding, and, while the video plays without pictures arriving (a sound
// only stream, a stall), the time and the playhead, each second.
std::optional<VideoPlayer::Clock::time_point> VideoPlayer::next_wake_deadline() const {
    // Starts from the engine's own next picture and keeps the earliest time. While controls show
    // during playback it also considers the hide deadline, then either 100 ms after the last
    // picture or the next whole second of position: at 12345 ms the wake is 655 ms away.
    std::optional<Clock::time_point> deadline = engine_.next_picture_due();
    const auto sooner = [&](Clock::time_point at) {
        if (!deadline || at < *deadline) deadline = at;
    };
    if (controls_shown_ && is_playing()) {
        if (controls_until_ > now()) sooner(controls_until_);
        if (picture_ && now() - picture_at_ < k_picture_gap)
            sooner(picture_at_ + k_picture_gap);
        else
            sooner(now() + std::chrono::milliseconds(1000 - position_ms() % 1000));
    }
    return deadline;
}

}  // namespace mavo_ui::widget::video_player
