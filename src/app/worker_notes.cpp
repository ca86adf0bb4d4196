// The fetch worker's notes, applied to the model between frames. A burst of notes is spread over
// frames: each call takes what is waiting, up to a fixed number, and never waits for more.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>


#include "platform/base/overloaded.h"
#include "app/reko_app.h"
#include "platform/base/log.h"
#include "platform/base/text.h"

namespace reko {

namespace {

constexpr std::string_view k_log_target = "reko::app";
constexpr size_t k_notes_per_call = 32;
constexpr size_t k_creators_per_search = 6;
constexpr std::string_view k_media_controls_id = "mavo-reko";
constexpr std::string_view k_media_controls_name = "Mavo Reko";

// A video as it arrives from any listing: its creator made known, the creator's avatar filled
// when the listing carries one, then the video itself stored.
void merge_listed_video(Catalogue& model, Video video) {
    model.ensure_channel(video.channel_id, video.channel_name);
    model.fill_channel_avatar(video.channel_id, video.channel_name, video.channel_avatar_url);
    model.upsert_video(std::move(video));
}

// A creator from search results only fills what the known record lacks: the channel page is the
// authority on name and description.
void merge_search_creator(Catalogue& model, const Channel& found) {
    Channel* known = model.find_channel(found.id);
    if (!known) {
        model.channels.push_back(found);
        return;
    }
    if (known->avatar_url.empty()) known->avatar_url = found.avatar_url;
    if (known->subscribers == 0) known->subscribers = found.subscribers;
    if (known->handle == known->id && !found.handle.empty()) known->handle = found.handle;
    known->verified = known->verified || found.verified;
}

std::string live_failure_text(std::string_view failure) {
    constexpr size_t k_longest_failure = 300;
    std::string text = mavo::text::make_valid_utf8(failure);
    if (text.size() > k_longest_failure) {
        size_t cut = k_longest_failure;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "…";
    }
    return fmt::format("The live catalogue could not be read: {}", text);
}

}  // namespace

bool RekoApp::apply_worker_notes() {
    if (!fetch_) return false;
    std::vector<WorkerNote> notes = fetch_->take_notes(k_notes_per_call);
    if (notes.empty()) return false;

    bool changed = false;
    std::vector<std::string> wanted_creators;
    auto want_creator = [&](const std::string& id) {
        if (std::ranges::find(wanted_creators, id) == wanted_creators.end()) wanted_creators.push_back(id);
    };

    for (WorkerNote& note : notes) {
        std::visit(
            mavo::Overloaded{
                [&](worker_note::Segments& n) {
                    if (Video* video = state_.find_video(n.video_id)) {
                        video->sponsor = std::move(n.segments);
                        changed = true;
                    }
                },
                [&](worker_note::Branding& n) {
                    if (Video* video = state_.find_video(n.video_id)) {
                        if (n.branding.title) video->dearrow_title = n.branding.title;
                        video->dearrow_thumb = n.branding.thumbnail.has_value();
                        changed = true;
                    }
                    if (n.branding.thumbnail && !n.branding.thumbnail->empty()) {
                        state_.community_thumbnails[n.video_id] = *n.branding.thumbnail;
                        changed = true;
                    }
                },
                [&](worker_note::Dislikes& n) {
                    state_.dislikes[n.video_id] = n.count;
                    changed = true;
                },
                [&](worker_note::SearchResults& n) {
                    state_.search_loading = false;
                    state_.search_error.reset();
                    std::vector<std::string> video_ids, playlist_ids, channel_ids, video_creators;
                    for (Video& video : n.videos) {
                        video_ids.push_back(video.id);
                        video_creators.push_back(video.channel_id);
                        merge_listed_video(state_, std::move(video));
                    }
                    for (Playlist& playlist : n.playlists) {
                        playlist_ids.push_back(playlist.id);
                        state_.ensure_channel(playlist.channel_id, playlist.channel_name);
                        state_.upsert_playlist(std::move(playlist));
                    }
                    for (const Channel& creator : n.channels) {
                        channel_ids.push_back(creator.id);
                        state_.fill_channel_avatar(creator.id, creator.name, creator.avatar_url);
                        merge_search_creator(state_, creator);
                    }
                    state_.share_channel_avatars_by_name();
                    state_.search_query = n.query;
                    state_.search_video_ids = std::move(video_ids);
                    state_.search_playlist_ids = std::move(playlist_ids);
                    state_.search_channel_ids = std::move(channel_ids);
                    // Results of an older query still replace the page, so the route must say
                    // which query they answer.
                    if (state_.route.kind == Route::Kind::Search) {
                        if (nav_.current == state_.route) nav_.current.arg = n.query;
                        state_.route.arg = n.query;
                    }
                    std::vector<std::string> avatars = state_.channel_ids_wanting_avatar(video_creators);
                    if (avatars.size() > k_creators_per_search) avatars.resize(k_creators_per_search);
                    for (const std::string& id : avatars) want_creator(id);
                    changed = true;
                },
                [&](worker_note::PlaylistPage& n) {
                    for (Video& video : n.videos) {
                        state_.ensure_channel(video.channel_id, video.channel_name);
                        state_.set_channel_avatar_if_missing(video.channel_id, video.channel_avatar_url);
                        state_.upsert_video(std::move(video));
                    }
                    state_.ensure_channel(n.playlist.channel_id, n.playlist.channel_name);
                    state_.upsert_playlist(std::move(n.playlist));
                    changed = true;
                },
                [&](worker_note::Feed& n) {
                    for (const Video& video : n.videos) {
                        state_.ensure_channel(video.channel_id, video.channel_name);
                        state_.fill_channel_avatar(video.channel_id, video.channel_name, video.channel_avatar_url);
                    }
                    std::vector<std::string> trending_ids;
                    trending_ids.reserve(n.videos.size());
                    for (const Video& video : n.videos) trending_ids.push_back(video.id);
                    state_.trending_ids = std::move(trending_ids);
                    state_.videos = std::move(n.videos);
                    state_.share_channel_avatars_by_name();
                    state_.search_query.clear();
                    state_.search_video_ids.clear();
                    state_.related_for.clear();
                    state_.related_ids.clear();
                    state_.source = SourceStatus{std::string(k_live_label), true};
                    state_.home_loading = false;
                    state_.home_error.reset();
                    changed = true;
                },
                [&](worker_note::VideoDetails& n) {
                    const std::string video_id = n.video.id;
                    const std::string creator_id = n.video.channel_id;
                    merge_listed_video(state_, std::move(n.video));
                    if (!creator_id.empty()) {
                        const Channel* creator = state_.find_channel(creator_id);
                        if (!creator || creator->avatar_url.empty() || creator->subscribers == 0) want_creator(creator_id);
                    }
                    std::vector<std::string> related_ids;
                    for (Video& related : n.related) {
                        related_ids.push_back(related.id);
                        merge_listed_video(state_, std::move(related));
                    }
                    state_.share_channel_avatars_by_name();
                    if (!related_ids.empty()) {
                        state_.related_for = video_id;
                        state_.related_ids = std::move(related_ids);
                    }
                    changed = true;
                },
                [&](worker_note::Comments& n) {
                    if (Video* video = state_.find_video(n.video_id)) {
                        video->comments = std::move(n.comments);
                        changed = true;
                    }
                },
                [&](worker_note::ChannelPage& n) {
                    state_.fill_channel_avatar(n.channel.id, n.channel.name, n.channel.avatar_url);
                    state_.upsert_channel(std::move(n.channel));
                    for (Video& upload : n.uploads) merge_listed_video(state_, std::move(upload));
                    state_.share_channel_avatars_by_name();
                    changed = true;
                },
                [&](worker_note::Status& n) {
                    if (!n.live && mavo::text::to_lower(n.label).find("offline") != std::string::npos) {
                        state_.home_loading = false;
                        state_.search_loading = false;
                    }
                    // A broken catalogue source is not the network being down: the home page says what failed.
                    if (!n.live && !n.failure.empty() && state_.videos.empty()) {
                        state_.home_error = live_failure_text(n.failure);
                        changed = true;
                    }
                    SourceStatus status{std::move(n.label), n.live};
                    if (status != state_.source) {
                        state_.source = std::move(status);
                        changed = true;
                    }
                },
                [&](worker_note::Stream& n) {
                    if (state_.route.kind != Route::Kind::Watch || state_.route.arg != n.video_id) return;
                    (void)player_->open(n.url);
                    player_->play();
                    if (const Video* video = state_.find_video(n.video_id)) {
                        const bool community_title = state_.settings.dearrow && state_.settings.dearrow_titles;
                        player_->set_now_playing(video->display_title(community_title), video->channel_name,
                                                 video->thumbnail_url);
                    }
                    if (live_ && !media_controls_enabled_) {
                        player_->enable_mpris(k_media_controls_id, k_media_controls_name);
                        media_controls_enabled_ = true;
                    }
                    stream_video_ = n.video_id;
                    state_.playing = true;
                    mavo::log::debug(k_log_target, "stream loaded into player",
                                     {{"quality", n.label}, {"has_audio", n.has_audio ? "true" : "false"}});
                    changed = true;
                },
                [&](worker_note::StreamUnavailable& n) {
                    if (state_.route.kind != Route::Kind::Watch || state_.route.arg != n.video_id) return;
                    state_.unplayable_video = n.video_id;
                    changed = true;
                },
                [&](worker_note::Log& n) { mavo::log::debug(k_log_target, "reko worker note", {{"note", n.text}}); },
            },
            note);
    }

    for (const std::string& id : wanted_creators) request_creator(id);
    return changed;
}

}  // namespace reko
