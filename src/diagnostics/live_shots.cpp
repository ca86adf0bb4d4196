/*
 * Runs the live-shots mode: it finds yt-dlp, writes a watch still of the demo video only after the
 * media engine has shown a real picture, then runs one live search and writes search, Home and
 * playlist stills from its results. One RunLimit covers the whole run: every wait goes through
 * limit.cut, and limit.passed is checked before each later network stage. CreatorPages keeps each
 * yt-dlp creator answer, so the watch still and the avatar repair in the search share lookups.
 * Stills holds the folder and theme and remembers the status of a failed write for the caller to
 * return. The watch outcome is kept to the end, so a missing picture turns an otherwise finished
 * run into k_status_no_picture.
 */
#include "diagnostics/live_shots.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "app/image_loader.h"
#include "app/reko_app.h"
#include "backend/site_pages.h"
#include "diagnostics/engine_probe.h"
#include "diagnostics/mode_switches.h"
#include "platform/doc/document.h"
#include "platform/ui/shot_frame.h"

namespace reko::diagnostics {
namespace {

using namespace std::chrono_literals;
using mavo_ui::image_store::ImageStore;
using mavo_ui::launch::shot_frame::ShotFrame;

constexpr std::chrono::milliseconds k_watch_avatar_wait = 20s;
constexpr std::chrono::milliseconds k_search_images_wait = 45s;
constexpr std::chrono::milliseconds k_playlist_images_wait = 30s;
// Pause between two syncs of the player in wait_for_picture.
constexpr auto k_picture_poll = 15ms;
// At most this many creators without an avatar are looked up in search_catalogue, those with the
// most results first.
constexpr std::size_t k_avatar_repairs = 5;
constexpr std::string_view k_mode = "live-shots";

// Stands in for the demo video's record when yt-dlp cannot describe it.
Video fallback_demo_record(const ServiceHosts& hosts) {
    // channel_id stays empty, so watch_still asks for no creator page when this record is used.
    Video video;
    video.id = std::string(k_demo_video_id);
    video.channel_seed = video.id;
    video.seed = video.id;
    video.title = "Meadow Hare";
    video.channel_name = "Polygon Commons";
    video.thumbnail_url = backend::live::video_thumbnail_url(hosts.images, video.id);
    video.category = "Video";
    return video;
}

// The source mark given to every catalogue drawn by this mode.
SourceStatus live_source() { return SourceStatus{"live", true}; }

// Every still is drawn at the shot size from its own catalogue and the image store it is given.
RekoApp still_app(Catalogue catalogue, ImageStore images) {
    return RekoApp::create()
        .with_viewport(k_shot_width, k_shot_height)
        .with_state(std::move(catalogue))
        .with_image_store(std::move(images));
}

// yt-dlp's answer for each creator page asked for in this run: every creator is asked once.
class CreatorPages {
public:
    explicit CreatorPages(const YtDlpBackend& ytdlp) : ytdlp_(ytdlp) {}

    // The first call for an id runs ytdlp_.channel and keeps the result, a failed one included;
    // later calls return that stored entry. std::map does not move its entries, so a returned
    // reference stays valid while this object lives.
    const BackendResult<CataloguePage>& get(const std::string& id) {
        auto found = pages_.find(id);
        if (found == pages_.end()) found = pages_.emplace(id, ytdlp_.channel(id)).first;
        return found->second;
    }

    // Null both for a failed lookup and for a page that is not a creator page.
    static const Channel* creator_of(const BackendResult<CataloguePage>& page) {
        if (!page) return nullptr;
        const auto* creator = std::get_if<catalogue_page::Channel>(&*page);
        return creator ? &creator->channel : nullptr;
    }

private:
    // A reference: the backend must outlive this cache.
    const YtDlpBackend& ytdlp_;
    std::map<std::string, BackendResult<CataloguePage>> pages_;
};

// Syncs the player alone until it has shown a picture of the stream, the stream has failed, or
// the wait is over; whether a picture came.
bool wait_for_picture(mavo_ui::widget::video_player::VideoPlayer& player, std::chrono::milliseconds wait) {
    // Each pass syncs the player against a throwaway document. A shown picture is checked before
    // the error and the deadline, so a picture that arrives in the same pass as an error still
    // counts, and even a zero wait gets one sync.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    mavo::doc::Document scratch;
    while (true) {
        player.sync(scratch, mavo_ui::widget::SyncCtx{mavo_ui::widget::Clock::now()});
        if (player.pictures_shown() > 0) return true;
        if (player.error_text() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(k_picture_poll);
    }
}

// Where the stills go and what the mode knows about the folder, so a failed write can say why.
struct ShotFolder {
    std::filesystem::path path;
    // Empty when the folder was made, already existed, or no folder was given.
    std::string creation_error;

    // With an empty path this is just the name, so the still lands in the current directory.
    std::string file(std::string_view name) const { return (path / name).string(); }
};

// Writes stills with a theme read from MAVO_SHOTS_THEME once, at construction, and keeps the
// status of the last failed write.
class Stills {
public:
    Stills(const ModeOutput& io, ShotFolder folder)
        : io_(io), folder_(std::move(folder)), theme_(shots_theme(theme_name())) {}

    // Writes one still; false (after the mode's error line) when it could not be written.
    bool write(RekoApp app, std::string_view name, std::string& written) {
        // Set before the write, so it names the target path whether or not the write succeeds.
        written = folder_.file(name);
        auto status = write_shot(app, written, theme_, io_);
        if (status) return true;
        std::string error = status.error();
        // The reason the folder could not be made is added, since the write error alone would not
        // give it.
        if (!folder_.creation_error.empty())
            error +=
                fmt::format(" (the folder {} could not be created: {})", folder_.path.string(), folder_.creation_error);
        // fail_with_text prints the error line and returns k_status_failed; it is kept for
        // failed().
        failed_ = fail_with_text(io_, error);
        return false;
    }

    int failed() const { return failed_; }

private:
    static std::optional<std::string> theme_name() {
        const char* value = std::getenv("MAVO_SHOTS_THEME");
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    ModeOutput io_;
    ShotFolder folder_;
    mavo_ui::theme::Theme theme_;
    int failed_ = 0;
};

// How the watch still went.
enum class WatchStill { Written, Skipped, NoPicture, Failed };

WatchStill watch_still(const DiagnosticSources& sources, const ModeOutput& io, const YtDlpBackend& ytdlp,
                       CreatorPages& creators, const RunLimit& limit, Stills& stills) {
    const std::string demo_id(k_demo_video_id);
    say(io, "live-shots[watch]: metadata + rangeable stream for [{}]…", demo_id);
    Video record = fallback_demo_record(sources.hosts);
    // yt-dlp's record replaces the fallback only when its answer is a video page; a failed lookup
    // or any other page keeps the fallback.
    if (auto details = ytdlp.video(demo_id)) {
        if (auto* page = std::get_if<catalogue_page::Video>(&*details)) record = page->video;
    }
    // With no stream the still is skipped and the mode goes on to the search.
    const auto stream = resolve_playable_stream(ytdlp, sources, demo_id);
    if (!stream) {
        warn(io,
             "live-shots[watch]: no Invidious proxy served bytes and no direct URL resolved — skipped the watch still "
             "(reported honestly, not faked).");
        return WatchStill::Skipped;
    }
    say(io, "  resolved {} stream; decoding a real frame via the media engine…", stream->description);
    Catalogue catalogue = Catalogue::empty();
    // The creator id is copied before the record is moved into the catalogue on the next line.
    catalogue.ensure_channel(record.channel_id, record.channel_name);
    const std::string channel_id = record.channel_id;
    catalogue.upsert_video(std::move(record));
    catalogue.source = live_source();

    ImageStore store = image_store_new();
    // A creator is looked up only when the record names one; the answer stays in `creators` for
    // the search.
    if (const Channel* creator = channel_id.empty() ? nullptr : CreatorPages::creator_of(creators.get(channel_id))) {
        catalogue.set_channel_avatar_if_missing(creator->id, creator->avatar_url);
        if (!creator->avatar_url.empty()) {
            say(io, "  creator avatar: {}", shorten_url_for_log(creator->avatar_url));
            (void)store.get(creator->avatar_url);
            store.block_until_idle(limit.cut(k_watch_avatar_wait));
        }
    }
    RekoApp still = still_app(std::move(catalogue), store);
    // The player gets the engine made by sources.media_engine only when one is supplied; otherwise
    // it is left as still_app built it.
    if (sources.media_engine) still.player()->set_engine(sources.media_engine());
    RekoApp app = std::move(still).open_and_play(demo_id, stream->url);
    // The still is there to show a real decoded picture: without one it would only show the
    // player's failure or a blank stage.
    if (!wait_for_picture(*app.player(), limit.cut(sources.engine_run))) {
        const auto& error = app.player()->error_text();
        warn(io, "live-shots[watch]: the media engine gave no picture of the stream{} — watch still not written.",
             error ? fmt::format(" ({})", *error) : std::string());
        return WatchStill::NoPicture;
    }
    std::string written;
    // A write failure ends the mode with the status held by stills.
    if (!stills.write(std::move(app), "watch.png", written)) return WatchStill::Failed;
    say(io, "  wrote {}", written);
    return WatchStill::Written;
}

// Builds the search catalogue in result order, noting the ids of each kind for the results page.
// Avatars are shared by creator name before the missing ones are counted, so creators that share a
// name with one that has a picture are not looked up, and shared again after the repair so a
// fetched avatar reaches same-named records.
Catalogue search_catalogue(const SearchItems& items, CreatorPages& creators, const ModeOutput& io,
                           std::string_view query) {
    Catalogue catalogue = Catalogue::empty();
    for (const Video& video : items.videos) {
        catalogue.search_video_ids.push_back(video.id);
        catalogue.ensure_channel(video.channel_id, video.channel_name);
        catalogue.fill_channel_avatar(video.channel_id, video.channel_name, video.channel_avatar_url);
        catalogue.upsert_video(video);
    }
    for (const Playlist& playlist : items.playlists) {
        catalogue.search_playlist_ids.push_back(playlist.id);
        catalogue.ensure_channel(playlist.channel_id, playlist.channel_name);
        catalogue.upsert_playlist(playlist);
    }
    for (const Channel& creator : items.channels) {
        catalogue.search_channel_ids.push_back(creator.id);
        catalogue.fill_channel_avatar(creator.id, creator.name, creator.avatar_url);
        catalogue.upsert_channel(creator);
    }
    catalogue.share_channel_avatars_by_name();

    // Creators still without a picture: ask yt-dlp for those with the most results, a few at most.
    std::map<std::string, std::size_t> missing;
    // Creator ids in order of first appearance. For videos by A, B, B, C, B, A the counts are A=2,
    // B=3, C=1 and the list is [A, B, C]; the stable sort gives [B, A, C], ties keeping this
    // first-seen order.
    std::vector<std::string> first_seen;
    for (const Video& video : items.videos) {
        if (video.channel_id.empty()) continue;
        const Channel* creator = catalogue.find_channel(video.channel_id);
        if (creator && !creator->avatar_url.empty()) continue;
        // Post-increment: only the first video of a creator appends its id.
        if (missing[video.channel_id]++ == 0) first_seen.push_back(video.channel_id);
    }
    std::stable_sort(first_seen.begin(), first_seen.end(),
                     [&](const std::string& a, const std::string& b) { return missing[a] > missing[b]; });
    if (first_seen.size() > k_avatar_repairs) first_seen.resize(k_avatar_repairs);
    for (const std::string& id : first_seen) {
        // A failed lookup or a page that is not a creator page is passed over without a message.
        if (const Channel* creator = CreatorPages::creator_of(creators.get(id))) {
            catalogue.fill_channel_avatar(creator->id, creator->name, creator->avatar_url);
            say(io, "  fetched avatar for {}: {}", creator->name, shorten_url_for_log(creator->avatar_url));
        }
    }
    catalogue.share_channel_avatars_by_name();

    catalogue.search_text = std::string(query);
    catalogue.search_query = std::string(query);
    // The search route makes the still draw the results page for the query.
    catalogue.route = Route::search(std::string(query));
    catalogue.source = live_source();
    return catalogue;
}

// The playlist still: the status to end the mode with, none to go on.
std::optional<int> playlist_still(const SearchItems& items, const YtDlpBackend& ytdlp, const RunLimit& limit,
                                  const ModeOutput& io, Stills& stills) {
    std::optional<PlaylistPage> resolved;
    for (const Playlist& listed : items.playlists) {
        // The limit is checked before each fetch; playlists are tried in listed order and the
        // first that resolves is used, failures being passed over.
        if (limit.passed()) return limit.fail(io, k_mode, fmt::format("the playlist {}", listed.id));
        say(io, "live-shots[playlist]: fetching {} via yt-dlp…", listed.id);
        if (auto page = ytdlp.playlist(listed.id)) {
            resolved = std::move(*page);
            break;
        }
    }
    // No playlist resolved: the still is skipped and the mode goes on.
    if (!resolved) {
        warn(io, "live-shots[playlist]: no listed playlist resolved — skipping playlist still.");
        return std::nullopt;
    }
    Catalogue catalogue = Catalogue::empty();
    std::vector<std::string> thumbnails;
    for (const Video& video : resolved->videos) {
        catalogue.ensure_channel(video.channel_id, video.channel_name);
        // A creator's avatar is set only when it has none yet, so an earlier video's avatar is
        // kept.
        catalogue.set_channel_avatar_if_missing(video.channel_id, video.channel_avatar_url);
        catalogue.upsert_video(video);
        thumbnails.push_back(video.thumbnail_url);
    }
    catalogue.ensure_channel(resolved->playlist.channel_id, resolved->playlist.channel_name);
    const std::string playlist_id = resolved->playlist.id;
    catalogue.upsert_playlist(resolved->playlist);
    catalogue.route = Route::playlist(playlist_id);

    ImageStore store = image_store_new();
    // Only the video thumbnails are loaded ahead; empty addresses are skipped by prewarm_images.
    prewarm_images(store, thumbnails);
    store.block_until_idle(limit.cut(k_playlist_images_wait));
    std::string written;
    // A write failure ends the mode with the stored status; success returns nothing so the mode
    // goes on.
    if (!stills.write(still_app(std::move(catalogue), store), "playlist.png", written)) return stills.failed();
    say(io, "  wrote {} ({} videos)", written, resolved->videos.size());
    return std::nullopt;
}

}  // namespace

mavo_ui::theme::Theme shots_theme(const std::optional<std::string>& name) {
    // An empty optional compares unequal to both names, so no variable, or any other value, gives
    // dark.
    if (name == "light") return mavo_ui::theme::Theme::light();
    if (name == "high-contrast") return mavo_ui::theme::Theme::high_contrast();
    return mavo_ui::theme::Theme::dark();
}

mavo::Status write_shot(mavo_ui::widget::Widget& root, const std::string& path, const mavo_ui::theme::Theme& theme,
                        const ModeOutput& io) {
    // The root is synced before and after layout, then drawn; a layout failure returns before
    // anything is drawn or written.
    ShotFrame frame(k_shot_width, k_shot_height, theme);
    frame.sync(root);
    if (auto laid_out = frame.layout(root); !laid_out) return laid_out;
    frame.sync(root);
    frame.draw(root);
    // The line is printed only after the PNG is written.
    if (auto written = frame.write_png(path); !written) return written;
    say(io, "reko: wrote shot to {}", path);
    return mavo::Ok{};
}

void prewarm_images(const ImageStore& store, const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        // The result is dropped; the call is made only so loading starts.
        if (!url.empty()) (void)store.get(url);
    }
}

int live_shots(const DiagnosticSources& sources, const ModeOutput& io, const std::string& folder,
               std::string_view query) {
    // One limit for the whole run; each later stage checks it or cuts its wait by it.
    const RunLimit limit = sources.start_run(k_live_shots_run_limit);
    ShotFolder shots{folder, {}};
    // A folder that cannot be made is not the end yet: the first write reports it with its reason.
    if (std::error_code error; !folder.empty() && !std::filesystem::create_directories(shots.path, error) && error)
        shots.creation_error = error.message();

    auto detected = sources.detect_ytdlp(limit);
    // Without yt-dlp the mode ends with the failed status before any still is tried.
    if (!detected) return fail_with_text(io, fmt::format("yt-dlp backend: {}", detected.error().message()));
    const YtDlpBackend& ytdlp = *detected;
    CreatorPages creators(ytdlp);
    Stills stills(io, std::move(shots));

    const WatchStill watch = watch_still(sources, io, ytdlp, creators, limit, stills);
    // Only a failed write ends the mode here; Skipped and NoPicture go on to the search.
    if (watch == WatchStill::Failed) return stills.failed();

    if (limit.passed()) return limit.fail(io, k_mode, "the search");
    auto built = sources.live_backend();
    if (!built) return fail_with_text(io, fmt::format("{} backend: {}", k_library_name, built.error().message()));
    const SiteBackend& live = **built;

    say(io, "live-shots[search]: {} search for {}…", k_library_name, quoted(query));
    // A failed or empty search only warns; the mode still ends with its done line.
    auto items = live.search_items(query);
    if (!items) {
        warn(io, "live-shots[search]: {} search failed: {}", k_library_name, items.error().message());
    } else if (items->videos.empty() && items->playlists.empty() && items->channels.empty()) {
        warn(io, "live-shots[search]: empty result set — skipping search/home/playlist stills.");
    } else {
        say(io, "  {} videos, {} playlists, {} creators", items->videos.size(), items->playlists.size(),
            items->channels.size());
        Catalogue catalogue = search_catalogue(*items, creators, io, query);
        if (limit.passed()) return limit.fail(io, k_mode, "the search stills");

        ImageStore store = image_store_new();
        std::vector<std::string> images;
        for (const Video& video : items->videos) images.push_back(video.thumbnail_url);
        // catalogue.channels holds the repaired avatars too; empty addresses are skipped by
        // prewarm_images and left out of the count printed below.
        for (const Channel& creator : catalogue.channels) images.push_back(creator.avatar_url);
        for (const Playlist& playlist : items->playlists) images.push_back(playlist.thumbnail_url);
        prewarm_images(store, images);
        say(io, "  prewarming {} thumbnails + avatars…",
            std::count_if(images.begin(), images.end(), [](const std::string& url) { return !url.empty(); }));
        store.block_until_idle(limit.cut(k_search_images_wait));
        say(io, "  images settled: {} still pending", store.pending());

        say(io, "  -- render-time channel-record state --");
        for (const Channel& creator : catalogue.channels) {
            // DECODED when the store gives back an image for the avatar after the wait, miss
            // otherwise or when the creator has no avatar.
            say(io, "     id={} name={} avatar={} store={}", creator.id, creator.name,
                creator.avatar_url.empty() ? "<EMPTY>" : "set",
                !creator.avatar_url.empty() && store.get(creator.avatar_url) ? "DECODED" : "miss");
        }

        // Home is copied from the search catalogue before that is moved, so both stills draw the
        // same data and differ only in route.
        Catalogue home = catalogue;
        home.route = Route::home();
        std::string written;
        if (!stills.write(still_app(std::move(catalogue), store), "search.png", written)) return stills.failed();
        say(io, "  wrote {}", written);
        if (!stills.write(still_app(std::move(home), store), "home.png", written)) return stills.failed();
        say(io, "  wrote {}", written);
        // playlist_still returns a status only when the mode must end.
        if (auto ended = playlist_still(*items, ytdlp, limit, io, stills)) return *ended;
    }
    // Also reached after a failed or empty search; the folder is printed as given, even when
    // empty.
    say(io, "live-shots: done ({})", folder);
    // The other stills are written, but the run failed at what the watch still is for.
    return watch == WatchStill::NoPicture ? k_status_no_picture : 0;
}

}  // namespace reko::diagnostics
