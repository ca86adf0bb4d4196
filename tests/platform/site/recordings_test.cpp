// Every recorded answer of the site, read by our client and held against the values an
// independent walk over the same answer found (expected.json beside the recordings).

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/site/answers.h"
#include "platform/site/texts.h"
#include "recording_files.h"

namespace {

using nlohmann::json;
using namespace mavo_site;
using namespace site_recordings;

// Parsed once, on first use, into a function-local static. A parse error gives a discarded value
// rather than throwing, so callers check is_object before reading from it.
const json& expected() {
    static const json all = [] {
        std::string text = read_file("expected.json");
        return json::parse(text, nullptr, false);
    }();
    return all;
}

// The creator's name, or nullopt when the item has no creator.
std::optional<std::string> creator_name(const std::optional<Creator>& c) {
    return c ? std::optional<std::string>(c->name) : std::nullopt;
}
// An empty id counts as no id, so a creator read without an id compares equal to a null channel_id
// in expected.json.
std::optional<std::string> creator_id(const std::optional<Creator>& c) {
    return c && !c->id.empty() ? std::optional<std::string>(c->id) : std::nullopt;
}

// Ids are compared in full and in order. Fields are compared only for the walk's first3 entries,
// and the loop stops at the shorter list, so a short result never indexes past its end; the id
// mismatch has already been reported.
void expect_videos(const std::string& fixture, const json& want, const std::vector<VideoItem>& got) {
    SCOPED_TRACE(fixture);
    std::vector<std::string> ids;
    for (const auto& v : got) ids.push_back(v.id);
    EXPECT_EQ(ids, want["ids"].get<std::vector<std::string>>());
    const json& first = want["first3"];
    for (size_t i = 0; i < first.size() && i < got.size(); ++i) {
        SCOPED_TRACE("video " + std::to_string(i));
        const json& w = first[i];
        const VideoItem& v = got[i];
        EXPECT_EQ(v.title, w["title"].get<std::string>());
        EXPECT_EQ(creator_name(v.creator), opt_string(w["channel_name"]));
        EXPECT_EQ(creator_id(v.creator), opt_string(w["channel_id"]));
        EXPECT_EQ(v.views, opt_u64(w["views"]));
        EXPECT_EQ(v.published, opt_string(w["published"]));
        // The duration is widened to optional<uint64_t> so it compares directly with opt_u64 of
        // duration_s.
        std::optional<uint64_t> seconds =
            v.duration_seconds ? std::optional<uint64_t>(*v.duration_seconds) : std::nullopt;
        EXPECT_EQ(seconds, opt_u64(w["duration_s"]));
        EXPECT_EQ(v.live, w["live"].get<bool>());
        // The description is checked only when the walk recorded a snippet for that item.
        if (w.contains("description_snippet")) {
            EXPECT_EQ(v.description, opt_string(w["description_snippet"]));
        }
    }
}

// Splits the mixed result by variant alternative, keeping order within each kind. Videos then go
// through expect_videos, while channels and playlists are checked by count and by their first
// three entries.
void expect_search(const std::string& fixture, const json& want, const std::vector<Item>& items) {
    std::vector<VideoItem> videos;
    std::vector<ChannelItem> channels;
    std::vector<PlaylistItem> playlists;
    for (const auto& item : items) {
        if (auto* v = std::get_if<VideoItem>(&item)) videos.push_back(*v);
        if (auto* c = std::get_if<ChannelItem>(&item)) channels.push_back(*c);
        if (auto* p = std::get_if<PlaylistItem>(&item)) playlists.push_back(*p);
    }
    expect_videos(fixture, want["videos"], videos);
    SCOPED_TRACE(fixture);
    // The count assertion protects the indexing below, as long as first3 has no more entries than
    // count.
    ASSERT_EQ(channels.size(), want["channels"]["count"].get<size_t>());
    const json& first_channels = want["channels"]["first3"];
    for (size_t i = 0; i < first_channels.size(); ++i) {
        const json& w = first_channels[i];
        const ChannelItem& c = channels[i];
        EXPECT_EQ(c.id, w["id"].get<std::string>());
        EXPECT_EQ(c.name, w["name"].get<std::string>());
        // The count and the handle swapped places in these answers.
        auto handle_text = opt_string(w["subscriberCountText"]);
        // Only a text starting with '@' is treated as a handle. For example, "@name" here must
        // equal c.handle.
        if (handle_text && handle_text->front() == '@') {
            EXPECT_EQ(c.handle, handle_text);
        }
        auto count_text = opt_string(w["videoCountText"]);
        // The count is checked only when this field holds a subscriber phrase. It is parsed with
        // the client's own parse_count, so the test checks where the value was taken from, not how
        // it was parsed.
        if (count_text && count_text->find("subscriber") != std::string::npos) {
            EXPECT_EQ(c.subscribers, parse_count(*count_text)) << *count_text;
        }
        EXPECT_EQ(c.verified, w["verified"].get<bool>());
    }
    ASSERT_EQ(playlists.size(), want["playlists"]["count"].get<size_t>());
    const json& first_playlists = want["playlists"]["first3"];
    for (size_t i = 0; i < first_playlists.size(); ++i) {
        const json& w = first_playlists[i];
        const PlaylistItem& p = playlists[i];
        EXPECT_EQ(p.id, w["id"].get<std::string>());
        EXPECT_EQ(p.title, w["title"].get<std::string>());
        EXPECT_EQ(creator_name(p.creator), opt_string(w["channel_name"]));
        EXPECT_EQ(creator_id(p.creator), opt_string(w["channel_id"]));
        auto count_text = opt_string(w["video_count_text"]);
        ASSERT_TRUE(count_text);
        EXPECT_EQ(p.video_count, parse_count(*count_text));
        EXPECT_FALSE(p.thumbnails.empty());
    }
}

void expect_details(const std::string& fixture, const json& want, const VideoDetails& d) {
    SCOPED_TRACE(fixture);
    const json& w = want["details"];
    EXPECT_EQ(d.id, w["id"].get<std::string>());
    EXPECT_EQ(d.title, w["title"].get<std::string>());
    EXPECT_EQ(creator_name(d.creator), opt_string(w["channel_name"]));
    EXPECT_EQ(creator_id(d.creator), opt_string(w["channel_id"]));
    // Name and id were compared above, where a missing creator gives nullopt. Avatars need a
    // creator, so the test stops here if there is none.
    ASSERT_TRUE(d.creator);
    EXPECT_FALSE(d.creator->avatars.empty());
    EXPECT_EQ(d.views, opt_u64(w["views"]));
    EXPECT_EQ(d.likes, opt_u64(w["likes"]));
    EXPECT_EQ(d.published, opt_string(w["date_text"]));
    EXPECT_EQ(d.live, w["live"].get<bool>());
    // Only the first 40 characters are compared. substr on a shorter string returns the whole
    // string.
    EXPECT_EQ(d.description.substr(0, 40), w["description_start"].get<std::string>().substr(0, 40));
    // The comments token sits at the top of the entry, not inside details.
    EXPECT_EQ(d.comments_token, opt_string(want["comments_continuation"]));
    expect_videos(fixture, want["related"]["videos"], d.related);
}

// Authors are compared in full, with null authors as nullopt. Text, likes, date, replies, pinned
// and hearted are compared for at most the first three comments.
void expect_comments(const std::string& fixture, const json& want, const std::vector<CommentItem>& got) {
    SCOPED_TRACE(fixture);
    const json& w = want["comments"];
    std::vector<std::optional<std::string>> authors;
    for (const auto& c : got) authors.push_back(c.author);
    std::vector<std::optional<std::string>> want_authors;
    for (const auto& a : w["authors"]) want_authors.push_back(opt_string(a));
    EXPECT_EQ(authors, want_authors);
    for (size_t i = 0; i < w["first3"].size() && i < got.size(); ++i) {
        const json& e = w["first3"][i];
        const CommentItem& c = got[i];
        EXPECT_EQ(c.text, e["text"].get<std::string>());
        // A comment without a like count is treated as 0, so it matches a walk that recorded 0.
        EXPECT_EQ(c.likes.value_or(0), e["likes"].get<uint64_t>());
        EXPECT_EQ(c.published, e["published"].get<std::string>());
        EXPECT_EQ(c.replies, e["replies"].get<uint64_t>());
        EXPECT_EQ(c.pinned, e["pinned"].get<bool>());
        EXPECT_EQ(c.hearted, e["hearted"].get<bool>());
    }
}

// Parameterised by each top-level key of expected.json.
class Recording : public testing::TestWithParam<std::string> {};

// Reads the recording named by the entry's file field with the reader for its kind, then compares
// the result with the walk's values.
TEST_P(Recording, ReadsTheValuesOfTheIndependentWalk) {
    const std::string name = GetParam();
    ASSERT_TRUE(expected().is_object()) << "expected.json not found under " << recordings_dir();
    // at() cannot miss a real key, because the names come from expected() itself. The placeholder
    // "missing" never reaches here, because the assertion above stops first.
    const json& want = expected().at(name);
    const std::string kind = want["kind"].get<std::string>();
    const std::string body = read_file(want["file"].get<std::string>());
    ASSERT_FALSE(body.empty()) << "recording not found under " << recordings_dir();

    if (kind == "search") {
        auto items = read_search(body);
        ASSERT_TRUE(items) << items.error();
        expect_search(name, want, *items);
    } else if (kind == "browse_list") {
        auto videos = read_video_list(body);
        ASSERT_TRUE(videos) << videos.error();
        expect_videos(name, want["videos"], *videos);
    } else if (kind == "channel") {
        auto page = read_channel_videos(body);
        ASSERT_TRUE(page) << page.error();
        expect_videos(name, want["videos"], page->videos);
        EXPECT_EQ(page->id, want["channel"]["id"].get<std::string>());
        EXPECT_EQ(page->name, want["channel"]["name"].get<std::string>());
        std::string vanity = want["channel"]["vanity_url"].get<std::string>();
        // The handle is the vanity URL from its '@' onward; a URL ending in "/@name" gives
        // "@name". Without "/@", npos + 1 wraps to 0 and the whole URL is compared.
        EXPECT_EQ(page->handle, vanity.substr(vanity.find("/@") + 1));
        EXPECT_EQ(page->description.substr(0, 40),
                  want["channel"]["description_start"].get<std::string>().substr(0, 40));
        EXPECT_FALSE(page->avatars.empty());
    } else if (kind == "next") {
        auto details = read_video_details(body);
        ASSERT_TRUE(details) << details.error();
        expect_details(name, want, *details);
    } else if (kind == "comments") {
        auto comments = read_comments(body);
        ASSERT_TRUE(comments) << comments.error();
        expect_comments(name, want, *comments);
    } else if (kind == "playlist") {
        auto page = read_playlist(body);
        ASSERT_TRUE(page) << page.error();
        expect_videos(name, want["videos"], page->videos);
        const json& w = want["playlist"];
        EXPECT_EQ(page->playlist.id, w["id"].get<std::string>());
        EXPECT_EQ(page->playlist.title, w["title"].get<std::string>());
        EXPECT_EQ(creator_name(page->playlist.creator), opt_string(w["channel_name"]));
        EXPECT_EQ(creator_id(page->playlist.creator), opt_string(w["channel_id"]));
        // The playlist's video count is parsed from the first sidebar stat text.
        EXPECT_EQ(page->playlist.video_count, parse_count(w["sidebar_stats"][0].get<std::string>()));
    } else if (kind == "error") {
        EXPECT_EQ(read_error_status(body), want["error"].get<std::string>());
    } else {
        // A recording kind that none of our readers handle is skipped rather than failed.
        GTEST_SKIP() << "no call of ours reads " << kind << " answers";
    }
}

// When expected.json cannot be read, this returns one placeholder name. The suite still
// instantiates, and the test's first assertion then reports the missing file instead of the suite
// silently running nothing.
std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    if (!expected().is_object()) return {"missing"};
    for (const auto& [name, value] : expected().items()) names.push_back(name);
    return names;
}

// Test parameter names may not contain '-', so each one is replaced with '_'; "a-b-1" becomes
// "a_b_1".
INSTANTIATE_TEST_SUITE_P(SiteRecordings, Recording, testing::ValuesIn(fixture_names()),
                         [](const testing::TestParamInfo<std::string>& param_info) {
                             std::string name = param_info.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
