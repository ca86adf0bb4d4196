#include "model/note_rules.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/base/text.h"

namespace reko {

namespace {

constexpr std::string_view k_log_target = "reko::app";
constexpr size_t k_creators_per_search = 6;

// A video as it arrives from any answer: its creator made known, the creator's avatar filled
// when the answer carries one, then the video itself stored.
void merge_listed_video(Catalogue& model, Video video, RecordSource origin = RecordSource::Listing) {
    model.ensure_channel(video.channel_id, video.channel_name);
    model.fill_channel_avatar(video.channel_id, video.channel_name, video.channel_avatar_url);
    model.upsert_video(std::move(video), origin);
}

constexpr size_t k_longest_failure = 300;

std::string live_failure_text(std::string_view failure) {
    return fmt::format("The live catalogue could not be read: {}",
                       mavo::text::cut_to_bytes(mavo::text::make_valid_utf8(failure), k_longest_failure));
}

// The video's related list, in the site's order, becomes its "Up next"; an empty one leaves the
// list known before.
void keep_related(Catalogue& model, const std::string& video_id, std::vector<Video> related) {
    std::vector<std::string> related_ids;
    related_ids.reserve(related.size());
    for (Video& video : related) {
        related_ids.push_back(video.id);
        merge_listed_video(model, std::move(video));
    }
    model.share_channel_avatars_by_name();
    if (related_ids.empty()) return;
    model.related_for = video_id;
    model.related_ids = std::move(related_ids);
}

NoteOutcome changed() {
    NoteOutcome outcome;
    outcome.changed = true;
    return outcome;
}

void want_creator(NoteOutcome& outcome, const std::string& id) {
    if (std::ranges::find(outcome.wanted_creators, id) == outcome.wanted_creators.end())
        outcome.wanted_creators.push_back(id);
}

}  // namespace

void NoteOutcome::merge(NoteOutcome other) {
    changed = changed || other.changed;
    for (const std::string& id : other.wanted_creators) want_creator(*this, id);
}

NoteOutcome apply_note(Catalogue& model, worker_note::Segments note) {
    Video* video = model.find_video(note.video_id);
    if (!video) return {};
    video->sponsor = std::move(note.segments);
    return changed();
}

NoteOutcome apply_note(Catalogue& model, worker_note::Branding note) {
    NoteOutcome outcome;
    if (Video* video = model.find_video(note.video_id)) {
        if (note.branding.title) video->dearrow_title = note.branding.title;
        video->dearrow_thumb = note.branding.thumbnail.has_value();
        outcome.changed = true;
    }
    if (note.branding.thumbnail && !note.branding.thumbnail->empty()) {
        model.community_thumbnails[note.video_id] = *note.branding.thumbnail;
        outcome.changed = true;
    }
    return outcome;
}

NoteOutcome apply_note(Catalogue& model, worker_note::Dislikes note) {
    model.dislikes[note.video_id] = note.count;
    return changed();
}

NoteOutcome apply_note(Catalogue& model, worker_note::SearchResults note) {
    model.search_loading = false;
    model.search_error.reset();
    std::vector<std::string> video_ids, playlist_ids, channel_ids, video_creators;
    for (Video& video : note.videos) {
        video_ids.push_back(video.id);
        video_creators.push_back(video.channel_id);
        merge_listed_video(model, std::move(video));
    }
    for (Playlist& playlist : note.playlists) {
        playlist_ids.push_back(playlist.id);
        model.ensure_channel(playlist.channel_id, playlist.channel_name);
        model.upsert_playlist(std::move(playlist));
    }
    for (Channel& creator : note.channels) {
        channel_ids.push_back(creator.id);
        model.fill_channel_avatar(creator.id, creator.name, creator.avatar_url);
        model.complete_channel(std::move(creator));
    }
    model.share_channel_avatars_by_name();
    model.search_query = note.query;
    // Without it the page would say nothing matched, when nothing could be asked.
    if (!note.failure.empty() && video_ids.empty() && playlist_ids.empty() && channel_ids.empty())
        model.search_error = live_failure_text(note.failure);
    model.search_video_ids = std::move(video_ids);
    model.search_playlist_ids = std::move(playlist_ids);
    model.search_channel_ids = std::move(channel_ids);
    // Results of an older query still replace the page, so the route must say which query they
    // answer.
    if (model.route.kind == Route::Kind::Search) model.route.arg = note.query;

    NoteOutcome outcome = changed();
    std::vector<std::string> avatars = model.channel_ids_wanting_avatar(video_creators);
    if (avatars.size() > k_creators_per_search) avatars.resize(k_creators_per_search);
    for (const std::string& id : avatars) want_creator(outcome, id);
    return outcome;
}

NoteOutcome apply_note(Catalogue& model, worker_note::PlaylistPage note) {
    // A page that lists nothing says so rather than loading for ever.
    if (note.videos.empty()) {
        model.playlist_trouble[note.playlist.id] = PageTrouble{false, {}};
    } else {
        model.playlist_trouble.erase(note.playlist.id);
    }
    for (Video& video : note.videos) {
        model.ensure_channel(video.channel_id, video.channel_name);
        model.set_channel_avatar_if_missing(video.channel_id, video.channel_avatar_url);
        model.upsert_video(std::move(video));
    }
    model.ensure_channel(note.playlist.channel_id, note.playlist.channel_name);
    model.upsert_playlist(std::move(note.playlist));
    return changed();
}

NoteOutcome apply_note(Catalogue& model, worker_note::Feed note) {
    for (const Video& video : note.videos) {
        model.ensure_channel(video.channel_id, video.channel_name);
        model.fill_channel_avatar(video.channel_id, video.channel_name, video.channel_avatar_url);
    }
    std::vector<std::string> trending_ids;
    trending_ids.reserve(note.videos.size());
    for (const Video& video : note.videos) trending_ids.push_back(video.id);
    model.trending_ids = std::move(trending_ids);
    // The video being watched stays known: a feed arriving late must not turn its page into
    // "Video unavailable" while it plays.
    std::optional<Video> watched;
    if (model.route.kind == Route::Kind::Watch) {
        if (const Video* video = model.find_video(model.route.arg)) watched = *video;
    }
    const bool watched_detailed = watched && model.detailed_video_ids.contains(watched->id);
    model.replace_videos(std::move(note.videos));
    if (watched && model.find_video(watched->id) == nullptr)
        model.upsert_video(std::move(*watched), watched_detailed ? RecordSource::Details : RecordSource::Listing);
    model.share_channel_avatars_by_name();
    model.search_query.clear();
    model.search_video_ids.clear();
    model.related_for.clear();
    model.related_ids.clear();
    model.source = SourceStatus{std::string(k_live_label), true};
    model.home_loading = false;
    model.home_error.reset();
    return changed();
}

NoteOutcome apply_note(Catalogue& model, worker_note::VideoDetails note) {
    NoteOutcome outcome = changed();
    const std::string video_id = note.video.id;
    const std::string creator_id = note.video.channel_id;
    model.video_trouble.erase(video_id);
    merge_listed_video(model, std::move(note.video), RecordSource::Details);
    if (!creator_id.empty()) {
        const Channel* creator = model.find_channel(creator_id);
        if (!creator || creator->avatar_url.empty() || creator->subscribers == 0) want_creator(outcome, creator_id);
    }
    keep_related(model, video_id, std::move(note.related));
    return outcome;
}

NoteOutcome apply_note(Catalogue& model, worker_note::RelatedVideos note) {
    keep_related(model, note.video_id, std::move(note.videos));
    return changed();
}

NoteOutcome apply_note(Catalogue& model, worker_note::Comments note) {
    Video* video = model.find_video(note.video_id);
    if (!video) return {};
    model.comments_trouble.erase(note.video_id);
    video->comments = std::move(note.comments);
    return changed();
}

NoteOutcome apply_note(Catalogue& model, worker_note::ChannelPage note) {
    const std::string creator_id = note.channel.id;
    model.channel_trouble.erase(creator_id);
    model.fill_channel_avatar(note.channel.id, note.channel.name, note.channel.avatar_url);
    model.upsert_channel(std::move(note.channel));
    std::vector<std::string> upload_ids;
    for (Video& upload : note.uploads) {
        upload_ids.push_back(upload.id);
        merge_listed_video(model, std::move(upload));
    }
    model.channel_upload_ids[creator_id] = std::move(upload_ids);
    model.share_channel_avatars_by_name();
    return changed();
}

NoteOutcome apply_note(Catalogue& model, worker_note::Status note) {
    // Only the home page's wait ends here: a search runs beside the home listing and ends its
    // own wait with its results, whatever the listing found.
    if (!note.live && mavo::text::to_lower(note.label).find("offline") != std::string::npos) model.home_loading = false;
    NoteOutcome outcome;
    // A broken catalogue source is not the network being down: the home page says what failed.
    if (!note.live && !note.failure.empty() && model.videos.empty()) {
        model.home_error = live_failure_text(note.failure);
        outcome.changed = true;
    }
    SourceStatus status{std::move(note.label), note.live};
    if (status == model.source) return outcome;
    model.source = std::move(status);
    return changed();
}

NoteOutcome apply_note(Catalogue& model, worker_note::Stream note) {
    if (model.route.kind != Route::Kind::Watch || model.route.arg != note.video_id) return {};
    model.playing = true;
    NoteOutcome outcome = changed();
    outcome.play = std::move(note);
    return outcome;
}

NoteOutcome apply_note(Catalogue& model, worker_note::StreamUnavailable note) {
    if (model.route.kind != Route::Kind::Watch || model.route.arg != note.video_id) return {};
    model.unplayable_video = std::move(note.video_id);
    return changed();
}

namespace {

std::map<std::string, PageTrouble>& troubles_of(Catalogue& model, worker_note::PageKind kind) {
    switch (kind) {
        case worker_note::PageKind::Playlist:
            return model.playlist_trouble;
        case worker_note::PageKind::Channel:
            return model.channel_trouble;
        case worker_note::PageKind::Video:
            return model.video_trouble;
        case worker_note::PageKind::Comments:
            return model.comments_trouble;
    }
    return model.playlist_trouble;
}

}  // namespace

NoteOutcome apply_note(Catalogue& model, worker_note::PageUnavailable note) {
    // Nothing else changes: what was known of the playlist, creator or video stays as it was.
    troubles_of(model, note.kind)[note.id] =
        PageTrouble{true, mavo::text::cut_to_bytes(mavo::text::make_valid_utf8(note.reason), k_longest_failure),
                    note.site_sentence};
    return changed();
}

NoteOutcome apply_note(Catalogue& model, worker_note::MissingPart note) {
    // Nothing else shows why yt-dlp is not used: the window falls back to the site's web API,
    // whose errors would be all the user sees.
    mavo::log::warn(k_log_target, "a part of the installation is missing",
                    {{"part", note.part}, {"needed_by", note.needed_by}});
    std::string notice = fmt::format(
        "Part of Reko's installation is missing: {} must sit beside the reko program. Until it does, {} can't be used.",
        note.part, note.needed_by);
    if (model.install_notice == notice) return {};
    model.install_notice = std::move(notice);
    return changed();
}

NoteOutcome apply_note(Catalogue&, worker_note::Log note) {
    // Log notes carry what the site and yt-dlp said; on its way to a terminal it moves nothing.
    mavo::log::debug(k_log_target, "reko worker note",
                     {{"note", mavo::text::replace_control_chars(note.text, "\uFFFD")}});
    return {};
}

NoteOutcome apply_note(Catalogue& model, WorkerNote note) {
    return std::visit([&](auto& n) { return apply_note(model, std::move(n)); }, note);
}

}  // namespace reko
