/*
 * Builds and drives the application object: create gives the offline sample state, and rvalue
 * builders each take the object, change one part and hand it back, so they chain before the first
 * frame. The demo builders steer the shared player on the calling thread, syncing it directly and
 * polling against a deadline. Layout queries derive compactness and widths from viewport and text
 * scale, and navigation keeps NavHistory and the model's route in step.
 */
#include "app/reko_app.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "app/image_loader.h"
#include "backend/service_hosts.h"
#include "history_store/owner_id.h"
#include "sample/catalogue.h"

namespace reko {

namespace {

// Each poll of the player sleeps 15 ms; opening may take 25 s and a seek 15 s before the wait
// gives up.
constexpr std::chrono::milliseconds k_player_poll{15};
constexpr std::chrono::seconds k_open_wait{25};
constexpr std::chrono::seconds k_seek_wait{15};
constexpr uint64_t k_play_demo_position_ms = 45'000;
constexpr uint64_t k_watch_demo_position_ms = 30'000;
// open_and_play seeks only in streams longer than 40 000 ms, aims at 32 000 ms and accepts any
// position from 30 000 ms on, 2 000 ms short of the target.
constexpr uint64_t k_open_and_play_long_stream_ms = 40'000;
constexpr uint64_t k_open_and_play_seek_ms = 32'000;
constexpr uint64_t k_open_and_play_reached_ms = 30'000;
// Where the device-sync demonstration scrolls the settings page to show its devices.
constexpr float k_device_sync_demo_offset_compact = 1330;
constexpr float k_device_sync_demo_offset_wide = 930;

std::string demo_clip_url() { return ServiceHosts::from_env().demo_clip; }

using mavo_ui::widget::video_player::VideoPlayer;
using media::engine::MediaEngine;
using media::engine::PlaybackState;

// One sync of the player alone, so that open, seek and play take effect at once.
void sync_player(VideoPlayer& player) {
    // The player's sync needs a document; a throwaway one serves, since nothing outside the player
    // is synced.
    mavo::doc::Document scratch;
    player.sync(scratch, ui::SyncCtx{ui::Clock::now()});
}

// Polls the player on this thread until the condition holds or the limit passes.
template <class Condition>
void wait_for_player(VideoPlayer& player, std::chrono::steady_clock::duration limit, Condition&& condition) {
    // The player is synced before each check, at least once even with a zero limit; a timeout
    // returns just as success does, so callers read the player's state instead.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        sync_player(player);
        if (condition(player) || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(k_player_poll);
    }
}

}  // namespace

uint64_t unix_millis_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : uint64_t(ms);
}

std::string history_save_notice(std::string_view problem) {
    if (problem == k_history_folder_locked)
        return "Watch history is waiting for another program that holds its folder; what you watch is saved once "
               "that program lets go.";
    return fmt::format("Watch history could not be saved: {}. What you watch now is kept until Reko closes.", problem);
}

// ---- construction ----------------------------------------------------------------------------

RekoApp::RekoApp(Catalogue state, HistoryStore history)
    : state_(std::move(state)),
      history_(std::move(history)),
      device_sync_(DeviceSyncHandle::offline()),
      search_cell_(ui::local_state::create("")),
      palette_cell_(ui::local_state::create("")),
      player_(widgets::player_host::new_shared_player(MediaEngine::create())),
      spawn_fetch_([] { return api::spawn_fetch_worker(); }) {}

RekoApp RekoApp::create() {
    Catalogue state = sample::catalogue();
    state.profile = history_store::owner_id();
    // The store reads its file behind the first frame; the page says so meanwhile.
    HistoryStore history = HistoryStore::open(state.profile);
    // With a recovery notice a save problem is not shown; with neither, history_notice is left
    // untouched.
    state.history_loading = history.opening();
    state.history_recovery_needed = history.recovery_required();
    if (history.recovery_required())
        state.history_notice = std::string(k_history_recovery_notice);
    else if (history.save_problem())
        state.history_notice = history_save_notice(*history.save_problem());
    return RekoApp(std::move(state), std::move(history));
}

RekoApp RekoApp::start_live() && {
    live_ = true;
    device_sync_ = device_sync::start(device_sync::k_display_name);
    // The history store stays the one opened at creation, and so do its owner (working the id out
    // again could name another: it is random when nothing can be stored) and what went wrong
    // opening it.
    std::string owner = std::move(state_.profile);
    std::optional<std::string> history_notice = std::move(state_.history_notice);
    // The sample content goes with the old catalogue; the owner and notice are put back, and the
    // recovery and loading marks are read from the store again.
    state_ = Catalogue::empty();
    state_.profile = std::move(owner);
    state_.history_notice = std::move(history_notice);
    state_.history_recovery_needed = history_.recovery_required();
    state_.history_loading = history_.opening();
    // Resetting the read revision and forgetting the library make both be read again, since the
    // catalogue they were copied into was just replaced.
    history_read_.reset();
    library_.forget();
    pulled_import_.library_changed();
    // Trending shows what the trending answer holds, not whatever the window has loaded meanwhile.
    state_.trending_ids.emplace();
    state_.home_loading = true;
    images_ = image_store_new();
    wake_on_images();
    return std::move(*this);
}

RekoApp RekoApp::with_viewport(double width, double height) && {
    // Negative sizes become 0, and a zero width counts as compact, so compact_ is then True.
    viewport_ = mavo_ui::Rect{0, 0, std::max(width, 0.0), std::max(height, 0.0)};
    compact_ = is_compact() ? Tristate::True : Tristate::False;
    return std::move(*this);
}

RekoApp RekoApp::with_state(Catalogue state) && {
    // Both texts are published before the catalogue is moved from, while state still holds them.
    publish_search_text(state.search_text);
    publish_palette_text(state.palette_text);
    state_ = std::move(state);
    history_ = HistoryStore::in_memory();
    history_read_.reset();
    library_.forget();
    pulled_import_.library_changed();
    return std::move(*this);
}

RekoApp RekoApp::with_history(HistoryStore history) && {
    history_ = std::move(history);
    history_read_.reset();
    wake_on_history();
    return std::move(*this);
}

RekoApp RekoApp::with_image_store(ImageStore images) && {
    images_ = std::move(images);
    wake_on_images();
    return std::move(*this);
}

RekoApp RekoApp::with_route(Route route) && {
    if (route.kind == Route::Kind::Search) {
        state_.search_text = route.arg;
        publish_search_text(route.arg);
    }
    nav_ = NavHistory{route, {}};
    state_.route = std::move(route);
    return std::move(*this);
}

RekoApp RekoApp::with_fetch_spawner(FetchSpawner spawner) && {
    spawn_fetch_ = std::move(spawner);
    return std::move(*this);
}

RekoApp RekoApp::with_device_sync(DeviceSyncHandle handle) && {
    device_sync_ = std::move(handle);
    return std::move(*this);
}

RekoApp RekoApp::with_import_clock(std::function<std::chrono::steady_clock::time_point()> clock) && {
    import_clock_ = std::move(clock);
    return std::move(*this);
}

RekoApp RekoApp::empty() && {
    state_ = Catalogue::empty();
    history_read_.reset();
    library_.forget();
    pulled_import_.library_changed();
    state_.source.label = "offline — network unavailable";
    state_.route = Route::home();
    return std::move(*this);
}

RekoApp RekoApp::loading() && {
    state_ = Catalogue::empty();
    history_read_.reset();
    library_.forget();
    pulled_import_.library_changed();
    state_.home_loading = true;
    state_.route = Route::home();
    return std::move(*this);
}

RekoApp RekoApp::device_sync_demo() && {
    state_.route = Route::settings();
    device_sync_ = DeviceSyncHandle::demo();
    // Depends on the viewport set so far: before with_viewport the width is 0, below the compact
    // width, so the compact offset 1330 is used.
    const float y =
        viewport_.width() < compact_width_ ? k_device_sync_demo_offset_compact : k_device_sync_demo_offset_wide;
    *scroll_offset_cell("settings") = ui::scrollable::ScrollOffset{0, y};
    return std::move(*this);
}

RekoApp RekoApp::with_palette(std::string query) && {
    state_.palette_open = true;
    state_.palette_text = query;
    publish_palette_text(query);
    return std::move(*this);
}

RekoApp RekoApp::play_demo() && {
    std::string id = state_.videos.empty() ? std::string(k_demo_video_fallback) : state_.videos.front().id;
    state_.route = Route::watch(id);
    VideoPlayer& player = *player_;
    // The existing shared player keeps serving and only its engine is swapped; the open status is
    // discarded.
    player.set_engine(MediaEngine::new_synthesized());
    (void)player.open(demo_clip_url());
    player.seek_to_ms(k_play_demo_position_ms);
    player.play();
    player.reveal_controls();
    sync_player(player);
    stream_video_ = std::move(id);
    return std::move(*this);
}

RekoApp RekoApp::watch_demo_clip(std::string video_id) && {
    state_.route = Route::watch(video_id);
    // Unlike play_demo, the shared player itself is replaced by a new one on a synthesized engine.
    player_ = widgets::player_host::new_shared_player(MediaEngine::new_synthesized());
    VideoPlayer& player = *player_;
    (void)player.open(demo_clip_url());
    player.seek_to_ms(k_watch_demo_position_ms);
    sync_player(player);
    // The pause is issued only after the sync has applied the open and the seek.
    player.pause();
    stream_video_ = std::move(video_id);
    return std::move(*this);
}

RekoApp RekoApp::open_and_play(std::string video_id, std::string stream_url) && {
    state_.route = Route::watch(video_id);
    VideoPlayer& player = *player_;
    (void)player.open(stream_url);
    player.play();
    player.reveal_controls();
    // Any state past Idle and Loading ends the wait, Failed included.
    wait_for_player(player, k_open_wait, [](const VideoPlayer& p) {
        return p.playback_state() != PlaybackState::Idle && p.playback_state() != PlaybackState::Loading;
    });
    // A missing duration counts as 0, so a stream of unknown length is never sought: a 60 000 ms
    // stream is sought to 32 000 ms, one of 40 000 ms is not.
    if (player.duration_ms().value_or(0) > k_open_and_play_long_stream_ms) {
        player.seek_to_ms(k_open_and_play_seek_ms);
        wait_for_player(player, k_seek_wait,
                        [](const VideoPlayer& p) { return p.position_ms() >= k_open_and_play_reached_ms; });
    }
    // Set even when opening timed out or failed.
    stream_video_ = std::move(video_id);
    return std::move(*this);
}

void RekoApp::publish_search_text(const std::string& text) { ui::local_state::publish(*search_cell_, text); }

void RekoApp::publish_palette_text(const std::string& text) { ui::local_state::publish(*palette_cell_, text); }

RekoApp::OffsetCell RekoApp::scroll_offset_cell(const std::string& key) {
    // The first call for a key makes its cell; later calls return that same cell, so an offset
    // written through it is what later readers see.
    auto [it, inserted] = scroll_offsets_.try_emplace(key);
    if (inserted) it->second = std::make_shared<ui::scrollable::ScrollOffset>();
    return it->second;
}

// ---- layout queries ----------------------------------------------------------------------------

bool RekoApp::is_compact() const {
    const double width = viewport_.width();
    // Large text raises the threshold: a 1000-wide window is compact at text scale 1.5 (below
    // 1760) but not at 1.0 (not below 760).
    if (width <= 0) return true;
    return width < (text_scale_ >= k_large_text_scale ? k_large_text_compact_width : k_compact_width);
}

double RekoApp::nav_width() const {
    // With large text a window at most 480 wide gives its whole width to the navigation; a wider
    // one gets the 264-wide rail.
    if (text_scale_ < k_large_text_scale) return k_rail_width;
    const double width = viewport_.width();
    return width <= k_narrow_window_width ? width : k_wide_rail_width;
}

bool RekoApp::sidebar_visible() const {
    switch (sidebar_mode_) {
        case SidebarMode::Hidden:
            return false;
        case SidebarMode::Shown:
            return true;
        case SidebarMode::Automatic:
            break;
    }
    return !is_compact();
}

void RekoApp::collapse_sidebar_if_compact() {
    if (is_compact()) sidebar_mode_ = SidebarMode::Hidden;
}

double RekoApp::content_width() const {
    const double width = viewport_.width();
    // Only a wide window with a visible sidebar loses the nav width, clamped at 0: 1200 wide at
    // scale 1.0 leaves 1114. A compact window keeps its full width even with the sidebar shown.
    if (!is_compact() && sidebar_visible()) return std::max(width - nav_width(), 0.0);
    return width;
}

bool RekoApp::images_pending() const { return images_ && images_->pending() > 0; }

// ---- navigation --------------------------------------------------------------------------------

void RekoApp::navigate(Route route) {
    // Leaving is judged against the model's route, while the history below is judged against
    // nav_.current.
    if (route != state_.route) leave_page_for(route);
    // A search after a search replaces it; if the newest back entry equals the new search it goes
    // too: back [Home, Search cats], current Search dogs, navigating to Search cats leaves back
    // [Home].
    if (nav_.current.kind == Route::Kind::Search && route.kind == Route::Kind::Search) {
        if (!nav_.back.empty() && nav_.back.back() == route) nav_.back.pop_back();
        nav_.current = route;
    } else if (route != nav_.current) {
        nav_.back.push_back(std::move(nav_.current));
        nav_.current = route;
    }
    // Set in every case, even when the history stayed as it was.
    state_.route = std::move(route);
}

std::optional<Route> RekoApp::go_back() {
    if (nav_.back.empty()) return std::nullopt;
    nav_.current = std::move(nav_.back.back());
    nav_.back.pop_back();
    // The model's route is not changed here; only the returned route names the page to show.
    leave_page_for(nav_.current);
    return nav_.current;
}

void RekoApp::leave_page_for(const Route& route) {
    // Skip notices survive only for the video of a watch route; any other route passes an empty
    // id.
    state_.keep_skip_notices_of(route.kind == Route::Kind::Watch ? std::string_view(route.arg) : std::string_view());
    if (fetch_) fetch_->new_page();
    creator_asks_.forget_pending();
}

void RekoApp::request_creator(std::string_view channel_id) {
    if (!live_ || channel_id.empty()) return;
    // A creator counts as complete once it has an avatar URL and a nonzero subscriber count.
    if (const Channel* known = state_.find_channel(channel_id);
        known && !known->avatar_url.empty() && known->subscribers != 0)
        return;
    const auto now = CreatorAsks::Clock::now();
    if (!creator_asks_.may_ask(channel_id, now)) return;
    // The ask is recorded at the same time it was checked at, before the request goes out.
    creator_asks_.asked(channel_id, now);
    submit_fetch(FetchRequest::channel(std::string(channel_id)));
}

// ---- scroll keys and titles ----------------------------------------------------------------------

std::string scroll_key(const Route& route) {
    // Single pages share one fixed key; pages for a given video, creator, playlist or search carry
    // their argument, so each keeps its own offset.
    switch (route.kind) {
        case Route::Kind::Home:
            return "home";
        case Route::Kind::Trending:
            return "trending";
        case Route::Kind::Subscriptions:
            return "subs";
        case Route::Kind::Queue:
            return "queue";
        case Route::Kind::Watch:
            return fmt::format("watch:{}", route.arg);
        case Route::Kind::Channel:
            return fmt::format("channel:{}", route.arg);
        case Route::Kind::Playlist:
            return fmt::format("playlist:{}", route.arg);
        case Route::Kind::Search:
            return fmt::format("search:{}", route.arg);
        case Route::Kind::History:
            return "history";
        case Route::Kind::Settings:
            return "settings";
    }
    return "home";
}

std::string window_title(const Catalogue& catalogue, const Route& route) {
    switch (route.kind) {
        case Route::Kind::Home:
            return "Home";
        case Route::Kind::Trending:
            return "Trending";
        case Route::Kind::Subscriptions:
            return "Subscriptions";
        case Route::Kind::Queue:
            return "Shared watch queue";
        case Route::Kind::History:
            return "Watch history";
        case Route::Kind::Settings:
            return "Settings";
        case Route::Kind::Search:
            return fmt::format("Search results for {}", route.arg);
        case Route::Kind::Watch: {
            // A video, creator or playlist missing from the catalogue falls back to a generic
            // title.
            const Video* video = catalogue.find_video(route.arg);
            // The title the page shows, so the window and the page name the video alike.
            return video ? video->display_title(catalogue.settings.community_titles()) : "Video";
        }
        case Route::Kind::Channel: {
            const Channel* channel = catalogue.find_channel(route.arg);
            return channel ? channel->name : "Creator";
        }
        case Route::Kind::Playlist: {
            const Playlist* playlist = catalogue.find_playlist(route.arg);
            return playlist ? playlist->title : "Playlist";
        }
    }
    return "Home";
}

}  // namespace reko
