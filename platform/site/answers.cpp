/*
 * Turns the site's JSON answers (search results, video lists, creator pages, watch pages, comment
 * pages, playlists and error bodies) into the item types the rest of the program uses. Each public
 * reader first calls Parsed::parse, which repairs broken UTF-8, parses the body and requires an
 * object at the root. It then pulls fields out with the json_tree helpers, trying alternative
 * layouts in a fixed order when one comes back empty. ItemWalk walks any part of an answer
 * recursively, picks renderers out by their key and keeps only items whose id passes is_item_id.
 * Every Node and string_view taken from the tree points into the parser's buffers, so each reader
 * keeps its Parsed alive until the values are copied into its result.
 */
#include "platform/site/answers.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "platform/base/text.h"
#include "platform/site/json_tree.h"
#include "platform/site/texts.h"

namespace mavo_site {
namespace {

using namespace json_tree;

// One parsed answer. The tree borrows the parser's buffers, so both live together.
class Parsed {
public:
    // Keeping the parser behind a unique_ptr means that moving Parsed out of this function leaves
    // the parser object in place, so root_ still points into its buffers. Capacity is at least the
    // body size, with a floor of 64 bytes, so a 10-byte body still gets 64. Nesting is capped at
    // k_max_json_depth.
    static Result<Parsed> parse(std::string_view body) {
        Parsed parsed;
        // The parser insists on valid UTF-8; a broken byte becomes U+FFFD rather than losing
        // the whole answer.
        std::string repaired;
        if (!mavo::text::is_valid_utf8(body)) {
            repaired = mavo::text::make_valid_utf8(body);
            // From here body views the repaired copy. That copy only has to outlive the parse call
            // below, because the parsed tree keeps its strings in the parser's own buffers.
            body = repaired;
        }
        parsed.parser_ = std::make_unique<simdjson::dom::parser>();
        if (parsed.parser_->allocate(std::max<size_t>(body.size(), 64), k_max_json_depth) != simdjson::SUCCESS) {
            return mavo::err(std::string("answer too large to read"));
        }
        Node root;
        // The final true lets the parser copy the input into a padded buffer of its own when it
        // needs padding. A depth error gets its own sentence so that it is not reported as "not
        // JSON".
        auto error = parsed.parser_->parse(body.data(), body.size(), true).get(root);
        if (error == simdjson::DEPTH_ERROR) return mavo::err(std::string("answer nests too deeply"));
        if (error != simdjson::SUCCESS)
            return mavo::err(std::string("answer is not JSON: ") + simdjson::error_message(error));
        // Valid JSON whose root is an array, string or number is still refused: every reader
        // starts by looking up members of an object.
        if (root.type() != simdjson::dom::element_type::OBJECT)
            return mavo::err(std::string("answer is not a JSON object"));
        parsed.root_ = root;
        return parsed;
    }

    Node root() const { return root_; }

private:
    std::unique_ptr<simdjson::dom::parser> parser_;
    Node root_;
};

// ---- single items --------------------------------------------------------------------------

bool is_live_badge_style(std::string_view style) {
    // Exact, case-sensitive match against three style names. It is shared by time-status overlays,
    // metadata badges and lockup badges.
    return style == "BADGE_STYLE_TYPE_LIVE_NOW" || style == "LIVE" || style == "THUMBNAIL_OVERLAY_BADGE_STYLE_LIVE";
}

// Accepts either a badge's style or its visible text, so both the word and the style name count.
// The comparison is exact and case-sensitive.
bool is_upcoming_badge(std::string_view style_or_text) {
    return style_or_text == "UPCOMING" || style_or_text == "Upcoming" ||
           style_or_text == "THUMBNAIL_OVERLAY_BADGE_STYLE_UPCOMING";
}

// The text is lowercased but word is not, so callers pass word in lowercase. A hit counts only at
// ASCII word boundaries. Searching resumes one byte past each miss, so in "awaiting, waiting" the
// hit at index 1 fails (it follows an 'a') and the one at index 10 succeeds because it runs to the
// end of the text.
bool has_word(std::string_view text, std::string_view word) {
    std::string lower = mavo::text::to_lower(text);
    for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
        bool starts = at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
        size_t end = at + word.size();
        bool ends = end == lower.size() || !std::isalnum(static_cast<unsigned char>(lower[end]));
        if (starts && ends) return true;
    }
    return false;
}

// "10,226 watching now" counts viewers of a live stream, "6 waiting" people waiting for one to
// start; any other count is of views.
Audience audience_of(std::string_view views_text) {
    // "watching" is tested before "waiting", so a line holding both words counts viewers.
    if (has_word(views_text, "watching")) return Audience::Watching;
    if (has_word(views_text, "waiting")) return Audience::Waiting;
    return Audience::Views;
}

// The views line of an item: its count and what it counts.
void read_views(std::string_view text, std::optional<uint64_t>& views, Audience& audience) {
    // Both outputs are always written. When parse_count cannot read a number, views is left empty
    // but audience is still set from the words.
    views = parse_count(text);
    audience = audience_of(text);
}

// A playlist's owner line may carry the word that introduces it ("by CrashCourse").
std::string without_by(std::string_view name) {
    // Only a lowercase "by " followed by more text is stripped. "by CrashCourse" becomes
    // "CrashCourse", while a bare "by" (trimmed down to two bytes) and "By X" are kept as they
    // are.
    name = mavo::text::trim(name);
    if (name.size() > 3 && name.substr(0, 3) == "by ") name = mavo::text::trim(name.substr(3));
    return std::string(name);
}

// Without a name there is no creator at all, even when avatars were found. A creator with a name
// may still have an empty id.
std::optional<Creator> creator_of(const Maybe& byline, std::vector<Thumbnail> avatars) {
    std::string name = first_run_text(byline);
    if (name.empty()) return std::nullopt;
    return Creator{first_browse_id(byline), std::move(name), std::move(avatars)};
}

// Tells a missing text apart from an empty one, so optional fields stay unset rather than holding
// "".
std::optional<std::string> optional_text(const Maybe& node) {
    if (!has_text(node)) return std::nullopt;
    return text(node);
}

// videoRenderer, compactVideoRenderer, gridVideoRenderer, playlistVideoRenderer.
VideoItem video_from_renderer(std::string_view kind, const Node& r) {
    VideoItem v;
    v.id = std::string(string_of(member(r, "videoId")));
    v.title = text(member(r, "title"));
    v.thumbnails = thumbnails(member(r, "thumbnail"));

    Maybe byline = member(r, "ownerText");
    if (!byline) byline = member(r, "longBylineText");
    if (!byline) byline = member(r, "shortBylineText");
    std::vector<Thumbnail> avatars =
        thumbnails(dig(r, "channelThumbnailSupportedRenderers", "channelThumbnailWithLinkRenderer", "thumbnail"));
    if (avatars.empty()) avatars = thumbnails(member(r, "channelThumbnail"));
    v.creator = creator_of(byline, std::move(avatars));

    // For a playlist entry the views count and date share one videoInfo line. It is split into
    // pieces either by its runs or by its bullets.
    if (kind == "playlistVideoRenderer") {
        // "2.2M views • 9 years ago" as separate runs.
        // A members-only video's line is its date alone, as one plain text.
        std::vector<std::string> pieces;
        Maybe info = member(r, "videoInfo");
        if (auto runs = member(info, "runs")) {
            for (Node run : elements(runs)) pieces.emplace_back(string_of(member(run, "text")));
        } else {
            std::string whole = text(info);
            // Because the loop runs while start <= size, an empty text still yields one empty
            // piece, and a trailing bullet yields a last empty piece. Both are skipped below.
            // "2.2M views • 9 years ago" splits into "2.2M views " and " 9 years ago".
            for (size_t start = 0; start <= whole.size();) {
                size_t bullet = whole.find("•", start);
                pieces.push_back(whole.substr(start, bullet == std::string::npos ? std::string::npos : bullet - start));
                if (bullet == std::string::npos) break;
                // Step past the whole bullet, which takes more than one byte in UTF-8, not just
                // one byte.
                start = bullet + std::string_view("•").size();
            }
        }
        // Every views-like piece is read, so the last one wins. Only the first other piece becomes
        // the date, so a members-only line made of its date alone still fills published.
        for (const auto& piece : pieces) {
            std::string_view part = mavo::text::trim(piece);
            if (part.empty() || part == "•") continue;
            if (is_views_text(part)) {
                read_views(part, v.views, v.audience);
            } else if (!v.published) {
                v.published = std::string(part);
            }
        }
    } else {
        std::string views = text(member(r, "viewCountText"));
        if (!views.empty()) read_views(views, v.views, v.audience);
        v.published = optional_text(member(r, "publishedTimeText"));
    }
    // Either an event-data block or a "waiting" audience marks the video as upcoming.
    bool upcoming = member(r, "upcomingEventData").has_value() || v.audience == Audience::Waiting;

    std::string length = text(member(r, "lengthText"));
    // Overlays are consulted only when lengthText is empty. Only in that case can they mark the
    // video live or upcoming, and the last time-status overlay decides the length.
    if (length.empty()) {
        for (Node overlay : elements(member(r, "thumbnailOverlays"))) {
            if (auto status = member(overlay, "thumbnailOverlayTimeStatusRenderer")) {
                length = text(member(status, "text"));
                std::string_view style = string_of(member(status, "style"));
                if (is_live_badge_style(style)) v.live = true;
                if (is_upcoming_badge(style)) upcoming = true;
            }
        }
    }
    v.duration_seconds = parse_duration(length);
    // lengthSeconds is the fallback when no readable length text was found. Values above
    // UINT32_MAX are dropped rather than truncated.
    if (!v.duration_seconds) {
        if (auto seconds = uint_of(member(r, "lengthSeconds")); seconds && *seconds <= UINT32_MAX) {
            v.duration_seconds = static_cast<uint32_t>(*seconds);
        }
    }

    // The first detailed snippet is preferred over descriptionSnippet.
    Maybe snippet = dig(r, "detailedMetadataSnippets", 0, "snippetText");
    if (!snippet) snippet = member(r, "descriptionSnippet");
    v.description = optional_text(snippet);

    // Live badges can only turn live on. The upcoming check below is what turns it back off.
    for (Node badge : elements(member(r, "badges"))) {
        if (is_live_badge_style(string_of(dig(badge, "metadataBadgeRenderer", "style")))) v.live = true;
    }
    // A stream that has not started yet is not live, whatever its badge says.
    if (upcoming) v.live = false;
    return v;
}

// The rows of a lockup's metadata, each a list of parts.
std::vector<std::vector<Node>> lockup_rows(const Node& lockup) {
    // Rows without any parts are dropped. Every row returned therefore has at least one part,
    // which is what makes rows[0][0] safe in the callers.
    std::vector<std::vector<Node>> rows;
    for (Node row : elements(dig(lockup, "metadata", "lockupMetadataViewModel", "metadata", "contentMetadataViewModel",
                                 "metadataRows"))) {
        auto parts = elements(member(row, "metadataParts"));
        if (!parts.empty()) rows.push_back(std::move(parts));
    }
    return rows;
}

// live may be null. When it is given, it is only ever set to true, never cleared. One text is
// returned per badge found, in the order collect gathered them, including empty texts.
std::vector<std::string> lockup_badge_texts(const Node& lockup, bool* live) {
    std::vector<Node> badges;
    collect(member(lockup, "contentImage"), "thumbnailBadgeViewModel", badges);
    std::vector<std::string> texts;
    for (const Node& badge : badges) {
        std::string t(string_of(member(badge, "text")));
        if (live && (t == "LIVE" || is_live_badge_style(string_of(member(badge, "badgeStyle"))))) *live = true;
        texts.push_back(std::move(t));
    }
    return texts;
}

// Uses the first "sources" found under the metadata image. An empty list means there are no
// avatars.
std::vector<Thumbnail> lockup_avatars(const Node& lockup) {
    Maybe image = dig(lockup, "metadata", "lockupMetadataViewModel", "image");
    if (auto sources = find_first(image, "sources")) return thumbnails(sources);
    return {};
}

// The metadata parts of all rows are flattened. The first views-like part gives views and
// audience, and the part right after it gives the date: [CrashCourse] [1.2M views, 3 years ago]
// gives views from "1.2M views" and published "3 years ago".
VideoItem video_from_lockup(const Node& lockup) {
    VideoItem v;
    v.id = std::string(string_of(member(lockup, "contentId")));
    v.title = text(dig(lockup, "metadata", "lockupMetadataViewModel", "title"));
    v.thumbnails = thumbnails(dig(lockup, "contentImage", "thumbnailViewModel", "image"));

    auto rows = lockup_rows(lockup);
    std::vector<std::string> flat;
    for (const auto& row : rows) {
        for (const Node& part : row) flat.push_back(text(member(part, "text")));
    }
    for (size_t i = 0; i < flat.size(); ++i) {
        if (!is_views_text(flat[i])) continue;
        read_views(flat[i], v.views, v.audience);
        if (i + 1 < flat.size()) v.published = flat[i + 1];
        break;
    }
    // The creator's row comes first when there is one; the videos tab of a creator has none.
    bool first_row_names_creator = !rows.empty();
    if (!rows.empty()) {
        for (const Node& part : rows[0]) {
            if (is_views_text(text(member(part, "text")))) first_row_names_creator = false;
        }
    }
    if (first_row_names_creator) {
        Node part = rows[0][0];
        std::string name = text(member(part, "text"));
        if (!name.empty()) {
            // When the name part carries no browse id, the id is taken from the avatar image
            // instead.
            std::string id = first_browse_id(part);
            if (id.empty()) id = first_browse_id(dig(lockup, "metadata", "lockupMetadataViewModel", "image"));
            v.creator = Creator{std::move(id), std::move(name), lockup_avatars(lockup)};
        }
    }

    // Duration comes from the first badge that parses as one. Any upcoming badge, or a "waiting"
    // audience, clears live afterwards.
    bool upcoming = v.audience == Audience::Waiting;
    for (const std::string& badge : lockup_badge_texts(lockup, &v.live)) {
        if (is_upcoming_badge(badge)) upcoming = true;
        if (auto seconds = parse_duration(badge); seconds && !v.duration_seconds) v.duration_seconds = seconds;
    }
    if (upcoming) v.live = false;
    return v;
}

// A short video as a playlist of them lists it: an id, a title and perhaps a views line.
VideoItem video_from_short(std::string_view kind, const Node& r) {
    // Two shapes are handled: reelItemRenderer keeps its fields at the top, while
    // shortsLockupViewModel keeps them under onTap and overlayMetadata. Only the second one checks
    // that its secondary text is a views count before reading it.
    VideoItem v;
    if (kind == "reelItemRenderer") {
        v.id = std::string(string_of(member(r, "videoId")));
        v.title = text(member(r, "headline"));
        v.thumbnails = thumbnails(member(r, "thumbnail"));
        std::string views = text(member(r, "viewCountText"));
        if (!views.empty()) read_views(views, v.views, v.audience);
        return v;
    }
    v.id = std::string(string_of(dig(r, "onTap", "innertubeCommand", "reelWatchEndpoint", "videoId")));
    v.title = text(dig(r, "overlayMetadata", "primaryText"));
    v.thumbnails = thumbnails(member(r, "thumbnail"));
    std::string views = text(dig(r, "overlayMetadata", "secondaryText"));
    if (!views.empty() && is_views_text(views)) read_views(views, v.views, v.audience);
    return v;
}

// Thumbnails come from the first primaryThumbnail's image, else from any image in contentImage.
// The creator is the first part of the first row with no check for a views count, and it never has
// avatars.
PlaylistItem playlist_from_lockup(const Node& lockup) {
    PlaylistItem p;
    p.id = std::string(string_of(member(lockup, "contentId")));
    p.title = text(dig(lockup, "metadata", "lockupMetadataViewModel", "title"));
    Maybe image = member(lockup, "contentImage");
    p.thumbnails = thumbnails(find_first(find_first(image, "primaryThumbnail"), "image"));
    if (p.thumbnails.empty()) p.thumbnails = thumbnails(find_first(image, "image"));
    auto rows = lockup_rows(lockup);
    if (!rows.empty()) {
        std::string name = text(member(rows[0][0], "text"));
        if (!name.empty()) p.creator = Creator{first_browse_id(rows[0][0]), std::move(name), {}};
    }
    // The video count is the first badge text that holds a digit. A badge with no digit at all is
    // passed over.
    for (const std::string& badge : lockup_badge_texts(lockup, nullptr)) {
        if (badge.find_first_of("0123456789") == std::string::npos) continue;
        p.video_count = parse_count(badge);
        break;
    }
    return p;
}

// When the subscriber field starts with '@' it holds the handle. The subscriber count is then read
// from the video-count field, and only when that field mentions "subscriber".
ChannelItem channel_from_renderer(const Node& r) {
    ChannelItem c;
    c.id = std::string(string_of(member(r, "channelId")));
    c.name = text(member(r, "title"));
    c.description = text(member(r, "descriptionSnippet"));
    c.avatars = thumbnails(member(r, "thumbnail"));
    // Since 2023 the site puts the handle where the subscriber count was, and the count where the
    // number of videos was.
    std::string subscribers_text = text(member(r, "subscriberCountText"));
    std::string videos_text = text(member(r, "videoCountText"));
    if (!subscribers_text.empty() && subscribers_text.front() == '@') {
        c.handle = subscribers_text;
        if (videos_text.find("subscriber") != std::string::npos) c.subscribers = parse_count(videos_text);
    } else if (!subscribers_text.empty()) {
        c.subscribers = parse_count(subscribers_text);
    }
    // Fallback handle from a canonical path of the form "/@name": substr(1) keeps the '@', giving
    // "@name". The size check needs at least one byte after "/@".
    if (!c.handle) {
        std::string_view base = string_of(dig(r, "navigationEndpoint", "browseEndpoint", "canonicalBaseUrl"));
        if (base.size() > 2 && base.substr(0, 2) == "/@") c.handle = std::string(base.substr(1));
    }
    // Any owner badge whose style contains "VERIFIED" marks the creator as verified.
    for (Node badge : elements(member(r, "ownerBadges"))) {
        if (string_of(dig(badge, "metadataBadgeRenderer", "style")).find("VERIFIED") != std::string_view::npos)
            c.verified = true;
    }
    return c;
}

// The byline is tried short first, then long, which is the reverse of video_from_renderer. A
// videoCount that is a string is read directly. A numeric one, or none, falls back to
// videoCountText.
PlaylistItem playlist_from_renderer(const Node& r) {
    PlaylistItem p;
    p.id = std::string(string_of(member(r, "playlistId")));
    p.title = text(member(r, "title"));
    Maybe byline = member(r, "shortBylineText");
    if (!byline) byline = member(r, "longBylineText");
    p.creator = creator_of(byline, {});
    p.thumbnails = thumbnails(dig(r, "thumbnails", 0));
    if (p.thumbnails.empty()) p.thumbnails = thumbnails(member(r, "thumbnail"));
    if (auto count = member(r, "videoCount"); count && count->type() == simdjson::dom::element_type::STRING) {
        p.video_count = parse_count(string_of(count));
    } else {
        std::string count_text = text(member(r, "videoCountText"));
        if (!count_text.empty()) p.video_count = parse_count(count_text);
    }
    return p;
}

// ---- walking a list of items ---------------------------------------------------------------

// What a walk keeps: the videos of a list, those of a playlist (short videos too), or every kind.
enum class Want { Videos, PlaylistVideos, All };

// Walks a part of an answer in document order and keeps the items it knows, shelves included.
// Shorts, advertisements and anything unknown are passed over.
class ItemWalk {
public:
    // The Want given here decides which kinds visit keeps: Videos keeps videos only,
    // PlaylistVideos adds short videos, and All adds playlists and channels too.
    explicit ItemWalk(Want want) : want_(want) {}

    // Arrays recurse into each element, and objects visit only those fields whose value is an
    // object or array, so scalars are skipped. The recursion can go no deeper than the nesting the
    // parser accepted, since deeper answers are refused in Parsed::parse.
    void walk(const Maybe& node) {
        if (!node) return;
        if (node->type() == simdjson::dom::element_type::ARRAY) {
            for (Node value : elements(node)) walk(value);
            return;
        }
        simdjson::dom::object object;
        if (node->get_object().get(object) != simdjson::SUCCESS) return;
        for (auto field : object) {
            auto type = field.value.type();
            if (type != simdjson::dom::element_type::OBJECT && type != simdjson::dom::element_type::ARRAY) continue;
            visit(field.key, field.value);
        }
    }

    // Hands over the collected items. It is meant to be called once, after all the walks.
    std::vector<Item> take_items() { return std::move(items_); }
    // Moves only the videos out, in walk order. Channels and playlists are dropped.
    std::vector<VideoItem> take_videos() {
        std::vector<VideoItem> videos;
        for (auto& item : items_) {
            if (auto* v = std::get_if<VideoItem>(&item)) videos.push_back(std::move(*v));
        }
        return videos;
    }

private:
    // A recognised renderer is turned into an item and is not walked further, so anything nested
    // inside it is never listed separately. Ignored keys are not descended into either. Any other
    // key is walked through.
    void visit(std::string_view key, const Node& value) {
        if (key == "videoRenderer" || key == "compactVideoRenderer" || key == "gridVideoRenderer" ||
            key == "playlistVideoRenderer") {
            keep(video_from_renderer(key, value));
        } else if (key == "lockupViewModel") {
            // Playlist and podcast lockups are kept only under Want::All. Lockups of other content
            // types are neither kept nor walked.
            std::string_view type = string_of(member(value, "contentType"));
            if (type == "LOCKUP_CONTENT_TYPE_VIDEO") {
                keep(video_from_lockup(value));
            } else if (want_ == Want::All &&
                       (type == "LOCKUP_CONTENT_TYPE_PLAYLIST" || type == "LOCKUP_CONTENT_TYPE_PODCAST")) {
                keep(playlist_from_lockup(value));
            }
        } else if (key == "channelRenderer" || key == "gridChannelRenderer") {
            if (want_ == Want::All) keep(channel_from_renderer(value));
        } else if (key == "playlistRenderer" || key == "gridPlaylistRenderer" || key == "radioRenderer" ||
                   key == "compactRadioRenderer") {
            if (want_ == Want::All) keep(playlist_from_renderer(value));
        } else if (key == "reelItemRenderer" || key == "shortsLockupViewModel") {
            // Short videos are left out of lists, but a playlist of them is nothing else.
            if (want_ == Want::PlaylistVideos) keep(video_from_short(key, value));
        } else if (key == "continuationItemRenderer" || key == "menu" || key == "menuRenderer" || key == "header") {
            // The next-page marker and menus hold nothing we list.
        } else {
            walk(value);
        }
    }

    // An item without an id of the site's own form (absent, not a text, or anything else) is
    // nothing the program could open or ask about again.
    template <class T>
    void keep(T item) {
        // Items whose id fails is_item_id are silently dropped.
        if (is_item_id(item.id)) items_.emplace_back(std::move(item));
    }

    Want want_;
    std::vector<Item> items_;
};

// Returns the first tab flagged as selected, whether it is a tabRenderer or an
// expandableTabRenderer. When no tab is selected it returns nothing and only the continuation
// actions get walked.
Maybe selected_tab(const Node& root) {
    for (Node tab : elements(dig(root, "contents", "twoColumnBrowseResultsRenderer", "tabs"))) {
        Maybe renderer = member(tab, "tabRenderer");
        if (!renderer) renderer = member(tab, "expandableTabRenderer");
        if (bool_of(member(renderer, "selected"))) return renderer;
    }
    return std::nullopt;
}

// The selected tab and onResponseReceivedActions go through one walk, so a first page and a
// continuation page are read the same way. Tab items come before action items.
std::vector<VideoItem> browse_videos(const Node& root, Want want = Want::Videos) {
    ItemWalk walk(want);
    if (auto tab = selected_tab(root)) walk.walk(member(tab, "content"));
    walk.walk(member(root, "onResponseReceivedActions"));
    return walk.take_videos();
}

// Takes the text from "/@" up to the next '/', '?' or '#', keeping the '@': "/@name/videos?x=1"
// gives "@name". A bare "@" gives an empty string.
std::string handle_from_url(std::string_view url) {
    auto at = url.find("/@");
    if (at == std::string_view::npos) return {};
    std::string_view handle = url.substr(at + 1);
    handle = handle.substr(0, handle.find_first_of("/?#"));
    return handle.size() > 1 ? std::string(handle) : std::string();
}

// Case-sensitive substring test, so "Subscribers" with a capital does not match.
bool mentions_subscribers(std::string_view s) { return s.find("subscriber") != std::string_view::npos; }

// The subscriber line of a creator page's header, whichever header generation it is.
std::optional<uint64_t> header_subscribers(const Maybe& header) {
    // A classic subscriber text that is present but empty falls through to the metadataParts of
    // newer headers. There the first part mentioning subscribers is read.
    if (auto classic = find_first(header, "subscriberCountText")) {
        std::string t = text(classic);
        if (!t.empty()) return parse_count(t);
    }
    std::vector<Node> parts;
    collect(header, "metadataParts", parts);
    for (const Node& list : parts) {
        for (Node part : elements(list)) {
            std::string t = text(member(part, "text"));
            if (mentions_subscribers(t)) return parse_count(t);
        }
    }
    return std::nullopt;
}

// The creator's name in a creator page's header, whichever header it is: the tabbed header, the
// page header, a topic's carousel or a game's interactive header.
std::string header_name(const Maybe& header) {
    // The candidates are tried in array order. The first whose trimmed text is not blank wins, and
    // when none has text the result is empty.
    Maybe page = member(header, "pageHeaderRenderer");
    const Maybe names[] = {
        dig(header, "c4TabbedHeaderRenderer", "title"),
        member(page, "pageTitle"),
        dig(page, "content", "pageHeaderViewModel", "title", "dynamicTextViewModel", "text"),
        member(find_first(member(header, "carouselHeaderRenderer"), "topicChannelDetailsRenderer"), "title"),
        dig(header, "interactiveTabbedHeaderRenderer", "title"),
    };
    for (const Maybe& name : names) {
        const std::string said = text(name);
        if (std::string_view trimmed = mavo::text::trim(said); !trimmed.empty()) return std::string(trimmed);
    }
    return {};
}

// Any verified badge style or check-mark icon anywhere under the header is enough.
bool header_verified(const Maybe& header) {
    std::vector<Node> styles;
    collect(header, "style", styles);
    for (const Node& style : styles) {
        if (string_of(style) == "BADGE_STYLE_TYPE_VERIFIED") return true;
    }
    std::vector<Node> icons;
    collect(header, "imageName", icons);
    for (const Node& icon : icons) {
        if (string_of(icon) == "CHECK_CIRCLE_FILLED") return true;
    }
    return false;
}

// The like count from the button's spoken text ("like this video along with 16,805 other
// people"); the visible text is rounded.
std::optional<uint64_t> like_count(const Maybe& actions) {
    // First choice is an accessibility text that starts with "like this video" (case-sensitive, at
    // position 0). "like this video along with 16,805 other people" is handed to parse_count. Next
    // comes any label containing the phrase in any case.
    std::vector<Node> texts;
    collect(actions, "accessibilityText", texts);
    for (const Node& t : texts) {
        std::string_view s = string_of(t);
        if (s.rfind("like this video", 0) == 0) return parse_count(s);
    }
    std::vector<Node> labels;
    collect(actions, "label", labels);
    for (const Node& label : labels) {
        std::string s = text(label);
        std::string lower = mavo::text::to_lower(s);
        if (lower.find("like this video") != std::string::npos) return parse_count(s);
    }
    return std::nullopt;
}

// The sentence of the answer's first error alert ("The playlist does not exist."), if it has one.
// An answer that carries one and nothing else is the site saying why it shows nothing.
std::optional<std::string> error_alert(const Node& root) {
    // Each alert may be a plain or a with-button renderer. Alerts of other types are skipped, as
    // are error alerts with blank text.
    for (Node alert : elements(member(root, "alerts"))) {
        Maybe renderer = member(alert, "alertRenderer");
        if (!renderer) renderer = member(alert, "alertWithButtonRenderer");
        if (string_of(member(renderer, "type")) != "ERROR") continue;
        std::string sentence(mavo::text::trim(text(member(renderer, "text"))));
        if (!sentence.empty()) return sentence;
    }
    return std::nullopt;
}

// The sentence a watch answer shows in the video's place ("This video isn't available any more"),
// if it shows one.
std::optional<std::string> promo_sentence(const Maybe& results) {
    // Only the first background promo found is read, and its title is trimmed.
    Maybe promo = find_first(results, "backgroundPromoRenderer");
    std::string sentence(mavo::text::trim(text(member(promo, "title"))));
    if (sentence.empty()) return std::nullopt;
    return sentence;
}

// The site's word in a comments section that holds no comments: the runs of its message that
// are no link ("Comments are turned off." without "Learn more").
std::optional<std::string> comments_message(const Node& section) {
    // Runs that carry a navigationEndpoint are links and are left out. The remaining runs are
    // joined with no separator. A message without runs is read as one whole text.
    Maybe message = find_first(section, "messageRenderer");
    if (!message) return std::nullopt;
    Maybe words = member(message, "text");
    std::string said;
    if (auto runs = member(words, "runs")) {
        for (Node run : elements(runs)) {
            if (member(run, "navigationEndpoint")) continue;
            said += string_of(member(run, "text"));
        }
    } else {
        said = text(words);
    }
    std::string_view trimmed = mavo::text::trim(said);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

// Search pages and their continuations keep their lists in different members, so both are walked
// with Want::All, and in that order.
Result<std::vector<Item>> read_search(std::string_view body) {
    auto parsed = Parsed::parse(body);
    if (!parsed) return mavo::err(parsed.error());
    ItemWalk walk(Want::All);
    walk.walk(member(parsed->root(), "contents"));
    walk.walk(member(parsed->root(), "onResponseReceivedCommands"));
    return walk.take_items();
}

// Walks the selected tab and continuation actions, keeping videos only.
Result<std::vector<VideoItem>> read_video_list(std::string_view body) {
    auto parsed = Parsed::parse(body);
    if (!parsed) return mavo::err(parsed.error());
    return browse_videos(parsed->root());
}

// Channel metadata is read first. The header fills the name only when metadata had none, and it
// always supplies the subscriber count and the verified flag.
Result<ChannelPage> read_channel_videos(std::string_view body) {
    auto parsed = Parsed::parse(body);
    if (!parsed) return mavo::err(parsed.error());
    Node root = parsed->root();
    ChannelPage page;
    Maybe meta = dig(root, "metadata", "channelMetadataRenderer");
    page.id = std::string(string_of(member(meta, "externalId")));
    page.name = std::string(string_of(member(meta, "title")));
    page.description = std::string(string_of(member(meta, "description")));
    page.avatars = thumbnails(member(meta, "avatar"));
    std::string handle = handle_from_url(string_of(member(meta, "vanityChannelUrl")));
    if (!handle.empty()) page.handle = std::move(handle);
    Maybe header = member(root, "header");
    if (page.name.empty()) page.name = header_name(header);
    page.subscribers = header_subscribers(header);
    page.verified = header_verified(header);
    page.videos = browse_videos(root);
    // An age gate provides the page's sentence, with a fixed fallback when its header is empty. It
    // can also fill in a missing name and missing avatars.
    if (auto gate = find_first(member(root, "contents"), "channelAgeGateRenderer")) {
        std::string gate_header = text(member(gate, "header"));
        page.gate =
            gate_header.empty() ? std::string("the site shows this page only to signed-in viewers") : gate_header;
        if (page.name.empty()) page.name = std::string(string_of(member(gate, "channelTitle")));
        if (page.avatars.empty()) page.avatars = thumbnails(member(gate, "avatar"));
    }
    // The site's error alert is taken as the refusal only when there is no gate and not one video
    // was found.
    if (!page.gate && page.videos.empty()) page.refusal = error_alert(root);
    return page;
}

Result<VideoDetails> read_video_details(std::string_view body) {
    auto parsed = Parsed::parse(body);
    if (!parsed) return mavo::err(parsed.error());
    Node root = parsed->root();
    Maybe results = dig(root, "contents", "twoColumnWatchNextResults");
    Maybe primary = find_first(member(results, "results"), "videoPrimaryInfoRenderer");
    Maybe secondary = find_first(member(results, "results"), "videoSecondaryInfoRenderer");
    Maybe owner = dig(secondary, "owner", "videoOwnerRenderer");

    VideoDetails d;
    // The id comes from the current endpoint, so it is filled even when the video's own
    // information is missing.
    d.id = std::string(string_of(dig(root, "currentVideoEndpoint", "watchEndpoint", "videoId")));
    d.title = text(member(primary, "title"));
    if (owner) {
        // A video by several creators names them together ("A and B") and lists them in a
        // dialog behind that text: the first one listed is taken as the owner.
        Maybe title = member(owner, "title");
        if (!title) title = member(owner, "attributedTitle");
        std::string name = text(title);
        if (!name.empty()) {
            std::string id = first_browse_id(title);
            if (id.empty()) id = first_browse_id(member(owner, "navigationEndpoint"));
            std::vector<Thumbnail> avatars = thumbnails(member(owner, "thumbnail"));
            if (avatars.empty()) avatars = thumbnails(find_first(member(owner, "avatarStack"), "sources"));
            d.creator = Creator{std::move(id), std::move(name), std::move(avatars)};
        }
    }
    // Views and audience come from the same count renderer that carries the isLive flag.
    Maybe view_count = dig(primary, "viewCount", "videoViewCountRenderer");
    std::string views = text(member(view_count, "viewCount"));
    if (!views.empty()) read_views(views, d.views, d.audience);
    // A scheduled stream is flagged live before it has started; it waits, it does not stream.
    d.live = bool_of(member(view_count, "isLive")) && d.audience != Audience::Waiting;
    d.published = optional_text(member(primary, "dateText"));
    d.description = text(member(secondary, "attributedDescription"));
    // attributedDescription is preferred, and the plain description is the fallback.
    if (d.description.empty()) d.description = text(member(secondary, "description"));
    d.likes = like_count(member(primary, "videoActions"));
    // Without the video's own information the answer says why, in an alert or in the video's place.
    if (d.title.empty()) {
        d.refusal = error_alert(root);
        if (!d.refusal) d.refusal = promo_sentence(member(results, "results"));
    }

    // Want::Videos drops any playlists, channels and shorts in the sidebar.
    ItemWalk related(Want::Videos);
    related.walk(member(results, "secondaryResults"));
    d.related = related.take_videos();

    std::vector<Node> sections;
    collect(member(results, "results"), "itemSectionRenderer", sections);
    // A section counts as comments when either its section identifier or its target id matches.
    for (const Node& section : sections) {
        if (string_of(member(section, "sectionIdentifier")) != "comment-item-section" &&
            string_of(member(section, "targetId")) != "comments-section") {
            continue;
        }
        // The first section with a message keeps it. The token, though, is replaced by each later
        // section that has one, so the last such section wins. Within one section, the first
        // non-empty token is taken.
        if (!d.comments_message) d.comments_message = comments_message(section);
        std::vector<Node> markers;
        collect(section, "continuationItemRenderer", markers);
        for (const Node& marker : markers) {
            std::string_view token = string_of(dig(marker, "continuationEndpoint", "continuationCommand", "token"));
            if (!token.empty()) {
                d.comments_token = std::string(token);
                break;
            }
        }
    }
    return d;
}

Result<std::vector<CommentItem>> read_comments(std::string_view body) {
    auto parsed = Parsed::parse(body);
    if (!parsed) return mavo::err(parsed.error());
    Node root = parsed->root();

    // Since 2024 a thread only names its comment; the comment itself is an entity sent beside.
    std::map<std::string_view, Node> entities;
    // Keys are string_views into the parser's buffers and are only valid while parsed lives.
    // emplace keeps the first payload when a key repeats.
    std::map<std::string_view, Node> toolbar_states;
    for (Node mutation : elements(dig(root, "frameworkUpdates", "entityBatchUpdate", "mutations"))) {
        std::string_view key = string_of(member(mutation, "entityKey"));
        Maybe payload = member(mutation, "payload");
        if (auto comment = member(payload, "commentEntityPayload")) entities.emplace(key, *comment);
        if (auto state = member(payload, "engagementToolbarStateEntityPayload")) toolbar_states.emplace(key, *state);
    }

    std::vector<CommentItem> comments;
    // Older layout, where the comment's fields sit inline in the renderer. replyCount is read as a
    // number and defaults to 0.
    auto add_renderer = [&](const Node& r) {
        CommentItem c;
        std::string author = text(member(r, "authorText"));
        if (!author.empty()) c.author = std::move(author);
        c.text = text(member(r, "contentText"));
        std::string likes = text(member(r, "voteCount"));
        if (!likes.empty()) c.likes = parse_count(likes);
        c.published = text(member(r, "publishedTimeText"));
        c.replies = uint_of(member(r, "replyCount")).value_or(0);
        c.pinned = member(r, "pinnedCommentBadge").has_value();
        c.hearted = bool_of(dig(r, "actionButtons", "commentActionButtonsRenderer", "creatorHeart",
                                "creatorHeartRenderer", "isHearted"));
        comments.push_back(std::move(c));
    };
    // Newer layout, where the view model names an entity and a toolbar state by key. When a key is
    // missing from the maps, the lookups find nothing and a comment with empty fields is still
    // added.
    auto add_view_model = [&](const Node& vm) {
        CommentItem c;
        Maybe entity;
        if (auto found = entities.find(string_of(member(vm, "commentKey"))); found != entities.end())
            entity = found->second;
        Maybe state;
        if (auto found = toolbar_states.find(string_of(member(vm, "toolbarStateKey"))); found != toolbar_states.end()) {
            state = found->second;
        }
        std::string author(string_of(dig(entity, "author", "displayName")));
        if (!author.empty()) c.author = std::move(author);
        c.text = std::string(string_of(dig(entity, "properties", "content", "content")));
        Maybe toolbar = member(entity, "toolbar");
        std::string_view likes = string_of(member(toolbar, "likeCountNotliked"));
        // The like count is read from the text meant for viewers who have not liked the comment.
        if (!likes.empty()) c.likes = parse_count(likes);
        c.published = std::string(string_of(dig(entity, "properties", "publishedTime")));
        std::string_view replies = string_of(member(toolbar, "replyCount"));
        if (!replies.empty()) c.replies = parse_count(replies).value_or(0);
        c.pinned = !string_of(member(vm, "pinnedText")).empty();
        c.hearted = string_of(member(state, "heartState")) == "TOOLBAR_HEART_STATE_HEARTED";
        comments.push_back(std::move(c));
    };

    // Every command of every endpoint object is searched for continuationItems. A thread holds
    // either the older renderer or a view model, while a bare commentViewModel item is read
    // directly.
    for (Node endpoint : elements(member(root, "onResponseReceivedEndpoints"))) {
        simdjson::dom::object commands;
        if (endpoint.get_object().get(commands) != simdjson::SUCCESS) continue;
        for (auto command : commands) {
            for (Node item : elements(member(command.value, "continuationItems"))) {
                if (auto thread = member(item, "commentThreadRenderer")) {
                    if (auto renderer = dig(thread, "comment", "commentRenderer")) {
                        add_renderer(*renderer);
                    } else if (auto vm = dig(thread, "commentViewModel", "commentViewModel")) {
                        add_view_model(*vm);
                    }
                } else if (auto vm = member(item, "commentViewModel")) {
                    add_view_model(*vm);
                }
            }
        }
    }
    return comments;
}

Result<PlaylistPage> read_playlist(std::string_view body) {
    auto parsed = Parsed::parse(body);
    if (!parsed) return mavo::err(parsed.error());
    Node root = parsed->root();
    PlaylistPage page;
    PlaylistItem& p = page.playlist;

    // The playlist id comes from the header. When the header has none, it is cut from the
    // canonical URL after "list=" up to '&' or '#': "?list=PLabc&x=1" gives "PLabc".
    Maybe header = dig(root, "header", "playlistHeaderRenderer");
    p.id = std::string(string_of(member(header, "playlistId")));
    if (p.id.empty()) {
        std::string_view canonical = string_of(dig(root, "microformat", "microformatDataRenderer", "urlCanonical"));
        if (auto at = canonical.find("list="); at != std::string_view::npos) {
            std::string_view id = canonical.substr(at + 5);
            p.id = std::string(id.substr(0, id.find_first_of("&#")));
        }
    }
    // The metadata title is preferred, and the header title is the fallback.
    p.title = std::string(string_of(dig(root, "metadata", "playlistMetadataRenderer", "title")));
    if (p.title.empty()) p.title = text(member(header, "title"));

    Maybe sidebar = member(root, "sidebar");
    Maybe primary = find_first(sidebar, "playlistSidebarPrimaryInfoRenderer");
    // The sidebar owner is preferred, with its avatars. The header's ownerText is the fallback and
    // gives no avatars. Both have a leading "by " removed.
    if (auto owner = find_first(sidebar, "videoOwnerRenderer")) {
        std::string name = without_by(text(member(owner, "title")));
        if (!name.empty())
            p.creator = Creator{first_browse_id(*owner), std::move(name), thumbnails(member(owner, "thumbnail"))};
    }
    if (!p.creator) {
        Maybe owner_text = member(header, "ownerText");
        std::string name = without_by(text(owner_text));
        if (!name.empty()) p.creator = Creator{first_browse_id(owner_text), std::move(name), {}};
    }

    // Thumbnails come from the sidebar's primary info, else from the microformat.
    p.thumbnails = thumbnails(find_first(member(primary, "thumbnailRenderer"), "thumbnail"));
    if (p.thumbnails.empty())
        p.thumbnails = thumbnails(dig(root, "microformat", "microformatDataRenderer", "thumbnail"));

    // The first sidebar stat holds the video count, and the header's numVideosText is the
    // fallback.
    std::string count_text = text(dig(primary, "stats", 0));
    if (count_text.empty()) count_text = text(member(header, "numVideosText"));
    if (!count_text.empty()) p.video_count = parse_count(count_text);

    // Want::PlaylistVideos keeps short videos as well. The error alert is read only when no video
    // was found.
    page.videos = browse_videos(root, Want::PlaylistVideos);
    if (page.videos.empty()) page.refusal = error_alert(root);
    return page;
}

// An id is 1 to k_max_item_id_bytes bytes of ASCII letters, digits, '-' and '_'. The explicit
// ranges keep the check free of the locale.
bool is_item_id(std::string_view id) {
    if (id.empty() || id.size() > k_max_item_id_bytes) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Returns an empty string whenever the body does not parse or has no status. "NOT_FOUND" is kept,
// while "Not Found" or anything longer than 48 bytes gives an empty string.
std::string read_error_status(std::string_view body) {
    auto parsed = Parsed::parse(body);
    if (!parsed) return {};
    std::string_view status = string_of(dig(parsed->root(), "error", "status"));
    // Only a plain status word is repeated in error texts.
    if (status.empty() || status.size() > 48) return {};
    for (char c : status) {
        if (!((c >= 'A' && c <= 'Z') || c == '_')) return {};
    }
    return std::string(status);
}

}  // namespace mavo_site
