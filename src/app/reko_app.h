#pragma once
// The application object: one per window, the toolkit's root widget, UI thread only. It owns the
// model state every screen draws from, the owner-local history, the shared player, the links to
// the workers, the built page and the navigation history, and it turns input, intents and
// operations into changes of them.
//
// Dropping it closes the fetch worker's request queue and tells the device-sync worker to stop;
// neither worker is waited for.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/creator_asks.h"
#include "commands/intent.h"
#include "commands/intent_queue.h"
#include "commands/reko_operation.h"
#include "fetch/fetch_request.h"
#include "fetch/fetch_worker.h"
#include "history_store/history_store.h"
#include "history_store/owner_history_action.h"
#include "library/device_sync_import.h"
#include "library/library_view.h"
#include "model/catalogue.h"
#include "model/route.h"
#include "model/worker_note.h"
#include "platform/actions/action_emitter.h"
#include "platform/actions/action_host.h"
#include "platform/ui/image_store/image_store.h"
#include "platform/ui/widget/local_state.h"
#include "platform/ui/widget/scrollable.h"
#include "platform/ui/widget/wake.h"
#include "platform/ui/widget/widget.h"
#include "sync/device_sync.h"
#include "widgets/player_host.h"

namespace reko {

namespace ui = mavo_ui::widget;

// Where back navigation returns to.
struct NavHistory {
    Route current;
    std::vector<Route> back;  // newest last
};

// The back gesture: a primary press near the left edge that travels far enough to the right.
struct EdgeSwipe {
    std::optional<mavo_ui::Point> start;
    double edge_width = 24.0;
    double travel = 80.0;
    bool fired = false;
};

// The user's choice for the navigation sidebar; automatic shows it unless the window is compact.
enum class SidebarMode : uint8_t { Hidden = 0, Shown = 1, Automatic = 2 };

// A yes/no answer that may not be known yet.
enum class Tristate : uint8_t { False = 0, True = 1, Unknown = 2 };

inline constexpr double k_compact_width = 760;
inline constexpr double k_large_text_compact_width = 1760;
inline constexpr double k_rail_width = 86;
inline constexpr double k_wide_rail_width = 264;
inline constexpr double k_narrow_window_width = 480;
inline constexpr float k_large_text_scale = 1.5f;

inline constexpr std::string_view k_history_recovery_notice =
    "Watch history couldn't be opened. The existing local file was preserved; new history will not save. Restore or "
    "replace it in Reko's local data folder, then restart.";
// What the History page says, and a notice wherever the user is, while watches do not reach the
// disk: why (`problem`, the store's reason), or that a save waits for a folder another program holds.
std::string history_save_notice(std::string_view problem);
inline constexpr std::string_view k_operation_contract_error =
    "Reko operation kind does not match its declared contract";
inline constexpr std::string_view k_shared_action_source = "Reko";
// The video site's short links: the share link is this followed by the video id.
inline constexpr std::string_view k_share_link_base = "https://youtu.be/";
inline constexpr std::string_view k_demo_video_fallback = "vid_donut";

// Wall-clock milliseconds since the Unix epoch; 0 before it.
uint64_t unix_millis_now();

// The key under which a page's scroll position persists.
std::string scroll_key(const Route& route);
// The page's title as the window describes itself to assistive technology.
std::string window_title(const Catalogue& catalogue, const Route& route);

class RekoApp final : public ui::Widget, public ui::PlayerControl {
public:
    using ImageStore = mavo_ui::image_store::ImageStore;
    using OffsetCell = ui::scrollable::OffsetCell;
    // Starts the fetch worker at the first submission; tests hand in one that reaches no network.
    using FetchSpawner = std::function<FetchWorker()>;

    // ---- construction (each builder takes the object and hands it back) ----

    // Offline, on the built-in sample catalogue.
    static RekoApp create();
    RekoApp start_live() &&;
    RekoApp with_viewport(double width, double height) &&;
    // Also swaps the history store for one in memory.
    RekoApp with_state(Catalogue state) &&;
    // In place of the store opened at creation (tests: one compacting early); what went wrong
    // opening it is not shown.
    RekoApp with_history(HistoryStore history) &&;
    RekoApp with_image_store(ImageStore images) &&;
    RekoApp with_route(Route route) &&;
    RekoApp with_fetch_spawner(FetchSpawner spawner) &&;
    RekoApp with_device_sync(DeviceSyncHandle handle) &&;
    // The clock that bounds how long one frame spends on slow work: taking in what devices sent,
    // reading a long library for the Subscriptions page.
    RekoApp with_import_clock(std::function<std::chrono::steady_clock::time_point()> clock) &&;
    RekoApp empty() &&;
    RekoApp loading() &&;
    RekoApp device_sync_demo() &&;
    RekoApp with_palette(std::string query) &&;
    RekoApp play_demo() &&;
    RekoApp watch_demo_clip(std::string video_id) &&;
    RekoApp open_and_play(std::string video_id, std::string stream_url) &&;

    RekoApp(RekoApp&&) = default;
    RekoApp& operator=(RekoApp&&) = default;
    ~RekoApp() override = default;

    // ---- state ----

    const Catalogue& state() const { return state_; }
    // Whoever changes the model directly may change its history and library too: both are read
    // again, and the page is built anew (its lists look their records up as they scroll).
    Catalogue& state_mut() {
        history_read_.reset();
        library_.forget();
        dirty_ = true;
        return state_;
    }
    const IntentQueue& intents() const { return intents_; }
    const HistoryStore& history() const { return history_; }
    const LibraryView& library_view() const { return library_; }
    const DeviceSyncHandle& device_sync() const { return device_sync_; }
    const widgets::SharedPlayer& player() const { return player_; }
    const ui::LocalState& search_cell() const { return search_cell_; }
    const ui::LocalState& palette_cell() const { return palette_cell_; }
    const NavHistory& nav() const { return nav_; }
    const std::map<std::string, OffsetCell>& scroll_offsets() const { return scroll_offsets_; }
    const std::optional<ImageStore>& images() const { return images_; }
    bool has_fetch_worker() const { return fetch_.has_value(); }
    // The fetch worker still handles a request, or a note of its waits to be taken.
    bool fetch_busy() const;
    const mavo_ui::Rect& viewport() const { return viewport_; }
    SidebarMode sidebar_mode() const { return sidebar_mode_; }
    void set_sidebar_mode(SidebarMode mode) { sidebar_mode_ = mode; }
    bool sidebar_pinned() const { return sidebar_pinned_; }
    void set_sidebar_pinned(bool pinned) { sidebar_pinned_ = pinned; }
    bool is_live() const { return live_; }
    bool is_dirty() const { return dirty_; }
    const std::optional<std::string>& stream_video() const { return stream_video_; }
    const std::optional<std::string>& loaded_video() const { return loaded_video_; }

    // ---- layout queries ----

    bool is_compact() const;
    double nav_width() const;
    bool sidebar_visible() const;
    void collapse_sidebar_if_compact();
    double content_width() const;
    bool images_pending() const;

    // ---- navigation ----

    // One search replaces another; the same route twice leaves the history as it was.
    void navigate(Route route);
    // The route now current, or none when there is nowhere to go back to.
    std::optional<Route> go_back();
    // Another page is shown: the last page's skip notices and the listings it asked for are left
    // behind, and a creator whose listing was let go is asked for again by the next page needing it.
    void leave_page_for(const Route& route);
    // Asks the fetch worker for a creator's page, unless the creator is complete, already asked
    // for, answered a short while ago or failed lately (CreatorAsks).
    void request_creator(std::string_view channel_id);

    // ---- local operations ----

    void open_video(std::string_view video_id);
    // Only a live application asks for pages, details and streams.
    void request_if_live(FetchRequest request);
    // Starts the fetch worker when there is none; a refused request shows on the model.
    void submit_fetch(FetchRequest request);
    bool apply_owner_history_action(const OwnerHistoryAction& action);
    void current_video_bindings();
    // The device-sync resource offers the named action now (for a peer: on that peer's resource).
    bool device_action_available(std::string_view name, std::optional<std::string_view> peer_id) const;
    bool pair_device(std::string invite);
    bool approve_device(std::string peer_id);
    bool revoke_device(std::string peer_id);

    // ---- frame cycle ----

    // The library as the document holds it, read again only when the document has changed.
    bool read_shared_settings(const mavo::doc::Document& document);
    LibrarySnapshot library_snapshot() const;
    // Whether the status changed, and the pulled changes in arrival order.
    std::vector<PulledChanges> drain_device_sync_results(bool& status_changed);
    bool apply_worker_notes();
    void apply_pause_rules();
    bool sponsor_auto_skip();
    bool autoplay_next();

    // ---- the widget interface ----

    std::string_view type_name() const override { return "reko::app::RekoApp"; }
    std::string_view debug_name() const override { return "RekoApp"; }
    const ui::PlayerControl* as_player_control() const override { return this; }
    ui::PlayerControl* as_player_control_mut() override { return this; }

    void sync(mavo::doc::Document& document, const ui::SyncCtx& ctx) override;
    ui::NodeId build_layout(ui::LayoutTree& tree, const ui::Theme& theme, ui::NodeRegistry& registry) override;
    void apply_layout(const ui::LayoutTree& tree, ui::NodeId node, double origin_x, double origin_y) override;
    void draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
              const ui::Theme& theme, const ui::PaintCtx& paint) override;
    void draw_with_presence(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                            const ui::Theme& theme, const ui::PresenceCtx& presence) override;
    void handle_event(const ui::Event& event, const ui::Modifiers& modifiers, ui::EventCtx& ctx, ui::NodeId node,
                      const ui::LayoutTree& tree) override;

    std::span<const std::unique_ptr<ui::Widget>> children() const override;
    std::span<std::unique_ptr<ui::Widget>> children_mut() override;
    std::span<const std::string_view> action_namespaces() const override;
    mavo_ui::Rect bounds() const override { return viewport_; }
    std::optional<mavo_ui::a11y::AccessNode> accessibility() const override;

    std::optional<ui::ControlInvocation> take_control_invocation() override;
    std::vector<ui::ControlBindingMetadata> control_action_bindings() const override;
    void refresh_control_action_availability(const mavo_actions::AvailabilityContext& context) override;
    void action_resources(std::vector<mavo_actions::Resource>& out) const override;
    ui::SearchProviderList search_providers() const override;
    std::optional<std::vector<mavo_actions::ActionReport>> take_action_host_output() override;
    ui::OperationOutcome perform_operation(const ui::Operation& operation, bool route_to_children,
                                           const ui::PermissionContext& permissions) override;
    ui::OperationOutcome perform_operation_in_tree(const ui::Operation& operation, bool route_to_children,
                                                   const ui::PermissionContext& permissions) override;

    bool needs_idle_sync() const override;
    bool needs_animation_frame() const override;
    bool take_structure_dirty() override;
    bool needs_redraw() const override;
    void collect_damage(std::vector<mavo_ui::Rect>& damage) const override;
    void mark_drawn() override;
    // The watch history's writer finishes what it was given: the process may end right after.
    void window_closed() override;
    bool is_layout_dirty() const override;
    bool layout_needs_measure() const override;

    // ---- the player's mode value ----

    uint8_t player_option() const override;
    std::pair<int64_t, bool> player_value() const override;
    void set_player_option(uint8_t option) override;

private:
    RekoApp(Catalogue state, HistoryStore history);

    void publish_search_text(const std::string& text);
    void publish_palette_text(const std::string& text);
    OffsetCell scroll_offset_cell(const std::string& key);

    // Input.
    bool handle_window_keys(const ui::Event& event, const ui::Modifiers& modifiers, ui::EventCtx& ctx);
    void track_edge_swipe(const ui::Event& event, const ui::EventCtx& ctx);
    void handle_escape(const ui::Event& event, ui::EventCtx& ctx);
    void dispatch_shared_action(const Intent& intent, mavo::doc::Document* document);
    void apply_intent(const Intent& intent);
    const Video* watched_video() const;
    void seek_fraction(double fraction);
    void skip_to(double target_seconds);
    void search_field_text();
    void seek_watched_video(double seconds);
    void open_search_result(const std::string& address);

    // Operations: each command's one implementation, for intents and invoked operations alike.
    void perform(RekoOperation operation);
    void share_video(const std::string& video_id);
    void pair_device_from(std::string invite);
    void record_history_entry(const std::string& video_id);
    void remove_history_entry(const std::string& video_id);
    bool clear_history();
    // Navigates and asks for the page when live; without an id there is nothing to open: the notice.
    void open_page(Route route, FetchRequest request, std::string_view missing);

    // Frame.
    bool import_pulled_batch(mavo::doc::Document& document);
    // True when the Subscriptions page's library has just been read whole: the page is built again.
    bool read_subscriptions_for_page();
    SyncStatus shown_sync_status() const;
    void ask_for_shown_records();
    // A creator page opened by a handle or address goes on under the creator's id once known.
    void follow_creator_route();
    // A creator's page arrived or failed: CreatorAsks remembers it.
    void note_creator_answer(const WorkerNote& note);
    bool refresh_owner_history();
    bool note_history_opening();
    bool note_library_loading(const mavo_ui::persist::Health* health);
    void take_prepared_library(std::unique_ptr<mavo_ui::persist::Prepared>* prepared);
    // The library or the history is still being read: what devices send, and what they are
    // told, waits for both.
    bool library_or_history_loading() const;
    // At most k_import_slice items of each kind, until the deadline; false once it has passed (or
    // nothing more could be taken in this frame).
    bool import_pulled_slice(mavo::doc::Document& document, std::chrono::steady_clock::time_point deadline,
                             bool& changed);
    // What changed in the history store since the last read, into the model's list.
    bool take_history_in();
    // The history's visible ids, newest first, become the model's, followed by its own entries
    // (those of its list from `own_from` on that the store has never recorded).
    bool show_history(std::vector<std::string> shown, size_t own_from);
    bool note_history_kept();
    bool note_history_saving();
    bool show_history_notice(std::optional<std::string> notice);
    void show_history_failure();
    void play_stream(const worker_note::Stream& stream);
    bool note_library_storage(const mavo_ui::persist::Health* health);
    bool follow_playhead();
    void apply_player_setting_events(mavo::doc::Document& document);
    std::unique_ptr<ui::Widget> build_page(const ui::Theme& theme);

    // News for the window: every producer wakes the window's loop through its wake handle.
    void connect_wake(const mavo_ui::wake::WakeHandle& wake);
    void wake_on_notes();
    void wake_on_images();
    void wake_on_history();

    Catalogue state_;
    mavo_actions::ActionHost action_host_;
    mavo_actions::ActionHost history_action_host_;
    HistoryStore history_;
    IntentQueue intents_;
    std::optional<FetchWorker> fetch_;
    DeviceSyncHandle device_sync_;
    std::unique_ptr<ui::Widget> view_;
    ui::LocalState search_cell_;
    ui::LocalState palette_cell_;
    std::optional<std::string> loaded_video_;
    widgets::SharedPlayer player_;
    widgets::player_host::SegmentSkipper skipper_;
    std::optional<mavo_actions::ActionEmitter> play_pause_emitter_;
    std::optional<mavo_actions::ActionEmitter> share_emitter_;
    std::optional<std::string> bound_video_;
    std::optional<std::string> stream_video_;
    std::optional<ImageStore> images_;
    // The window's wake handle, once a sync has brought one.
    std::optional<mavo_ui::wake::WakeHandle> wake_;
    NavHistory nav_;
    std::map<std::string, OffsetCell> scroll_offsets_;
    CreatorAsks creator_asks_;
    std::set<std::string> requested_videos_;
    // Records the page showed without knowing them, oldest first, waiting to be asked for.
    std::deque<UnknownRecord> wanted_;
    // The history store's revision last copied into the model; none forces a read.
    std::optional<uint64_t> history_read_;
    // How many of the model's history entries the store showed at that read: its own come after.
    size_t history_shown_ = 0;
    LibraryView library_;
    // What devices sent and the library and the history have yet to take, and how much of it
    // came in since the queue was last empty.
    PulledImport pulled_import_;
    std::function<std::chrono::steady_clock::time_point()> import_clock_ = [] {
        return std::chrono::steady_clock::now();
    };
    struct ImportCounts {
        size_t subscriptions = 0;
        size_t watched = 0;
    } imported_;
    // The sync pass whose pulled changes are going in now.
    uint64_t import_pass_ = 0;
    // What the last import brought, shown as the device-sync status of the pass that brought it.
    struct ImportStatus {
        std::string text;
        uint64_t pass = 0;
    };
    std::optional<ImportStatus> import_status_;
    bool legacy_migration_failed_ = false;
    FetchSpawner spawn_fetch_;

    mavo_ui::Rect viewport_;
    double compact_width_ = k_compact_width;
    double rail_width_ = k_rail_width;
    float text_scale_ = 1.0f;
    SidebarMode sidebar_mode_ = SidebarMode::Automatic;
    bool sidebar_pinned_ = false;
    Tristate compact_ = Tristate::Unknown;
    Tristate compact_at_build_ = Tristate::Unknown;
    // The route the view was last built for.
    std::optional<Route> built_route_;
    bool live_ = false;
    bool home_requested_ = false;
    bool first_sync_done_ = false;
    // The first frame has been synced: what is read behind it may come in now.
    bool synced_ = false;
    bool dirty_ = false;
    bool media_controls_enabled_ = false;
    std::optional<double> segment_end_;
    std::optional<ui::NodeId> root_node_;
    EdgeSwipe swipe_;
    mavo_ui::Point last_pointer_;
};

}  // namespace reko
