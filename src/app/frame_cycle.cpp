// What the application does every frame, and its answers to the toolkit's wake-up questions.

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "app/prepared_library.h"
#include "app/reko_app.h"
#include "history_store/legacy_history.h"
#include "library/device_sync_import.h"
#include "library/storage_notice.h"
#include "model/text_format.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/ui/widget/wake.h"

namespace reko {

namespace {

// A long library is read for the Subscriptions page this many subscription reads at a time, while
// the frame's share of time lasts.
constexpr size_t k_subscription_reads_per_step = 256;
constexpr std::chrono::microseconds k_subscriptions_read_budget{2000};

// Of the records the page showed without knowing them: how many latest are kept, and how many
// are asked for at once.
constexpr size_t k_wanted_records_kept = 16;
constexpr size_t k_wanted_records_per_round = 3;

bool is_watching(const Catalogue& state, const std::optional<std::string>& video) {
    return state.route.kind == Route::Kind::Watch && video == state.route.arg;
}

}  // namespace

void RekoApp::sync(mavo::doc::Document& document, const ui::SyncCtx& ctx) {
    if (ctx.wake) connect_wake(*ctx.wake);
    take_prepared_library(ctx.prepared);
    // What changed the library since the last frame was not the import's doing.
    if (read_shared_settings(document)) {
        dirty_ = true;
        pulled_import_.library_changed();
    }
    if (note_library_storage(ctx.storage)) dirty_ = true;
    if (note_library_loading(ctx.storage)) dirty_ = true;
    // Until both files are read the devices would be told an empty library, and what they send
    // would be checked against one: both wait.
    const bool loading = library_or_history_loading();

    if (!first_sync_done_ && !loading) {
        first_sync_done_ = true;
        // A refused snapshot is not retried: the worker syncs again on its own schedule.
        (void)device_sync_.send(sync_command::Sync{library_snapshot()});
    }

    bool status_changed = false;
    std::vector<PulledChanges> pulled = drain_device_sync_results(status_changed);
    if (status_changed) dirty_ = true;
    if (!pulled.empty()) import_pass_ = device_sync_.pulled_pass();
    // The worker's automatic pass tells the devices the library as it is now.
    if (!loading && device_sync_.take_library_request())
        (void)device_sync_.send(sync_command::Sync{library_snapshot()});
    for (PulledChanges& changes : pulled)
        pulled_import_.add(std::move(changes.subscriptions), std::move(changes.history), unix_millis_now());
    if (!loading && import_pulled_batch(document)) dirty_ = true;

    if (read_shared_settings(document)) dirty_ = true;

    // After a failure the migration waits for the store to take a change again (or the next
    // start): tried every frame, it would save and warn every frame.
    if (!loading && !legacy_migration_failed_ && !history_.legacy_migrated()) {
        const auto migrated = migrate_legacy_history(
            document, state_.profile,
            [this](const OwnerHistoryAction& action) { return apply_owner_history_action(action); });
        if (migrated == LegacyMigration::Completed) dirty_ = true;
        if (migrated == LegacyMigration::Retry) legacy_migration_failed_ = true;
    }
    if (refresh_owner_history()) dirty_ = true;

    if (read_subscriptions_for_page()) dirty_ = true;

    if (live_ && !home_requested_) {
        home_requested_ = true;
        request_if_live(FetchRequest::trending());
    }

    apply_pause_rules();

    if (state_.palette_open) {
        std::string text = ui::local_state::get(*palette_cell_);
        if (text != state_.palette_text) {
            state_.palette_text = std::move(text);
            dirty_ = true;
        }
    }

    if (view_) view_->sync(document, ctx);
    ask_for_shown_records();

    player_->pump_media_controls();
    apply_player_setting_events(document);

    if (is_watching(state_, stream_video_) && follow_playhead()) dirty_ = true;
    synced_ = true;
}

// A quality picked in the player's menu is stored like a click on a quality control: set in the
// model alone, the next read of the shared settings would undo it.
void RekoApp::apply_player_setting_events(mavo::doc::Document& document) {
    for (const auto& event : player_->take_setting_events()) {
        const std::optional<Intent> intent = widgets::player_host::intent_for_setting_event(event);
        if (!intent) continue;
        const std::string before = state_.settings.preferred_quality;
        dispatch_shared_action(*intent, &document);
        apply_intent(*intent);
        if (state_.settings.preferred_quality != before) dirty_ = true;
    }
}

bool RekoApp::follow_playhead() {
    const uint64_t position_ms = player_->position_ms();
    const std::optional<uint64_t> duration_ms = player_->duration_ms();
    state_.position = double(position_ms) / 1000.0;
    state_.playing = player_->is_playing();

    bool changed = sponsor_auto_skip();

    std::optional<double> marker;
    if (const Video* video = state_.find_video(state_.route.arg))
        if (const Segment* shown =
                widgets::player_host::shown_segment(video->sponsor, state_.settings, state_.position))
            marker = shown->end;
    if (marker != segment_end_) {
        segment_end_ = marker;
        changed = true;
    }

    if (widgets::player_host::near_end(position_ms, duration_ms) && autoplay_next()) changed = true;
    return changed;
}

bool RekoApp::read_shared_settings(const mavo::doc::Document& document) { return library_.refresh(document, state_); }

// The library read where the file was read: the next read of the library starts from it.
void RekoApp::take_prepared_library(std::unique_ptr<mavo_ui::persist::Prepared>* prepared) {
    if (!prepared) return;
    auto* library = dynamic_cast<PreparedLibrary*>(prepared->get());
    if (!library) return;
    library_.offer(std::move(library->read));
    prepared->reset();
}

// The pass that brought an import ends "up to date" (which it is, now); the status says what came
// in instead, and a failure keeps its text after it. Any other status, a later pass's above all,
// says what it says.
SyncStatus RekoApp::shown_sync_status() const {
    SyncStatus shown = device_sync_.status();
    if (!import_status_ || shown.pass == 0 || shown.pass != import_status_->pass || shown.kind == sync_kind::k_syncing)
        return shown;
    const std::string& brought = import_status_->text;
    shown.text = shown.kind == sync_kind::k_ready ? brought : fmt::format("{} {}", brought, shown.text);
    return shown;
}

// The links themselves are made on the sync worker's thread: thousands of them would cost a frame.
LibrarySnapshot RekoApp::library_snapshot() const { return LibrarySnapshot{{}, subscription_links_later(state_)}; }

std::vector<PulledChanges> RekoApp::drain_device_sync_results(bool& status_changed) {
    return device_sync_.drain(status_changed);
}

// The page tells which records it shows without knowing them as they come into view. The live
// window asks for a few at a time, and only while the fetch worker has nothing else to do: what
// the user asked for comes first, and a long list is never asked for at once. Only the latest
// few told are kept: what was scrolled past long ago is no longer on screen.
void RekoApp::ask_for_shown_records() {
    for (UnknownRecord& record : intents_.take_shown()) {
        if (!live_) continue;
        std::erase(wanted_, record);
        wanted_.push_back(std::move(record));
        if (wanted_.size() > k_wanted_records_kept) wanted_.pop_front();
    }
    if (wanted_.empty() || fetch_busy()) return;
    for (size_t asked = 0; asked < k_wanted_records_per_round && !wanted_.empty();) {
        const UnknownRecord record = std::move(wanted_.front());
        wanted_.pop_front();
        if (record.kind == UnknownRecord::Kind::Creator) {
            const auto now = CreatorAsks::Clock::now();
            if (state_.find_creator(record.key) || !creator_asks_.may_ask(record.key, now)) continue;
            creator_asks_.asked(record.key, now);
            submit_fetch(FetchRequest::channel(record.key));
        } else {
            if (state_.find_video(record.key) || !requested_videos_.insert(record.key).second) continue;
            submit_fetch(FetchRequest::video_facts(record.key));
        }
        ++asked;
    }
}

// The Subscriptions page of a long library shows its top at once; the rest of the library is read
// here, a share of the frame at a time, and the page is built again once all of it is read. Not
// while devices' lists go in: each of those frames changes the library again.
bool RekoApp::read_subscriptions_for_page() {
    if (state_.route.kind != Route::Kind::Subscriptions || !pulled_import_.empty() || state_.subscriptions_view_made())
        return false;
    const auto started = import_clock_();
    bool read = false;
    do {
        read = state_.make_subscriptions_view(k_subscription_reads_per_step);
    } while (!read && import_clock_() - started < k_subscriptions_read_budget);
    return read;
}

// What devices sent goes in slice by slice while the frame's share of time lasts, until all of it
// is in; then the window says how much came. The clock is read after each item inside a slice, so
// the share is overrun by little: one item, or the one write of the watches the slice took. A frame
// takes one item at least, so a slow one still makes headway.
bool RekoApp::import_pulled_batch(mavo::doc::Document& document) {
    if (pulled_import_.empty()) return false;
    const auto deadline = import_clock_() + k_import_budget;
    bool changed = false;
    while (import_pulled_slice(document, deadline, changed) && !pulled_import_.empty()) {}

    if (pulled_import_.empty()) {
        if (auto summary = import_summary(imported_.subscriptions, imported_.watched)) {
            state_.push_notice(*summary);
            import_status_ = ImportStatus{std::move(*summary), import_pass_};
            changed = true;
        }
        imported_ = {};
    }
    return changed;
}

bool RekoApp::import_pulled_slice(mavo::doc::Document& document, std::chrono::steady_clock::time_point deadline,
                                  bool& changed) {
    bool stepped = false;
    for (size_t step = 0; step < k_import_slice && pulled_import_.subscriptions_waiting(); ++step) {
        for (std::string& link : pulled_import_.next_subscriptions(state_, 1)) {
            bool applied = false;
            import_device_sync_action(action_host_, document, k_app_document_id,
                                      RekoAction::SetSubscription{std::move(link), true}, applied);
            if (applied) ++imported_.subscriptions;
            changed |= applied;
        }
        if (import_clock_() >= deadline) return false;
        stepped = true;
    }

    // The history store knows every watch it has seen, at any age: an item it holds, shown,
    // removed or cleared, is not written again (a second sync of the same device changes nothing).
    // The watches a slice takes are written together, as one change of the history.
    const auto recorded = [&](std::string_view id) { return history_.index().records(id); };
    std::vector<OwnerHistoryAction> entries;
    // What waits for the history's writer is bounded: the rest waits on the device's lists.
    bool in_time = true;
    for (size_t step = 0;
         in_time && step < k_import_slice && entries.size() < history_.room() && pulled_import_.watches_waiting();
         ++step) {
        for (PulledWatch& watch : pulled_import_.next_watches(recorded, 1)) {
            std::string mutation_id = device_sync_mutation_id(state_.profile, watch);
            entries.push_back(OwnerHistoryAction::SetEntry{std::move(watch.video_id), watch.watched_at_ms, true,
                                                           std::move(mutation_id)});
        }
        in_time = import_clock_() < deadline;
        stepped = true;
    }
    size_t applied = 0;
    if (entries.empty()) {
    } else if (history_.apply_all(history_action_host_, entries, applied)) {
        imported_.watched += applied;
        changed |= applied > 0;
    } else {
        // Said once a frame: the next frame tries again.
        show_history_failure();
        changed = true;
        return false;
    }
    return in_time && stepped;
}

// The store keeps its visible history up to date change by change; the model takes what changed
// since the last read, so that a watch costs the same with ten or a hundred thousand entries. A
// whole history is listed on the writer's thread, and the frame only takes the list.
bool RekoApp::refresh_owner_history() {
    // The first frame shows the page at once; the history comes in with a later one.
    const bool news = synced_ && history_.take_writer_news();
    const bool opening_changed = note_history_opening();
    const bool saving_changed = (news && note_history_saving()) || opening_changed;
    return take_history_in() || saving_changed;
}

bool RekoApp::take_history_in() {
    if (history_read_ == history_.revision()) return false;
    const bool model_replaced = !history_read_;
    history_read_ = history_.revision();
    HistoryIndex::Changes changes = history_.take_index_changes();
    std::optional<std::vector<std::string>> listed = history_.take_newest_listed();
    const HistoryIndex& index = history_.index();
    if (!index.has_entries()) return false;
    const bool kept_changed = note_history_kept();
    bool changed = false;
    const size_t own_from = model_replaced ? 0 : history_shown_;
    if (changes.all || (model_replaced && !listed)) {
        changed = show_history(index.newest_ids(), own_from);
    } else {
        if (listed) changed = show_history(std::move(*listed), own_from);
        changed = take_history_changes(state_.history, index, changes) || changed;
    }
    history_shown_ = index.visible_count();
    return changed || kept_changed;
}

bool RekoApp::show_history(std::vector<std::string> shown, size_t own_from) {
    const HistoryIndex& index = history_.index();
    // Entries the store has never recorded (the sample catalogue's) are the model's own, after
    // what the store shows: watching a video must not make them vanish. They are older than
    // anything the store holds.
    std::set<std::string, std::less<>> kept;
    for (size_t i = std::min(own_from, state_.history.size()); i < state_.history.size(); ++i) {
        const std::string& id = state_.history[i];
        if (!index.records(id) && kept.insert(id).second) shown.push_back(id);
    }
    std::swap(state_.history, shown);
    history_.free_behind(std::move(shown));
    return true;
}

// The page says how much the history keeps once it has let older watches go.
bool RekoApp::note_history_kept() {
    const HistoryIndex& index = history_.index();
    const std::optional<size_t> kept = index.let_go() > 0 ? std::optional<size_t>(index.visible_count()) : std::nullopt;
    if (kept == state_.history_kept) return false;
    state_.history_kept = kept;
    return true;
}

// The history's file is read behind the first frames: the page says it is loading until then, and
// that the file needs mending when it could not be read.
bool RekoApp::note_history_opening() {
    bool changed = false;
    if (state_.history_loading != history_.opening()) {
        state_.history_loading = history_.opening();
        changed = true;
    }
    if (history_.recovery_required() && !state_.history_recovery_needed) {
        state_.history_recovery_needed = true;
        state_.history_notice = std::string(k_history_recovery_notice);
        changed = true;
    }
    return changed;
}

bool RekoApp::note_library_loading(const mavo_ui::persist::Health* health) {
    const bool loading = health && health->loading;
    if (loading == state_.library_loading) return false;
    state_.library_loading = loading;
    return true;
}

bool RekoApp::library_or_history_loading() const { return state_.library_loading || history_.opening(); }

// The history keeps what could not be saved in memory; the window says so while that lasts, on the
// History page and, once per new trouble, wherever the user is. The notice follows the latest save:
// one that worked takes it off both.
bool RekoApp::note_history_saving() {
    if (history_.recovery_required()) return false;
    std::optional<std::string> notice;
    if (history_.save_problem()) notice = history_save_notice(*history_.save_problem());
    return show_history_notice(std::move(notice));
}

bool RekoApp::show_history_notice(std::optional<std::string> notice) {
    return state_.follow_notice(state_.history_notice, std::move(notice));
}

// An action the store did not take: the file could not be read (nothing may change until it is
// mended), or the action was refused.
void RekoApp::show_history_failure() {
    std::string notice = history_.recovery_required() ? std::string(k_history_recovery_notice)
                                                      : history_save_notice("the change was refused");
    state_.history_recovery_needed = history_.recovery_required();
    (void)show_history_notice(std::move(notice));
}

// The window keeps showing changes that may not reach the disk: say so, once per new trouble, and
// no longer once a save went through.
bool RekoApp::note_library_storage(const mavo_ui::persist::Health* health) {
    if (!health) return false;
    return state_.follow_notice(state_.library_notice, library_storage_notice(*health));
}

void RekoApp::apply_pause_rules() {
    if (!live_) return;
    if (state_.route.kind == Route::Kind::Watch) {
        if (loaded_video_ == state_.route.arg) return;
        loaded_video_ = state_.route.arg;
        stream_video_.reset();
        state_.unplayable_video.reset();
        // The last video's picture and sound stop here; the player turns its wheel until the
        // new stream is found.
        player_->await_stream();
        submit_fetch(FetchRequest::stream(state_.route.arg));
    } else if (loaded_video_) {
        loaded_video_.reset();
        stream_video_.reset();
        player_->pause();
    }
}

bool RekoApp::sponsor_auto_skip() {
    if (state_.route.kind != Route::Kind::Watch) return false;
    const Video* video = state_.find_video(state_.route.arg);
    if (!video) return false;
    const auto segment = skipper_.next(video->id, video->sponsor, state_.settings, state_.position);
    if (!segment) return false;
    state_.position = segment->end;
    player_->seek_to_ms(uint64_t(std::llround(std::max(segment->end, 0.0) * 1000.0)));
    state_.push_skip_notice(video->id, widgets::player_host::skip_notice(*segment));
    return true;
}

bool RekoApp::autoplay_next() {
    if (state_.route.kind != Route::Kind::Watch) return false;
    const auto next = widgets::player_host::autoplay_next_video(state_, state_.route.arg, state_.position);
    if (!next) return false;
    open_video(*next);
    return true;
}

// ---- the toolkit's questions ---------------------------------------------------------------------

bool RekoApp::take_structure_dirty() {
    const bool was_dirty = std::exchange(dirty_, false);
    const bool notes = apply_worker_notes();
    const bool page = view_ ? view_->take_structure_dirty() : false;
    return was_dirty || notes || page;
}

bool RekoApp::fetch_busy() const { return fetch_ && fetch_->has_work(); }

// Answers and pictures still on their way wake the window when they come (wake.cpp), and so does
// the fetch worker becoming free, which records on screen wait for. Polled only for notes beyond
// what one frame takes, for what devices sent that is still going in, and for records on screen
// while the worker is already free.
bool RekoApp::needs_idle_sync() const {
    const bool worker_busy = fetch_busy();
    const bool reading_subscriptions =
        state_.route.kind == Route::Kind::Subscriptions && pulled_import_.empty() && !state_.subscriptions_view_made();
    // A history whose file is not being read yet gets the frame that starts the reading.
    // What devices sent waits while the history's writer catches up; it wakes the window then.
    return (fetch_ && fetch_->has_notes()) ||
           (!pulled_import_.empty() && !library_or_history_loading() && history_.room() > 0) || reading_subscriptions ||
           (history_.opening() && !history_.reading()) ||
           (live_ && (intents_.has_shown() || (!wanted_.empty() && !worker_busy)));
}

// The player's wheel turns while the stream is looked for.
bool RekoApp::needs_animation_frame() const {
    if (live_ && state_.route.kind == Route::Kind::Watch && loaded_video_ == state_.route.arg &&
        stream_video_ != state_.route.arg && state_.unplayable_video != state_.route.arg)
        return true;
    return view_ ? view_->needs_animation_frame() : false;
}

bool RekoApp::needs_redraw() const {
    if (dirty_) return true;
    return view_ ? view_->needs_redraw() : true;
}

bool RekoApp::is_layout_dirty() const { return view_ ? view_->is_layout_dirty() : true; }

bool RekoApp::layout_needs_measure() const { return view_ ? view_->layout_needs_measure() : is_layout_dirty(); }

// Images still loading change nothing on screen until a widget takes one, and that widget reports
// itself; so only a page about to be rebuilt (or none yet) repaints the whole window.
void RekoApp::collect_damage(std::vector<mavo_ui::Rect>& damage) const {
    if (dirty_ || !view_)
        damage.push_back(viewport_);
    else
        view_->collect_damage(damage);
}

void RekoApp::mark_drawn() {
    // The history's file is read from the first frame on, so that frame neither waits for it nor
    // shares the machine with its reading.
    history_.begin_reading();
    if (view_) view_->mark_drawn();
}

void RekoApp::window_closed() {
    if (mavo::Status written = history_.finish_writing(); !written)
        mavo::log::warn("reko::app", "the watch history could not be written as the window closed",
                        {mavo::log::field("error", written.error())});
    ui::Widget::window_closed();
}

}  // namespace reko
