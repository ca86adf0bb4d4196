// The fetch worker's notes, applied between frames. A burst of notes is spread over frames: each
// call takes what is waiting, up to a fixed number, and never waits for more. What a note does to
// the catalogue is the model's rule; the application plays streams and asks for creators.

#include <string>
#include <vector>

#include "app/reko_app.h"
#include "model/note_rules.h"
#include "platform/base/log.h"

namespace reko {

namespace {

constexpr std::string_view k_log_target = "reko::app";
constexpr size_t k_notes_per_call = 32;
constexpr std::string_view k_media_controls_id = "mavo-reko";
constexpr std::string_view k_media_controls_name = "Mavo Reko";

}  // namespace

bool RekoApp::apply_worker_notes() {
    if (!fetch_) return false;
    std::vector<WorkerNote> notes = fetch_->take_notes(k_notes_per_call);
    if (notes.empty()) return false;

    NoteOutcome outcome;
    for (WorkerNote& note : notes) {
        // The offline window shows the sample catalogue, whatever the worker finds out about the
        // live services it asks for community data or searches: its source stays the sample's,
        // and a live search that failed leaves the sample's matches on the page.
        if (!live_ && std::holds_alternative<worker_note::Status>(note)) continue;
        if (auto* results = std::get_if<worker_note::SearchResults>(&note); results && !live_) results->failure.clear();
        note_creator_answer(note);
        const Route before = state_.route;
        NoteOutcome applied = apply_note(state_, std::move(note));
        // Navigation follows a route the note rewrote: search results name the query they answer.
        if (state_.route != before && nav_.current == before) nav_.current = state_.route;
        if (applied.play) play_stream(*applied.play);
        outcome.merge(std::move(applied));
    }

    // Liked videos show as liked once the catalogue knows them.
    if (outcome.changed) (void)library_.show_likes(state_);
    if (outcome.changed) follow_creator_route();
    for (const std::string& id : outcome.wanted_creators) request_creator(id);
    return outcome.changed;
}

void RekoApp::note_creator_answer(const WorkerNote& note) {
    const auto now = CreatorAsks::Clock::now();
    if (const auto* page = std::get_if<worker_note::ChannelPage>(&note)) {
        creator_asks_.answered(page->channel.id, now);
    } else if (const auto* failed = std::get_if<worker_note::PageUnavailable>(&note);
               failed && failed->kind == worker_note::PageKind::Channel) {
        creator_asks_.failed(failed->id, now);
    }
}

void RekoApp::follow_creator_route() {
    if (state_.route.kind != Route::Kind::Channel || state_.find_channel(state_.route.arg)) return;
    const Channel* creator = state_.find_creator(state_.route.arg);
    if (!creator) return;
    const Route named = Route::channel(creator->id);
    if (nav_.current == state_.route) nav_.current = named;
    state_.route = named;
}

void RekoApp::play_stream(const worker_note::Stream& stream) {
    (void)player_->open(stream.url);
    player_->play();
    if (const Video* video = state_.find_video(stream.video_id)) {
        const bool community_title = state_.settings.dearrow && state_.settings.dearrow_titles;
        player_->set_now_playing(video->display_title(community_title), video->channel_name, video->thumbnail_url);
    }
    if (live_ && !media_controls_enabled_) {
        player_->enable_mpris(k_media_controls_id, k_media_controls_name);
        media_controls_enabled_ = true;
    }
    stream_video_ = stream.video_id;
    mavo::log::debug(k_log_target, "stream loaded into player",
                     {{"quality", stream.label}, {"has_audio", stream.has_audio ? "true" : "false"}});
}

}  // namespace reko
