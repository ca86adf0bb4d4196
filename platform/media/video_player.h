#pragma once
// The video player widget: the picture of a media engine with its controls drawn over it (play
// and pause, a timeline with marked stretches, the time, a settings menu), keyboard control
// while focused, and the desktop's media-player controls.
//
// The player owns its engine and lives as long as whoever shares it; widgets that show it are
// rebuilt freely around it. Everything runs on the UI thread: sync() takes in what the engine
// reported, draw() puts the newest picture into the scene without copying it. The engine wakes
// the window through the wake handle of the sync that last reached the player, so a playing
// video costs one frame per picture and a resting one none.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/media/engine.h"
#include "platform/media/media_controls.h"
#include "platform/ui/draw/icon.h"
#include "platform/ui/draw/image.h"
#include "platform/ui/widget/wake.h"
#include "platform/ui/widget/widget.h"

namespace mavo_ui::widget::video_player {

using media::engine::MediaEngine;
using media::engine::PlaybackState;

// A stretch of the timeline in its own colour. Start and end are fractions of the duration;
// values outside 0 … 1 are cut to the timeline when drawn.
struct SponsorMark {
    float start = 0;
    float end = 0;
    Color color;

    bool operator==(const SponsorMark&) const = default;
};

// One entry of the settings menu: a labelled choice among option texts.
struct PlayerSetting {
    std::string key;
    std::string label;
    std::vector<std::string> options;
    size_t selected = 0;
    // The icon shown beside the entry's label.
    mavo_ui::icon::Glyph icon = mavo_ui::icon::Glyph::None;
    // Entries are listed by ascending order; equal orders keep their arrival order.
    uint32_t order = 0;

    bool operator==(const PlayerSetting&) const = default;
};

// The user picked an option in the settings menu. The player shows the new choice at once; what
// it means is for the owner of the setting to carry out and store.
struct SettingEvent {
    std::string key;
    size_t option_index = 0;

    bool operator==(const SettingEvent&) const = default;
};

// The toolkit's default player settings.
struct PlayerSettings {
    uint64_t seek_step_ms = 5'000;
    // How long the controls stay after the pointer last moved over a playing video.
    std::chrono::milliseconds controls_linger{3'000};
};

// The mode value: how the controls behave over a playing video.
inline constexpr uint8_t k_mode_auto_hide_controls = 0;
inline constexpr uint8_t k_mode_pinned_controls = 1;
// What player_option() answers before the mode has ever been set.
inline constexpr uint8_t k_mode_unset = 2;

class VideoPlayer final : public Widget {
public:
    using Clock = std::chrono::steady_clock;

    explicit VideoPlayer(MediaEngine engine, PlayerSettings settings = {});
    static VideoPlayer with_engine(MediaEngine engine, PlayerSettings settings = {}) {
        return VideoPlayer(std::move(engine), settings);
    }
    VideoPlayer(VideoPlayer&&) noexcept;
    VideoPlayer& operator=(VideoPlayer&&) noexcept;
    ~VideoPlayer() override;

    // Replaces the engine; the stream of the old one ends with it.
    void set_engine(MediaEngine engine);
    const MediaEngine& engine() const { return engine_; }

    // ---- playback ----

    // Loads a stream, paused. Only http and https addresses are played; a refused address leaves
    // its reason on the screen.
    mavo::Status open(std::string_view url);
    // The next stream is being looked for: the current one pauses, its picture and controls go,
    // and the player shows that it is busy until open() is called; the engine gets ready for the
    // stream meanwhile. Playing and seeking wait for the new stream; what the old one still
    // reports is dropped.
    void await_stream();
    bool awaiting_stream() const { return awaiting_stream_; }
    void play();
    void pause();
    // Plays a paused or ended stream, pauses a playing one and one that is loading to play.
    void toggle();
    // The position answers the target at once and until the engine has got there (at the
    // earliest, the next sync).
    void seek_to_ms(uint64_t ms);
    // Shows the controls as if the pointer had just moved over the picture.
    void reveal_controls();

    uint64_t position_ms() const;
    std::optional<uint64_t> duration_ms() const;
    PlaybackState playback_state() const;
    bool is_playing() const;
    // The stream is still loading and will play once it has.
    bool loading_to_play() const;
    // How many different pictures the player has taken from its engines so far.
    uint64_t pictures_shown() const { return pictures_shown_; }
    // When the engine handed over the picture the player holds now.
    std::optional<Clock::time_point> picture_ready_at() const;
    // Why the current stream failed, shown in place of the picture.
    const std::optional<std::string>& error_text() const { return error_; }

    // ---- timeline and settings menu ----

    void set_sponsor_marks(std::vector<SponsorMark> marks);
    const std::vector<SponsorMark>& sponsor_marks() const { return marks_; }
    // Adds the entry, or replaces the one with the same key.
    void set_setting(PlayerSetting setting);
    const std::vector<PlayerSetting>& settings_entries() const { return entries_; }
    // The choices made in the menu since the last call, oldest first.
    std::vector<SettingEvent> take_setting_events();

    // A mark cut to the timeline, as fractions; none when nothing of it is left.
    static std::optional<std::pair<double, double>> clamp_mark(const SponsorMark& mark);

    // ---- the desktop's media-player controls ----

    // Puts the player on the session bus (once; later calls do nothing).
    void enable_mpris(std::string_view identifier, std::string_view display_name);
    bool mpris_enabled() const { return controls_ != nullptr; }
    const media::controls::MediaControls* media_controls() const { return controls_.get(); }
    void set_now_playing(std::string title, std::string artist, std::string art_url);
    // Tells the desktop how playback stands and carries out what it asked for. Never waits.
    void pump_media_controls();
    void apply_media_command(const media::controls::MediaCommand& command);

    // ---- mode value and redraw flag, as hosts read them ----

    uint8_t player_option() const { return mode_set_ ? mode_ : k_mode_unset; }
    // Stores a different value, marks it set and asks for a redraw; an equal one changes nothing.
    void set_player_option(uint8_t option);
    // The playback position in milliseconds.
    int64_t player_value() const { return int64_t(position_ms()); }
    void request_redraw() { dirty_ = true; }

    // ---- overlay state and geometry (window space) ----

    bool controls_visible() const;
    bool menu_open() const { return menu_open_; }
    Rect timeline_rect() const;
    Rect play_button_rect() const;
    Rect settings_button_rect() const;
    Rect menu_rect() const;

    // ---- widget ----

    std::string_view type_name() const override { return "mavo_ui::widget::video_player::VideoPlayer"; }
    void sync(mavo::doc::Document& document, const SyncCtx& ctx) override;
    NodeId build_layout(LayoutTree& tree, const Theme& theme, NodeRegistry& registry) override;
    void apply_layout(const LayoutTree& tree, NodeId node, double origin_x, double origin_y) override;
    void draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
              const PaintCtx& paint) override;
    void handle_event(const Event& event, const Modifiers& modifiers, EventCtx& ctx, NodeId node,
                      const LayoutTree& tree) override;

    Rect bounds() const override { return bounds_; }
    CursorCode cursor_shape(Point point) const override;
    bool is_focusable() const override { return true; }
    void set_focus(bool focused) override;
    bool is_focused() const override { return focused_; }
    std::optional<a11y::AccessNode> accessibility() const override;
    bool perform_action(uint8_t action) override;

    bool needs_animation_frame() const override;
    std::optional<Clock::time_point> next_wake_deadline() const override;
    bool needs_redraw() const override { return dirty_ || picture_changed_; }
    // A new picture alone repaints the pixels it covers; anything else, the whole player.
    void collect_damage(std::vector<Rect>& damage) const override;
    void mark_drawn() override {
        dirty_ = false;
        picture_changed_ = false;
    }
    bool is_layout_dirty() const override { return !laid_out_; }

private:
    enum class Target : uint8_t { None, Surface, PlayPause, Timeline, Settings, MenuOption };

    struct Hit {
        Target target = Target::None;
        size_t entry = 0;
        size_t option = 0;
        bool operator==(const Hit&) const = default;
    };

    // What the controls show that moves with playback: drawn, and compared with the drawn one.
    struct OverlayFace {
        std::string time_label;
        double playhead_x = 0;
    };

    Clock::time_point now() const;
    void connect_wake(const wake::WakeHandle& wake);
    void wake_on_engine_news();
    bool waiting_for_picture() const;
    bool overlay_moved() const;
    double played_fraction() const;
    OverlayFace overlay_face() const;
    void forget_stream();
    void take_engine_events();
    void settle_seek();
    void refresh_picture();
    void seek_by(int64_t delta_ms);
    Hit hit_test(Point p) const;
    void activate(const Hit& hit);
    void choose(size_t entry, size_t option);
    double timeline_fraction(double x) const;
    void on_pointer_moved(Point p);
    void on_button(const PointerButton& button, EventCtx& ctx);
    void on_key(const KeyEvent& key, EventCtx& ctx);

    void draw_picture(Scene& scene, const Affine& transform, const Rect& area) const;
    Rect frame_rect() const;
    bool shown_one_to_one(const Rect& area) const;
    // Where a picture shown 1:1 sits in `area`, on whole pixels.
    Rect one_to_one_place(const Rect& area) const;
    void draw_picture_one_to_one(Scene& scene, const Affine& transform, const Rect& area) const;
    void draw_centre(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme) const;
    void draw_controls(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme) const;
    void draw_timeline(Scene& scene, const Affine& transform, const Theme& theme) const;
    void draw_menu(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme) const;

    MediaEngine engine_;
    PlayerSettings settings_;

    // The stream.
    std::optional<std::string> error_;
    std::optional<uint64_t> seek_target_ms_;
    std::optional<Image> picture_;
    uint64_t picture_sequence_ = 0;
    Clock::time_point picture_at_{};
    Clock::time_point picture_ready_at_{};
    uint64_t pictures_shown_ = 0;
    OverlayFace drawn_face_;

    // Timeline and menu.
    std::vector<SponsorMark> marks_;
    std::vector<PlayerSetting> entries_;
    std::vector<SettingEvent> setting_events_;

    // Wakes the window when the engine has news.
    std::optional<wake::WakeHandle> wake_;

    // Desktop controls.
    std::unique_ptr<media::controls::MediaControls> controls_;
    media::controls::NowPlaying now_playing_;
    bool has_now_playing_ = false;

    // Interaction.
    Clock::time_point frame_time_{};
    Point pointer_{};
    Clock::time_point controls_until_{};
    bool controls_shown_ = false;
    bool menu_open_ = false;
    bool awaiting_stream_ = false;
    bool hovered_ = false;
    bool over_timeline_ = false;
    bool dragging_ = false;
    double scrub_fraction_ = 0;
    Hit pressed_;
    bool focused_ = false;
    uint8_t mode_ = k_mode_auto_hide_controls;
    bool mode_set_ = false;

    // Layout.
    Rect bounds_;
    uint32_t target_width_ = 0;
    uint32_t target_height_ = 0;
    bool laid_out_ = false;
    bool dirty_ = true;
    // A picture of the same size replaced the one drawn, and nothing else changed.
    bool picture_changed_ = false;
};

}  // namespace mavo_ui::widget::video_player

namespace media {
using mavo_ui::widget::video_player::VideoPlayer;
}  // namespace media
