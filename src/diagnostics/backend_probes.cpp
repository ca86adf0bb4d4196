/*
 * Runs diagnostic probes that call the live site backend and the yt-dlp backend over the network
 * and print what comes back. Each probe starts a RunLimit from the sources, builds the backends it
 * needs, then works through its steps in order, checking limit.passed() before each later network
 * step so that a slow run ends with limit.fail naming the step it did not reach. Output goes
 * through say and warn on the ModeOutput. A probe returns 0, k_status_nothing_found when nothing
 * usable came back, or whatever fail_with_text, fail_with_backend_error or limit.fail returns.
 * probe_avatars also compares creator avatars between the two backends and fetches images through
 * an ImageStore.
 */
#include "diagnostics/backend_probes.h"

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/image_loader.h"
#include "model/text_format.h"

namespace reko::diagnostics {
namespace {

using namespace std::chrono_literals;

// Searched one after another by probe_trending; the sizes of their result lists are summed into
// the composed feed's count.
constexpr std::array<std::string_view, 6> k_popular_topics = {"news",       "music",  "gaming",
                                                              "technology", "sports", "science"};
// These caps only bound how many rows are printed; every fetched result is still counted and used.
constexpr std::size_t k_trending_listed = 15;
constexpr std::size_t k_ytdlp_listed = 10;
constexpr std::size_t k_uploads_listed = 3;
constexpr std::size_t k_avatar_videos_listed = 12;
constexpr std::size_t k_live_listed = 15;
// The longest wait for the avatar batch in probe_avatars, further cut by the run limit through
// limit.cut.
constexpr auto k_avatar_settle = 30s;
// Caps each wait in fetch_test_image: with 40s left on the run it waits 15s, with 5s left it waits
// 5s.
constexpr auto k_image_settle = 15s;

// Null for any page that is not a Videos list, so callers can tell "not a list" from "an empty
// list".
const std::vector<Video>* videos_of(const CataloguePage& page) {
    const auto* videos = std::get_if<catalogue_page::Videos>(&page);
    return videos ? &videos->videos : nullptr;
}

std::string first_title(const std::vector<Video>& videos) {
    return videos.empty() ? std::string("<none>") : videos.front().title;
}

// Creator ids in the order first seen, with how many videos each has and the first name seen.
struct ChannelTally {
    struct Entry {
        std::string name;
        std::size_t videos = 0;
    };
    std::vector<std::string> order;
    std::map<std::string, Entry> entries;

    // A creator's first video fixes its name and its place in order; later videos with the same id
    // only raise the count. For ids a, b, a the result is order [a, b] with a at 2 and b at 1.
    void count(const Video& video) {
        // A video that names no creator counts for none: asking for the page of "" finds nobody.
        if (video.channel_id.empty()) return;
        auto [it, inserted] = entries.try_emplace(video.channel_id, Entry{video.channel_name, 0});
        if (inserted) order.push_back(video.channel_id);
        ++it->second.videos;
    }

    // The creator with the most videos; the first seen among equals.
    const std::string* dominant() const {
        // Null when order is empty, that is when no counted video named a creator.
        const std::string* best = nullptr;
        for (const std::string& id : order) {
            // The strict comparison keeps the earlier creator on a tie: with a and b both at 2, a
            // stays best.
            if (!best || entries.at(id).videos > entries.at(*best).videos) best = &id;
        }
        return best;
    }
};

}  // namespace

// Only a failure to build the backend ends this probe early. The dedicated trending call is
// reported whatever it returns, and the probe then composes a feed from the topic searches,
// returning 0 when any topic gave videos.
int probe_trending(const DiagnosticSources& sources, const ModeOutput& io) {
    const RunLimit limit = sources.start_run(k_trending_run_limit);
    warn(io, "probe-trending: constructing the live {} backend…", k_library_name);
    auto built = sources.live_backend();
    if (!built) return fail_with_text(io, fmt::format("live backend construction failed: {}", built.error().message()));
    const SiteBackend& live = **built;

    say(io, "probe-trending: calling the dedicated trending endpoint (FEtrending)…");
    // Three outcomes: an error, a non-empty video list that is printed, or anything else, meaning
    // an empty list or a page that is not a video list, which is reported as empty.
    if (auto trending = live.trending(); !trending) {
        say(io, "  dedicated endpoint FAILED (as expected, it is retired): {}", trending.error().message());
    } else if (const auto* videos = videos_of(*trending); videos && !videos->empty()) {
        say(io, "  REAL trending returned {} videos:", videos->size());
        for (std::size_t i = 0; i < videos->size() && i < k_trending_listed; ++i) {
            const Video& video = (*videos)[i];
            say(io, "  {:>2}. [{}] {} — {}", i + 1, video.id, video.title, video.channel_name);
        }
    } else {
        say(io, "  dedicated endpoint returned EMPTY (no error, no videos).");
    }

    say(io, "\nprobe-trending: composing a REAL popular feed via view-count-sorted, last-week search…");
    std::size_t total = 0;
    for (std::string_view topic : k_popular_topics) {
        // Checked before each topic, so a run past its limit stops before the topic it names and
        // the total gathered so far is not reported.
        if (limit.passed()) return limit.fail(io, "probe-trending", fmt::format("the {} search", quoted(topic)));
        auto popular = live.popular_search(topic);
        // A failed topic is warned about and skipped; only a total of zero over all topics makes
        // the probe return k_status_nothing_found.
        if (!popular) {
            warn(io, "  {:>10}: FAILED: {}", topic, popular.error().message());
            continue;
        }
        const auto* videos = videos_of(*popular);
        if (!videos || videos->empty()) {
            say(io, "  {:>10}: empty", topic);
            continue;
        }
        const Video& top = videos->front();
        say(io, "  {:>10}: {} popular videos; top: [{}] {} ({})", topic, videos->size(), top.id, top.title,
            counted(top.views, audience_noun(top.audience)));
        total += videos->size();
    }
    if (total == 0) {
        warn(io, "probe-trending: no popular results at all — network/parse failure.");
        return k_status_nothing_found;
    }
    say(io, "probe-trending: composed feed draws on {} real popular videos across {} topics.", total,
        k_popular_topics.size());
    return 0;
}

// Asks yt-dlp for a search, then for the first result's details, then for that result's creator. A
// failure at any of these three requests ends the probe through fail_with_backend_error.
int probe_ytdlp(const DiagnosticSources& sources, const ModeOutput& io, std::string_view query) {
    const RunLimit limit = sources.start_run(k_ytdlp_run_limit);
    warn(io, "probe-ytdlp: constructing the yt-dlp backend…");
    auto detected = sources.detect_ytdlp(limit);
    if (!detected) return fail_with_text(io, fmt::format("yt-dlp backend: {}", detected.error().message()));
    const YtDlpBackend& ytdlp = *detected;
    say(io, "probe-ytdlp: backend = {}", ytdlp.name());

    say(io, "probe-ytdlp: searching {} for {} …", k_site_name, quoted(query));
    auto found = ytdlp.search(query);
    if (!found) return fail_with_backend_error(io, found.error());
    const auto* videos = videos_of(*found);
    // A page that is not a video list ends the probe with 0 rather than an error status.
    if (!videos) {
        say(io, "probe-ytdlp: unexpected result variant");
        return 0;
    }
    say(io, "  {} REAL results from {}:", videos->size(), k_site_name);
    // The rows are printed before the empty check, so an empty search still prints its "0 REAL
    // results" line first.
    for (std::size_t i = 0; i < videos->size() && i < k_ytdlp_listed; ++i) {
        const Video& video = (*videos)[i];
        say(io, "  {:>2}. [{}] {} — {} ({})", i + 1, video.id, video.title, video.channel_name,
            counted(video.views, audience_noun(video.audience)));
        say(io, "        thumb={}", shorten_url_for_log(video.thumbnail_url));
    }
    if (videos->empty()) {
        warn(io, "probe-ytdlp: EMPTY result set — reached yt-dlp but nothing parsed.");
        return k_status_nothing_found;
    }
    // Points into found, which stays alive until the probe returns.
    const Video& first = videos->front();

    if (limit.passed()) return limit.fail(io, "probe-ytdlp", "the first result's details");
    say(io, "\nprobe-ytdlp: video_details [{}] …", first.id);
    auto details = ytdlp.video(first.id);
    if (!details) return fail_with_backend_error(io, details.error());
    // A details page of another variant prints nothing and the probe goes on to the creator.
    if (const auto* page = std::get_if<catalogue_page::Video>(&*details)) {
        const Video& video = page->video;
        say(io, "  title={} channel={} {}={} likes={} desc_len={}", video.title, video.channel_name,
            audience_noun(video.audience), known_count(video.views), known_count(video.likes),
            video.description.size());
        say(io, "  thumb={}", shorten_url_for_log(video.thumbnail_url));
    }

    if (limit.passed()) return limit.fail(io, "probe-ytdlp", "the first result's creator");
    say(io, "\nprobe-ytdlp: channel [{}] …", first.channel_id);
    // Checked before any channel request, so a result without a creator ends the probe with 0.
    if (first.channel_id.empty()) {
        // A page for no creator at all would be somebody else's, or nobody's.
        warn(io, "probe-ytdlp: the first result names no creator — no creator page asked for.");
        return 0;
    }
    auto creator = ytdlp.channel(first.channel_id);
    if (!creator) return fail_with_backend_error(io, creator.error());
    if (const auto* page = std::get_if<catalogue_page::Channel>(&*creator)) {
        const Channel& channel = page->channel;
        say(io, "  {} ({}, verified={}); {} uploads", channel.name, counted(channel.subscribers, "subscribers"),
            channel.verified, page->uploads.size());
        say(io, "  avatar_url = {}", shorten_url_for_log(channel.avatar_url));
        say(io, "  banner_url = {}", shorten_url_for_log(channel.banner_url));
        // Warns when either image URL is missing; the uploads are still listed afterwards.
        if (channel.avatar_url.empty() || channel.banner_url.empty())
            warn(io, "probe-ytdlp: WARNING — channel avatar/banner url missing.");
        for (std::size_t i = 0; i < page->uploads.size() && i < k_uploads_listed; ++i) {
            const Video& upload = page->uploads[i];
            say(io, "    upload [{}] {} — thumb={}", upload.id, upload.title,
                shorten_url_for_log(upload.thumbnail_url));
        }
    }
    return 0;
}

// Tests one image URL two ways: the ImageStore's own fetch and decode, and a separate raw fetch
// through loader that reports the byte count and sniffed format. The tested set is shared across
// calls, so a URL reached under two labels is tested only once.
void fetch_test_image(const ModeOutput& io, std::string_view label, const std::string& url,
                      std::set<std::string>& tested, const mavo_ui::image_store::ImageStore& store,
                      const mavo_ui::image_store::Loader& loader, std::chrono::milliseconds settle) {
    // insert().second is false for a URL already tested; empty URLs are never inserted.
    if (url.empty() || !tested.insert(url).second) return;
    (void)store.get(url);
    // The get above starts the store's work; the wait is min(settle, 15s), and only after it is
    // the decode result read.
    store.block_until_idle(std::min<std::chrono::milliseconds>(settle, k_image_settle));
    const bool decoded = store.get(url).has_value();
    // This fetch is separate from the store's, so a failed fetch here can still show decode=true
    // from the store.
    const auto bytes = loader(url);
    if (!bytes) {
        say(io, "  {}: FETCH FAILED (store.decode={}) — {}", label, decoded, shorten_url_for_log(url));
        return;
    }
    say(io, "  {}: {} bytes, format={}, ImageStore.decode={} — {}", label, bytes->size(), sniff_image_format(*bytes),
        decoded ? "OK" : "FAILED", shorten_url_for_log(url));
}

// Compares creator avatars from yt-dlp search results with those from the live backend's search,
// counts how many yt-dlp videos could take an avatar by creator id and by normalized name, looks
// up the most frequent yt-dlp creator on both backends, and finally fetches sample images.
int probe_avatars(const DiagnosticSources& sources, const ModeOutput& io, std::string_view query) {
    const RunLimit limit = sources.start_run(k_avatars_run_limit);
    warn(io, "probe-avatars: constructing yt-dlp + {} backends…", k_library_name);
    auto detected = sources.detect_ytdlp(limit);
    if (!detected) return fail_with_text(io, fmt::format("yt-dlp: {}", detected.error().message()));
    const YtDlpBackend& ytdlp = *detected;
    auto built = sources.live_backend();
    if (!built) return fail_with_text(io, fmt::format("{}: {}", k_library_name, built.error().message()));
    const SiteBackend& live = **built;

    say(io, "\n== yt-dlp search {} ==", quoted(query));
    auto found = ytdlp.search(query);
    if (!found) return fail_with_backend_error(io, found.error());
    // A copy, empty when the page is not a video list, so the loops below run over nothing instead
    // of failing.
    const std::vector<Video> ytdlp_videos = videos_of(*found) ? *videos_of(*found) : std::vector<Video>{};
    ChannelTally tally;
    for (std::size_t i = 0; i < ytdlp_videos.size(); ++i) {
        const Video& video = ytdlp_videos[i];
        // Printing is capped, but every video is tallied.
        if (i < k_avatar_videos_listed)
            say(io, "  [{}] chan_id={} name={} avatar={}", video.id, video.channel_id, video.channel_name,
                video.channel_avatar_url.empty() ? "<EMPTY>" : "present");
        tally.count(video);
    }

    if (limit.passed()) return limit.fail(io, "probe-avatars", fmt::format("the {} search", k_library_name));
    say(io, "\n== {} search_items {} ==", k_library_name, quoted(query));
    auto items = live.search_items(query);
    if (!items) return fail_with_backend_error(io, items.error());
    say(io, "  {} videos, {} playlists, {} creators", items->videos.size(), items->playlists.size(),
        items->channels.size());

    // Filled from video rows first and creator rows after, so for the same id a creator row's URL
    // replaces any video row's, and among video rows the last one wins.
    std::map<std::string, std::string> avatar_by_id;
    for (std::size_t i = 0; i < items->videos.size() && i < k_avatar_videos_listed; ++i) {
        const Video& video = items->videos[i];
        say(io, "  vid [{}] chan_id={} name={} avatar={}", video.id, video.channel_id, video.channel_name,
            shorten_url_for_log(video.channel_avatar_url));
    }
    for (const Video& video : items->videos) {
        if (!video.channel_id.empty() && !video.channel_avatar_url.empty())
            avatar_by_id[video.channel_id] = video.channel_avatar_url;
    }
    for (const Channel& creator : items->channels) {
        say(io, "  creator id={} name={} avatar={}", creator.id, creator.name, shorten_url_for_log(creator.avatar_url));
        if (!creator.id.empty() && !creator.avatar_url.empty()) avatar_by_id[creator.id] = creator.avatar_url;
    }

    say(io, "\n== fetch-test {} avatar URLs through the real ImageStore ==", k_library_name);
    {
        // A scoped store: every avatar is requested first so the loads overlap, then one wait
        // covers them all, and the store is gone before the later fetch tests start.
        const mavo_ui::image_store::ImageStore store = image_store_new();
        for (const auto& [id, url] : avatar_by_id) (void)store.get(url);
        store.block_until_idle(limit.cut(k_avatar_settle));
        for (const auto& [id, url] : avatar_by_id) {
            say(io, "  {} id={}", store.get(url) ? "DECODED" : "FAILED ", id);
            say(io, "     {}", shorten_url_for_log(url));
        }
    }

    std::size_t by_id = 0;
    // Keys are never empty, so a yt-dlp video without a creator id never matches.
    for (const Video& video : ytdlp_videos) by_id += avatar_by_id.contains(video.channel_id) ? 1u : 0u;
    say(io, "\n== by-CHANNEL-ID fold match: {}/{} yt-dlp videos would get an avatar ==", by_id, ytdlp_videos.size());

    // The same fold keyed by normalize_name of the creator name; later entries overwrite earlier
    // ones with the same normalized name.
    std::map<std::string, std::string> avatar_by_name;
    for (const Video& video : items->videos) {
        if (!video.channel_avatar_url.empty())
            avatar_by_name[normalize_name(video.channel_name)] = video.channel_avatar_url;
    }
    for (const Channel& creator : items->channels) {
        if (!creator.avatar_url.empty()) avatar_by_name[normalize_name(creator.name)] = creator.avatar_url;
    }
    std::size_t by_name = 0;
    for (const Video& video : ytdlp_videos)
        by_name += avatar_by_name.contains(normalize_name(video.channel_name)) ? 1u : 0u;
    say(io, "== by-NORMALIZED-NAME fold match: {}/{} yt-dlp videos would get an avatar ==", by_name,
        ytdlp_videos.size());

    // Null when no yt-dlp video named a creator; both creator lookups and the channel-page avatar
    // test are then skipped.
    const std::string* dominant = tally.dominant();
    // yt-dlp is asked for the dominant creator's page once; its avatar is fetched below.
    std::optional<BackendResult<CataloguePage>> dominant_page;
    if (dominant) {
        if (limit.passed()) return limit.fail(io, "probe-avatars", "the dominant creator's page");
        const ChannelTally::Entry& entry = tally.entries.at(*dominant);
        say(io, "\n== dominant yt-dlp channel: {} id={} ({} videos) ==", entry.name, *dominant, entry.videos);
        // Kept in dominant_page so the avatar test at the end reuses this answer without asking
        // yt-dlp again.
        dominant_page = ytdlp.channel(*dominant);
        if (const auto& page = *dominant_page; !page) {
            say(io, "  yt-dlp channel FAILED: {}", page.error().message());
        } else if (const auto* creator = std::get_if<catalogue_page::Channel>(&*page)) {
            const Channel& channel = creator->channel;
            say(io, "  yt-dlp channel({}) → id={} name={} subs={} avatar={}", *dominant, channel.id, channel.name,
                known_count(channel.subscribers),
                channel.avatar_url.empty() ? "<EMPTY>" : shorten_url_for_log(channel.avatar_url));
        } else {
            say(io, "  yt-dlp channel: unexpected variant");
        }
        // The same id asked of the live backend for comparison; its answer is printed but not
        // kept.
        if (auto page = live.channel(*dominant); !page) {
            say(io, "  {} channel FAILED: {}", k_library_name, page.error().message());
        } else if (const auto* creator = std::get_if<catalogue_page::Channel>(&*page)) {
            const Channel& channel = creator->channel;
            say(io, "  {} channel({}) → id={} name={} subs={} avatar={}", k_library_name, *dominant, channel.id,
                channel.name, known_count(channel.subscribers),
                channel.avatar_url.empty() ? "<EMPTY>" : shorten_url_for_log(channel.avatar_url));
        } else {
            say(io, "  {} channel: unexpected variant", k_library_name);
        }
    }

    say(io, "\n== fetch + decode avatar URLs (real transport + ImageStore decoder) ==");
    const mavo_ui::image_store::Loader loader = image_loader(image_http_client());
    const mavo_ui::image_store::ImageStore store = image_store_new();
    std::set<std::string> tested;
    // Takes a pointer to a Video string member and returns the first non-empty value of it among
    // the live video rows, or an empty string, which fetch_test_image skips.
    const auto first_live = [&](auto field) -> std::string {
        for (const Video& video : items->videos) {
            if (!(video.*field).empty()) return video.*field;
        }
        return {};
    };
    fetch_test_image(io, fmt::format("{} video-item avatar", k_library_name), first_live(&Video::channel_avatar_url),
                     tested, store, loader, limit.left());
    // Only the first creator row with an avatar is tested; the break ends the loop after it.
    for (const Channel& creator : items->channels) {
        if (creator.avatar_url.empty()) continue;
        fetch_test_image(io, fmt::format("{} creator-row avatar", k_library_name), creator.avatar_url, tested, store,
                         loader, limit.left());
        break;
    }
    // Tested only when the yt-dlp request succeeded and its page is a Channel.
    if (dominant_page && *dominant_page) {
        if (const auto* creator = std::get_if<catalogue_page::Channel>(&**dominant_page))
            fetch_test_image(io, "yt-dlp channel-page avatar", creator->channel.avatar_url, tested, store, loader,
                             limit.left());
    }
    // A thumbnail rather than an avatar, labelled as the control among these fetches.
    fetch_test_image(io, "video thumbnail (control)", first_live(&Video::thumbnail_url), tested, store, loader,
                     limit.left());
    return 0;
}

// Unlike probe_ytdlp, failures of the details, related, creator and trending requests are only
// warned about and the probe goes on; only a failed or empty search returns
// k_status_nothing_found.
int probe_live(const DiagnosticSources& sources, const ModeOutput& io, std::string_view query) {
    const RunLimit limit = sources.start_run(k_probe_run_limit);
    warn(io, "probe: constructing the live {} backend…", k_library_name);
    auto built = sources.live_backend();
    if (!built) return fail_with_text(io, fmt::format("live backend construction failed: {}", built.error().message()));
    const SiteBackend& live = **built;
    say(io, "probe: backend = {}", live.name());

    say(io, "probe: searching {} for {} …", k_site_name, quoted(query));
    auto found = live.search(query);
    if (!found) {
        warn(io, "probe: LIVE SEARCH FAILED (network/parse): {}", found.error().message());
        return k_status_nothing_found;
    }
    const auto* videos = videos_of(*found);
    if (!videos) {
        say(io, "probe: unexpected result variant: {}", debug_string(*found));
        return 0;
    }
    say(io, "probe: {} REAL results from {}:", videos->size(), k_site_name);
    for (std::size_t i = 0; i < videos->size() && i < k_live_listed; ++i) {
        const Video& video = (*videos)[i];
        say(io, "  {:>2}. [{}] {}  — {} ({})", i + 1, video.id, video.title, video.channel_name,
            counted(video.views, audience_noun(video.audience)));
    }
    if (videos->empty()) {
        warn(io, "probe: EMPTY result set — network reached {} but no videos parsed.", k_site_name);
        return k_status_nothing_found;
    }
    // A copy of the first result, used by every later step.
    const Video first = videos->front();

    if (limit.passed()) return limit.fail(io, "probe", "the first result's details");
    say(io, "\nprobe: video_details [{}] …", first.id);
    if (auto details = live.video(first.id); !details) {
        warn(io, "  video_details failed: {}", details.error().message());
    } else if (const auto* page = std::get_if<catalogue_page::Video>(&*details)) {
        const Video& video = page->video;
        say(io, "  title={} channel={} {}={} likes={} desc_len={}", video.title, video.channel_name,
            audience_noun(video.audience), known_count(video.views), known_count(video.likes),
            video.description.size());
    }

    if (limit.passed()) return limit.fail(io, "probe", "the related videos");
    say(io, "probe: related [{}] …", first.id);
    if (auto related = live.related(first.id); !related) {
        warn(io, "  related failed: {}", related.error().message());
    } else if (const auto* list = videos_of(*related)) {
        say(io, "  {} recommendations; first: {}", list->size(), first_title(*list));
    }

    if (limit.passed()) return limit.fail(io, "probe", "the creator's videos");
    say(io, "probe: channel_videos [{}] …", first.channel_id);
    // A result without a creator skips the channel request and the probe moves on to the related
    // list's successor steps.
    if (first.channel_id.empty()) {
        // A page for no creator at all would be somebody else's, or nobody's.
        warn(io, "  channel_videos skipped: the first result names no creator");
    } else if (auto creator = live.channel(first.channel_id); !creator) {
        warn(io, "  channel_videos failed: {}", creator.error().message());
    } else if (const auto* page = std::get_if<catalogue_page::Channel>(&*creator)) {
        say(io, "  {} ({}, verified={}); {} uploads; first: {}", page->channel.name,
            counted(page->channel.subscribers, "subs"), page->channel.verified, page->uploads.size(),
            first_title(page->uploads));
    }

    // The last step; its failure is only warned about.
    if (limit.passed()) return limit.fail(io, "probe", "the trending list");
    say(io, "probe: trending …");
    if (auto trending = live.trending(); !trending) {
        warn(io, "  trending failed: {}", trending.error().message());
    } else if (const auto* list = videos_of(*trending)) {
        say(io, "  {} videos; first: {}", list->size(), first_title(*list));
    }
    // Reached whenever the search gave videos, whatever the later steps returned.
    return 0;
}

}  // namespace reko::diagnostics
