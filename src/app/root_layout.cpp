// The application as the toolkit's root widget: the window's tree for the current route, its
// layout, drawing and description, the watch page's two bound controls, and the player's mode
// value. Everything else reaches the built page through the widget interface's defaults.

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "action_tree/resource_tree.h"
#include "app/availability.h"
#include "app/page_builder.h"
#include "app/reko_app.h"
#include "palette/palette_provider.h"
#include "platform/ui/widget/nav_split.h"
#include "platform/ui/widget/text.h"
#include "platform/ui/widget/windowed_list.h"
#include "screens/frame.h"
#include "screens/palette.h"

namespace reko {

namespace {

// Width given to the page's scrollbar in build_page, set after route_screen builds the screen, so
// it replaces whatever the screen set.
constexpr float k_scrollbar_width = 14.0f;
// Returned as a span by action_namespaces, so it is a namespace-scope array that lives as long as
// the program.
constexpr std::array<std::string_view, 1> k_action_namespaces = {"reko.operation"};

// A span of one element over the view pointer, or an empty span while the pointer is null, so that
// before the first build the widget has no children to walk.
std::span<std::unique_ptr<ui::Widget>> one_child(std::unique_ptr<ui::Widget>& view) { return {&view, view ? 1u : 0u}; }

}  // namespace

ui::NodeId RekoApp::build_layout(ui::LayoutTree& tree, const ui::Theme& theme, ui::NodeRegistry& registry) {
    text_scale_ = theme.text_scale;
    current_video_bindings();
    const double scale = theme.interface_scale;
    // The compact breakpoint scales with the interface and grows with large text but never shrinks
    // for small text, and a non-finite text scale is ignored. With interface scale 1.5 and text
    // scale 0.8 it is k_compact_width × 1.5 × 1.0.
    compact_width_ = std::isfinite(text_scale_) ? k_compact_width * scale * std::max(double(text_scale_), 1.0)
                                                : k_compact_width * scale;
    rail_width_ = k_rail_width * scale;
    // Compactness as judged at build time, from the widths just set. apply_layout compares it with
    // the compactness it measures and marks the tree dirty when they differ.
    compact_at_build_ = is_compact() ? Tristate::True : Tristate::False;
    // A watch page that opens hands the keyboard to the player (Space, k, the arrows) without a
    // click; a text field the user has clicked into keeps the focus all the same.
    if (state_.route.kind == Route::Kind::Watch && built_route_ != state_.route) player_->set_focus(true);
    // Read before built_route_ is overwritten on the next line. It decides below whether list rows
    // are carried over from the previous tree.
    const bool same_route = built_route_ == state_.route;
    built_route_ = state_.route;

    auto page = std::make_unique<widgets::Flex>(widgets::Flex::column());
    page->grow = 1.0f;
    page->align = widgets::FlexAlign::Stretch;
    // child() is called on the moved flex, so the page is added to the column with the grow and
    // align values set above.
    page = std::make_unique<widgets::Flex>(std::move(*page).child(build_page(theme)));

    const double rail = nav_width();
    auto rail_widget = std::make_unique<widgets::Flex>(screens::nav_rail(state_, theme, float(rail)));
    auto split = std::make_unique<ui::nav_split::NavSplit>(std::move(rail_widget), std::move(page));
    // Once the text scale reaches k_large_text_scale, the split turns compact at a different
    // window width.
    split->compact_breakpoint = text_scale_ >= k_large_text_scale ? k_large_text_compact_width : k_compact_width;
    split->rail_width = rail;
    split->open = sidebar_pinned_ || sidebar_visible();
    // The open fraction is set straight to its end value on every build, so the split never starts
    // partway open.
    split->open_fraction = split->open ? 1.0f : 0.0f;

    // viewport_ comes from the previous apply_layout, so this test uses the window size of the
    // last layout pass.
    const bool narrow_large_text = viewport_.width() <= k_narrow_window_width && text_scale_ >= k_large_text_scale;
    widgets::Flex root = widgets::Flex::column();
    root.width = widgets::FlexSize::Fill{};
    root.height = widgets::FlexSize::Fill{};
    root.align = widgets::FlexAlign::Stretch;
    root = std::move(root)
               .with_id("reko_root")
               .child(screens::top_bar(state_, theme, intents_, !nav_.back.empty(), search_cell_, narrow_large_text))
               .child(std::unique_ptr<ui::Widget>(std::move(split)));
    // The palette is added as the last child of the root, modal and not floating, only when
    // action_palette returns one.
    if (auto palette = screens::action_palette(state_, theme, intents_, palette_cell_)) {
        palette->modal = true;
        palette->floating = false;
        root = std::move(root).child(std::move(*palette));
    }

    // The rows of the page's long lists that still show what they showed stay as they were built.
    if (view_ && same_route) ui::windowed_list::carry_lines(*view_, root);
    view_ = std::make_unique<widgets::Flex>(std::move(root));
    const ui::NodeId node = view_->build_layout(tree, theme, registry);
    root_node_ = node;
    return node;
}

// Gathers the state the route screen needs and wraps the result in a scrollable whose offset is
// kept per route.
std::unique_ptr<ui::Widget> RekoApp::build_page(const ui::Theme& theme) {
    const SyncStatus sync_status = shown_sync_status();
    const page::PageInputs inputs{state_,      theme,           intents_,
                                  images_,     player_,         device_sync_,
                                  sync_status, content_width(), std::max(viewport_.height(), 1.0)};
    ui::scrollable::Scrollable screen = page::route_screen(inputs);
    screen.settings.scrollbar_width = k_scrollbar_width;
    return std::make_unique<ui::scrollable::Scrollable>(
        std::move(screen).with_persisted_offset(scroll_offset_cell(scroll_key(state_.route))));
}

// Records the window rectangle and lays out the built tree. With a width of zero or less it stops
// before judging compactness, so compact_ keeps its last value.
void RekoApp::apply_layout(const ui::LayoutTree& tree, ui::NodeId node, double origin_x, double origin_y) {
    viewport_ = widgets::node_rect(tree, node, origin_x, origin_y);
    if (view_) view_->apply_layout(tree, node, origin_x, origin_y);
    if (viewport_.width() <= 0) return;
    const Tristate now_compact = is_compact() ? Tristate::True : Tristate::False;
    // The first measured compactness (compact_ still Unknown) is only recorded. A later flip, for
    // example from False to True as the window narrows, puts the sidebar back in Automatic mode
    // and requests a rebuild.
    if (compact_ != Tristate::Unknown && compact_ != now_compact) {
        sidebar_mode_ = SidebarMode::Automatic;
        dirty_ = true;
    }
    compact_ = now_compact;
    // If the tree was built for other compactness than the one now measured, it is rebuilt on a
    // later frame.
    if (compact_at_build_ != compact_) dirty_ = true;
}

void RekoApp::draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                   const ui::Theme& theme, const ui::PaintCtx& paint) {
    // The window background is filled first so that any area the view leaves unpainted shows the
    // theme's background.
    scene.fill_rect(transform, viewport_, mavo_ui::Brush(theme.window_background));
    if (view_) view_->draw(scene, transform, text, theme, paint);
}

void RekoApp::draw_with_presence(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                                 const ui::Theme& theme, const ui::PresenceCtx& presence) {
    scene.fill_rect(transform, viewport_, mavo_ui::Brush(theme.window_background));
    if (view_) view_->draw_with_presence(scene, transform, text, theme, presence);
}

std::span<const std::unique_ptr<ui::Widget>> RekoApp::children() const { return {&view_, view_ ? 1u : 0u}; }

std::span<std::unique_ptr<ui::Widget>> RekoApp::children_mut() { return one_child(view_); }

std::span<const std::string_view> RekoApp::action_namespaces() const { return k_action_namespaces; }

std::optional<mavo_ui::a11y::AccessNode> RekoApp::accessibility() const {
    mavo_ui::a11y::AccessNode node;
    node.role = mavo_ui::a11y::role::k_window;
    // The window's title: one line, whatever the video's title holds.
    node.name = ui::text::shown_paragraph(fmt::format("Reko — {}", window_title(state_, state_.route)));
    node.description = state_.source.live ? "Privacy-respecting video client; live catalogue"
                                          : "Privacy-respecting video client; offline";
    // Busy while either the home listing or a search is loading.
    node.busy = state_.home_loading || state_.search_loading;
    // Only the first notice is reported as the window's status.
    if (!state_.notices.empty()) node.status = state_.notices.front();
    node.bounds = viewport_;
    return node;
}

// ---- bound controls ----------------------------------------------------------------------------

std::vector<ui::ControlBindingMetadata> RekoApp::control_action_bindings() const {
    // Order: play-pause, share, then the page's own bindings. take_control_invocation checks the
    // same order.
    std::vector<ui::ControlBindingMetadata> bindings;
    if (play_pause_emitter_)
        bindings.push_back(
            mavo_actions::control_binding_metadata("reko.watch.play-pause", play_pause_emitter_->binding()));
    if (share_emitter_)
        bindings.push_back(mavo_actions::control_binding_metadata("reko.watch.share", share_emitter_->binding()));
    if (view_) {
        auto page = view_->control_action_bindings();
        bindings.insert(bindings.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }
    return bindings;
}

// Returns at most one invocation per call. A pending play-pause is taken before share, and both
// before anything from the page.
std::optional<ui::ControlInvocation> RekoApp::take_control_invocation() {
    if (play_pause_emitter_)
        if (auto invocation = play_pause_emitter_->take()) return invocation;
    if (share_emitter_)
        if (auto invocation = share_emitter_->take()) return invocation;
    return view_ ? view_->take_control_invocation() : std::nullopt;
}

void RekoApp::refresh_control_action_availability(const mavo_actions::AvailabilityContext& context) {
    // A single availability built from the context and the current state serves both emitters and
    // the whole page.
    VideoAwareAvailability availability(context, state_);
    if (play_pause_emitter_) mavo_actions::refresh_emitter_availability(*play_pause_emitter_, availability);
    if (share_emitter_) mavo_actions::refresh_emitter_availability(*share_emitter_, availability);
    if (view_) view_->refresh_control_action_availability(availability);
}

// Appends to out without clearing what it already holds.
void RekoApp::action_resources(std::vector<mavo_actions::Resource>& out) const {
    auto roots = actions::append_action_resources(state_, device_sync_);
    out.insert(out.end(), std::make_move_iterator(roots.begin()), std::make_move_iterator(roots.end()));
}

ui::SearchProviderList RekoApp::search_providers() const {
    // The search index is rebuilt from the current state on each call.
    return {std::make_shared<palette::RekoSearchProvider>(palette::build_search_index(state_))};
}

std::optional<std::vector<mavo_actions::ActionReport>> RekoApp::take_action_host_output() {
    return action_host_.take_output();
}

// ---- the player's mode value ------------------------------------------------------------------

uint8_t RekoApp::player_option() const { return player_->player_option(); }

// The flag in the pair is always false here.
std::pair<int64_t, bool> RekoApp::player_value() const { return {player_->player_value(), false}; }

void RekoApp::set_player_option(uint8_t option) { player_->set_player_option(option); }

}  // namespace reko
