/*
 * Debug formatting for backend errors, queries and pages, and the default bodies of Backend's
 * optional operations. fetch sends each query variant to the matching virtual operation, so an
 * implementation that overrides search or channel also changes what fetch and the default
 * subscription_feed return. subscription_feed is built on channel(): it drops failures and pages
 * without uploads, then merges the remaining upload lists with interleave_round_robin.
 */
#include "backend/backend.h"

#include <ostream>

#include <fmt/format.h>

#include "platform/base/overloaded.h"
#include "platform/base/text.h"

namespace reko {
namespace {

// Renders each item with render, joins them with ", " and wraps the result in brackets. An empty
// vector gives "[]".
template <class T, class Render>
std::string debug_list(const std::vector<T>& items, Render render) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += render(items[i]);
    }
    out += "]";
    return out;
}

std::string debug_videos(const std::vector<Video>& videos) {
    return debug_list(videos, [](const Video& v) { return debug_string(v); });
}

}  // namespace

std::string debug_string(const BackendError& error) {
    return fmt::format("BackendError({})", mavo::text::debug_quote(error.message()));
}

std::ostream& operator<<(std::ostream& out, const BackendError& error) { return out << error.message(); }

std::string debug_string(const CatalogueQuery& query) {
    namespace q = catalogue_query;
    return std::visit(
        mavo::Overloaded{
            [](const q::Search& s) { return fmt::format("Search({})", mavo::text::debug_quote(s.query)); },
            [](const q::Video& v) { return fmt::format("Video({})", mavo::text::debug_quote(v.id)); },
            [](const q::Channel& c) { return fmt::format("Channel({})", mavo::text::debug_quote(c.id)); },
            [](const q::Related& r) { return fmt::format("Related({})", mavo::text::debug_quote(r.id)); },
            [](const q::Trending&) { return std::string("Trending"); },
            [](const q::SubscriptionFeed& f) {
                return fmt::format("SubscriptionFeed({})", debug_list(f.channel_ids, mavo::text::debug_quote));
            },
        },
        query);
}

std::string debug_string(const CataloguePage& page) {
    namespace p = catalogue_page;
    return std::visit(mavo::Overloaded{
                          [](const p::Videos& v) { return fmt::format("Videos({})", debug_videos(v.videos)); },
                          [](const p::Video& v) { return fmt::format("Video({})", debug_string(v.video)); },
                          [](const p::Channel& c) {
                              // The doubled braces are fmt's escape for literal braces, giving
                              // "Channel { channel: …, uploads: […] }".
                              return fmt::format("Channel {{ channel: {}, uploads: {} }}", debug_string(c.channel),
                                                 debug_videos(c.uploads));
                          },
                      },
                      page);
}

BackendResult<PlaylistPage> Backend::playlist(std::string_view) const {
    return mavo::err(BackendError("this backend cannot resolve playlists"));
}

// Succeeds with an empty list rather than failing, so callers see "no comments" and not an error.
BackendResult<std::vector<Comment>> Backend::comments(std::string_view) const { return std::vector<Comment>{}; }

// Goes through the virtual search, so an implementation's own search answers topic searches too.
BackendResult<CataloguePage> Backend::popular_search(std::string_view topic) const { return search(topic); }

BackendResult<PlaybackSource> Backend::resolve_stream(std::string_view) const {
    return mavo::err(BackendError("this backend cannot resolve a playback source"));
}

BackendResult<CataloguePage> Backend::subscription_feed(std::span<const std::string> channel_ids) const {
    // An empty id list succeeds with no videos. A non-empty list in which no creator yields
    // uploads fails below.
    if (channel_ids.empty()) return CataloguePage{catalogue_page::Videos{}};
    std::vector<std::vector<Video>> uploads;
    for (const std::string& id : channel_ids) {
        auto answer = channel(id);
        // Creators whose lookup fails, whose answer is not a Channel page, or who have no uploads
        // are skipped without any error.
        if (!answer) continue;
        auto* page = std::get_if<catalogue_page::Channel>(&answer.value());
        if (page == nullptr || page->uploads.empty()) continue;
        uploads.push_back(std::move(page->uploads));
    }
    // Fails only when every creator was skipped.
    if (uploads.empty()) return mavo::err(BackendError("no uploads across subscriptions"));
    return CataloguePage{catalogue_page::Videos{api::interleave_round_robin(std::move(uploads))}};
}

BackendResult<CataloguePage> Backend::fetch(CatalogueQuery query) const {
    namespace q = catalogue_query;
    return std::visit(mavo::Overloaded{
                          [this](const q::Search& s) { return search(s.query); },
                          [this](const q::Video& v) { return video(v.id); },
                          [this](const q::Channel& c) { return channel(c.id); },
                          [this](const q::Related& r) { return related(r.id); },
                          [this](const q::Trending&) { return trending(); },
                          [this](const q::SubscriptionFeed& f) { return subscription_feed(f.channel_ids); },
                      },
                      query);
}

namespace api {

// Runs as many rounds as the longest list has items. Each round takes item `round` from every list
// still long enough. For [a1, a2, a3], [b1], [c1, c2] the result is a1, b1, c1, a2, c2, a3. The
// output is reserved to the total size up front, and the items are moved out of the lists.
std::vector<Video> interleave_round_robin(std::vector<std::vector<Video>> lists) {
    size_t total = 0;
    size_t longest = 0;
    for (const auto& list : lists) {
        total += list.size();
        longest = std::max(longest, list.size());
    }
    std::vector<Video> out;
    out.reserve(total);
    for (size_t round = 0; round < longest; ++round) {
        for (auto& list : lists) {
            if (round < list.size()) out.push_back(std::move(list[round]));
        }
    }
    return out;
}

}  // namespace api
}  // namespace reko
