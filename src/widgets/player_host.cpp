/*
 * Forwards every widget and PlayerControl call of PlayerHost to the shared player, keeping only
 * its own node id, bounds and fixed height, and implements the pure player rules the frame sync
 * asks for. Both segment lookups go through one helper that scans in list order by category mode.
 * SegmentSkipper keeps the last skipped segment for the current video so a seek that lands short
 * is not skipped twice. near_end works in milliseconds, while autoplay_next_video works in seconds
 * against the catalogue's duration.
 */
#include "widgets/player_host.h"

#include <fmt/format.h>

#include "model/text_format.h"
#include "widgets/layout_values.h"

namespace reko::widgets::player_host {

namespace {

// Margin for near_end: with 250, a 60000 ms stream counts as ended from 59750 ms on.
constexpr uint64_t k_near_end_ms = 250;
// Slack for autoplay_next_video, so a position that stops a hair short of the duration still
// counts as the end.
constexpr double k_end_tolerance_seconds = 0.001;

// Half-open range: a position equal to end is outside, so back-to-back segments never both match
// one position.
bool contains(const Segment& segment, double position) { return segment.start <= position && position < segment.end; }

const Segment* first_in_mode(std::span<const Segment> segments, const Settings& settings, double position,
                             SponsorMode mode) {
    // Returns a pointer into the caller's span, so it stays valid only as long as that storage
    // does.
    for (const auto& segment : segments)
        if (sponsor_category_mode(settings, segment.category) == mode && contains(segment, position)) return &segment;
    return nullptr;
}

}  // namespace

SharedPlayer new_shared_player(media::engine::MediaEngine engine) {
    return std::make_shared<VideoPlayer>(VideoPlayer::with_engine(std::move(engine)));
}

// ---- PlayerHost ----

PlayerHost::PlayerHost(SharedPlayer player, float height) : player_(std::move(player)), height_(height) {}

uint8_t PlayerHost::player_option() const { return player_->player_option(); }

void PlayerHost::set_player_option(uint8_t option) { player_->set_player_option(option); }

void PlayerHost::sync(mavo::doc::Document& document, const ui::SyncCtx& ctx) { player_->sync(document, ctx); }

ui::NodeId PlayerHost::build_layout(ui::LayoutTree& tree, const ui::Theme&, ui::NodeRegistry& registry) {
    mavo_ui::layout::Style style;
    // Full parent width by the height given at construction; the size never changes, which is why
    // is_layout_dirty can answer false.
    style.size = {mavo_ui::layout::Dimension::percent(1), mavo_ui::layout::Dimension::px(height_)};
    const ui::NodeId node = leaf_node(tree, style);
    registry.register_node(node, *this);
    node_ = node;
    return node;
}

void PlayerHost::apply_layout(const ui::LayoutTree& tree, ui::NodeId node, double origin_x, double origin_y) {
    // Keeps its own copy of the box for bounds(), then lets the player place itself in the same
    // node.
    bounds_ = node_rect(tree, node, origin_x, origin_y);
    player_->apply_layout(tree, node, origin_x, origin_y);
}

void PlayerHost::draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                      const ui::Theme& theme, const ui::PaintCtx& paint) {
    player_->draw(scene, transform, text, theme, paint);
}

void PlayerHost::handle_event(const ui::Event& event, const ui::Modifiers& modifiers, ui::EventCtx& ctx,
                              ui::NodeId node, const ui::LayoutTree& tree) {
    player_->handle_event(event, modifiers, ctx, node, tree);
}

ui::CursorCode PlayerHost::cursor_shape(mavo_ui::Point point) const { return player_->cursor_shape(point); }

void PlayerHost::set_focus(bool focused) { player_->set_focus(focused); }

bool PlayerHost::is_focused() const { return player_->is_focused(); }

std::optional<mavo_ui::a11y::AccessNode> PlayerHost::accessibility() const { return player_->accessibility(); }

bool PlayerHost::needs_animation_frame() const { return player_->needs_animation_frame(); }
std::optional<ui::Clock::time_point> PlayerHost::next_wake_deadline() const { return player_->next_wake_deadline(); }

bool PlayerHost::needs_redraw() const { return player_->needs_redraw(); }

void PlayerHost::collect_damage(std::vector<mavo_ui::Rect>& damage) const { player_->collect_damage(damage); }

void PlayerHost::mark_drawn() { player_->mark_drawn(); }

// ---- player rules ----

const Segment* skippable_segment(std::span<const Segment> segments, const Settings& settings, double position) {
    return first_in_mode(segments, settings, position, SponsorMode::Skip);
}

const Segment* shown_segment(std::span<const Segment> segments, const Settings& settings, double position) {
    return first_in_mode(segments, settings, position, SponsorMode::Show);
}

std::string skip_notice(const Segment& segment) {
    return fmt::format("Skipped {} ({}–{})", sponsor_category_label(segment.category), format_duration(segment.start),
                       format_duration(segment.end));
}

std::optional<Segment> SegmentSkipper::next(std::string_view video_id, std::span<const Segment> segments,
                                            const Settings& settings, double position) {
    // A new video id drops the memory, so an equal segment in another video is skipped again.
    if (video_id != video_id_) {
        video_id_ = std::string(video_id);
        skipped_.reset();
    }
    // The memory ends before the skipped start or at k_settle_seconds past its end: a skipped
    // 12–30 is forgotten at 31.0 but kept at 29.9, where a decoder landing short finds the same
    // segment again.
    if (skipped_ && (position < skipped_->start || position >= skipped_->end + k_settle_seconds)) skipped_.reset();
    const Segment* segment = skippable_segment(segments, settings, position);
    // Equality with the remembered segment suppresses the repeat; a different skippable segment
    // under the playhead is still returned and replaces the memory.
    if (!segment || (skipped_ && *segment == *skipped_)) return std::nullopt;
    skipped_ = *segment;
    return *segment;
}

void SegmentSkipper::forget() {
    video_id_.clear();
    skipped_.reset();
}

bool near_end(uint64_t position_ms, std::optional<uint64_t> duration_ms) {
    // Unknown and zero lengths return early, before the sum below is compared.
    if (!duration_ms || *duration_ms == 0) return false;
    // The +1 makes this position ≥ duration − 250: with 1000 ms, 750 is near the end and 749 is
    // not.
    return position_ms + k_near_end_ms + 1 > *duration_ms;
}

std::optional<std::string> autoplay_next_video(const Catalogue& catalogue, std::string_view video_id, double position) {
    if (!catalogue.settings.autoplay) return std::nullopt;
    const Video* video = catalogue.find_video(video_id);
    if (!video || video->duration == 0) return std::nullopt;
    // With a duration of 90, positions from 89.999 on count as the end; anything earlier gives
    // none.
    if (position < double(video->duration) - k_end_tolerance_seconds) return std::nullopt;
    // Only the first up-next entry is considered; if it is the current video, nothing plays rather
    // than the entry after it.
    auto next = catalogue.up_next(video_id, 1);
    if (next.empty() || next.front()->id == video_id) return std::nullopt;
    return next.front()->id;
}

std::optional<Intent> intent_for_setting_event(const ui::video_player::SettingEvent& event) {
    // Anything but the resolution key, or an index past the end of k_quality_values, gives none;
    // otherwise the index picks the quality string by position.
    if (event.key != k_resolution_key || event.option_index >= k_quality_values.size()) return std::nullopt;
    return Intent(Intent::SetQuality{std::string(k_quality_values[event.option_index])});
}

}  // namespace reko::widgets::player_host
