#pragma once
// The watch page's window onto the application's one video player, and the player rules that
// go with it.
//
// The application owns the player for its whole life so that playback survives every rebuild of
// the view; each watch page shows it through a PlayerHost, which holds a second handle to the
// same player and forwards the widget operations to it. Both the host and the application offer
// PlayerControl, the toolkit's view of the player's mode value.
//
// The rules below are the pure decisions of the frame sync: which SponsorBlock segment to skip
// or to offer a skip button for, whether the video has reached its end and what plays next, and
// what a choice in the player's settings menu asks of the application.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/intent.h"
#include "model/catalogue.h"
#include "model/records.h"
#include "model/settings.h"
#include "platform/media/video_player.h"
#include "platform/ui/widget/widget.h"

namespace reko::widgets::player_host {

namespace ui = mavo_ui::widget;
using VideoPlayer = mavo_ui::widget::video_player::VideoPlayer;

// The shared player cell: the application keeps one handle and every PlayerHost another. UI
// thread only; nothing keeps a reference into the player across a call that could reach it again.
using SharedPlayer = std::shared_ptr<VideoPlayer>;

SharedPlayer new_shared_player(media::engine::MediaEngine engine);

class PlayerHost final : public ui::Widget, public ui::PlayerControl {
public:
    static constexpr std::string_view k_id = "watch_video_surface";

    PlayerHost(SharedPlayer player, float height);

    const SharedPlayer& player() const { return player_; }
    float height() const { return height_; }

    // PlayerControl
    uint8_t player_option() const override;
    std::pair<int64_t, bool> player_value() const override { return {1, false}; }
    void set_player_option(uint8_t option) override;

    std::string_view type_name() const override { return "reko::widgets::player_host::PlayerHost"; }
    std::string_view debug_name() const override { return "PlayerHost"; }
    std::optional<std::string_view> id() const override { return k_id; }

    const ui::PlayerControl* as_player_control() const override { return this; }
    ui::PlayerControl* as_player_control_mut() override { return this; }

    void sync(mavo::doc::Document& document, const ui::SyncCtx& ctx) override;
    ui::NodeId build_layout(ui::LayoutTree& tree, const ui::Theme& theme, ui::NodeRegistry& registry) override;
    void apply_layout(const ui::LayoutTree& tree, ui::NodeId node, double origin_x, double origin_y) override;
    void draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
              const ui::Theme& theme, const ui::PaintCtx& paint) override;
    void handle_event(const ui::Event& event, const ui::Modifiers& modifiers, ui::EventCtx& ctx, ui::NodeId node,
                      const ui::LayoutTree& tree) override;

    mavo_ui::Rect bounds() const override { return bounds_; }
    ui::CursorCode cursor_shape(mavo_ui::Point point) const override;
    bool is_focusable() const override { return true; }
    void set_focus(bool focused) override;
    bool is_focused() const override;
    std::optional<mavo_ui::a11y::AccessNode> accessibility() const override;

    bool needs_animation_frame() const override;
    std::optional<ui::Clock::time_point> next_wake_deadline() const override;
    bool needs_redraw() const override;
    void collect_damage(std::vector<mavo_ui::Rect>& damage) const override;
    void mark_drawn() override;
    // The player lays itself out inside whatever box the host gets.
    bool is_layout_dirty() const override { return false; }

private:
    std::optional<ui::NodeId> node_;
    SharedPlayer player_;
    mavo_ui::Rect bounds_;
    float height_;
};

// ---- player rules ----

// The first segment, in list order, whose category is set to skip and whose range holds the
// position (start ≤ position < end). None while SponsorBlock is off.
const Segment* skippable_segment(std::span<const Segment> segments, const Settings& settings, double position);

// The same for categories set to show: the segment a skip button is offered for.
const Segment* shown_segment(std::span<const Segment> segments, const Settings& settings, double position);

// "Skipped Sponsor (0:12–0:30)".
std::string skip_notice(const Segment& segment);

// The automatic skip, with a memory of what it skipped: a decoder may land a little short of
// the position it was sent to, inside the segment it just left, and that must not skip (and
// announce) the segment a second time. The memory ends once the playhead has clearly left the
// segment or another video plays, so coming back to the segment later skips it again.
class SegmentSkipper {
public:
    // How far past a skipped segment's end the playhead must get before the segment counts as
    // left behind.
    static constexpr double k_settle_seconds = 1.0;

    // The segment to jump over now, or none.
    std::optional<Segment> next(std::string_view video_id, std::span<const Segment> segments, const Settings& settings,
                                double position);
    void forget();

private:
    std::string video_id_;
    std::optional<Segment> skipped_;
};

// The player is within 250 ms of the end of a stream whose length is known. A stream of unknown
// or zero length never counts as ended: that is a live stream or one still loading.
bool near_end(uint64_t position_ms, std::optional<uint64_t> duration_ms);

// What autoplay opens when the video has played to its end: the first "Up next" video, unless
// it is the same one. Nothing while Autoplay is off, for an unknown video, or for a video
// without a known length (which has no end to reach).
std::optional<std::string> autoplay_next_video(const Catalogue& catalogue, std::string_view video_id, double position);

// The setting key of the player's resolution menu entry.
inline constexpr std::string_view k_resolution_key = "resolution";

// A choice in the player's settings menu as the intent that stores it in the shared settings;
// none for anything else. The choice must travel like a click on a quality control: a change
// kept in the model alone would be undone by the next read of the shared settings.
std::optional<Intent> intent_for_setting_event(const ui::video_player::SettingEvent& event);

}  // namespace reko::widgets::player_host

namespace reko::widgets {
using player_host::PlayerHost;
using player_host::SharedPlayer;
}  // namespace reko::widgets
