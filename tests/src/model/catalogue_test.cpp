/*
 * Checks Catalogue, the in-memory model of videos, creators, playlists, subscriptions, likes,
 * history and notices, along with ResultFilter and EntryList. The merge tests pin how
 * upsert_video, upsert_channel and upsert_playlist work. A fresh record updates the known one in
 * place, but an empty text, a zero count or an "Unknown" name in it keeps the known value. Other
 * tests cover matching subscriptions by id, handle or address; filling and sharing avatars by
 * folded name; ordering history and notices; and local search and up-next fallbacks. The EntryList
 * test checks that handed-out snapshots never see later changes.
 */
#include "model/catalogue.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace reko {
namespace {

Video make_video(std::string id, std::string title, std::string channel_id, std::string category) {
    Video v;
    v.id = std::move(id);
    v.title = std::move(title);
    v.channel_id = std::move(channel_id);
    v.category = std::move(category);
    return v;
}

// The handle defaults to empty, which the merge and subscription rules treat as no handle.
Channel make_channel(std::string id, std::string name, std::string handle = {}) {
    Channel c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.handle = std::move(handle);
    return c;
}

// Turns the record pointers that the query methods return into their ids, so result order can be
// compared as plain strings.
template <class T>
std::vector<std::string> ids(const std::vector<const T*>& records) {
    std::vector<std::string> out;
    for (const T* r : records) out.push_back(r->id);
    return out;
}

using Ids = std::vector<std::string>;

TEST(Catalogue, EmptyStateDefaults) {
    const Catalogue c = Catalogue::empty();
    // A fresh Catalogue::empty() starts on the home route with default settings and the
    // sample-data source. All four result kinds are shown and no home error is set.
    EXPECT_EQ(c.profile, "profile:local");
    EXPECT_EQ(c.route, Route::home());
    EXPECT_EQ(c.settings, default_settings());
    EXPECT_EQ(c.source, (SourceStatus{"sample data", false}));
    EXPECT_EQ(c.result_filter, (ResultFilter{true, true, true, true}));
    EXPECT_TRUE(c.videos.empty());
    EXPECT_FALSE(c.home_error.has_value());
}

TEST(Catalogue, VideoMergeKeepsFetchedExtrasAndPosition) {
    Catalogue c;
    Video old = make_video("a", "Old title", "ch", "Music");
    old.sponsor = {Segment{SponsorCategory::Intro, 0, 10, 1}};
    old.comments = {Comment{"viewer", "VI", "nice", 1, "now", false, false, 0}};
    old.dearrow_title = "Community";
    old.thumbnail_url = "https://img/a.jpg";
    old.description = "old description";
    old.views = 100;
    // "a" sits between two other videos, so the check on videos[1] shows a merge keeps the
    // record's position.
    c.upsert_video(make_video("first", "", "", ""));
    c.upsert_video(old);
    c.upsert_video(make_video("last", "", "", ""));

    // The fresh record has an empty category and description, zero views, and no sponsor segments,
    // comments, community title or thumbnail. Only the title is replaced; the rest stays as known.
    Video fresh = make_video("a", "New title", "ch", "");
    fresh.views = 0;
    c.upsert_video(fresh);

    ASSERT_EQ(c.videos.size(), 3u);
    const Video& merged = c.videos[1];
    EXPECT_EQ(merged.id, "a");
    EXPECT_EQ(merged.title, "New title");
    EXPECT_EQ(merged.sponsor, old.sponsor);
    EXPECT_EQ(merged.comments, old.comments);
    EXPECT_EQ(merged.dearrow_title, "Community");
    EXPECT_EQ(merged.thumbnail_url, "https://img/a.jpg");
    // What the fresh record lacks stays as it was known.
    EXPECT_EQ(merged.description, "old description");
    EXPECT_EQ(merged.category, "Music");
    EXPECT_EQ(merged.views, 100u);

    Video replacing = make_video("a", "Newer", "ch", "");
    replacing.sponsor = {Segment{SponsorCategory::Outro, 5, 6, 2}};
    replacing.dearrow_title = "";
    replacing.thumbnail_url = "https://img/b.jpg";
    // This record carries sponsor segments and a thumbnail, and both replace the known ones. Its
    // empty community title also clears "Community", where the earlier merge with an empty one
    // kept it. Comments are not carried, so they stay.
    c.upsert_video(replacing);
    EXPECT_EQ(c.videos[1].sponsor, replacing.sponsor);
    EXPECT_EQ(c.videos[1].comments, old.comments);
    EXPECT_EQ(c.videos[1].dearrow_title, "");
    EXPECT_EQ(c.videos[1].thumbnail_url, "https://img/b.jpg");
}

TEST(Catalogue, ChannelAndPlaylistMergesKeepImagesAndIds) {
    Catalogue c;
    Channel ch = make_channel("ch", "Name");
    ch.avatar_url = "avatar-old";
    ch.banner_url = "banner-old";
    c.upsert_channel(ch);
    Channel fresh = make_channel("ch", "Renamed");
    // The avatar is not carried and stays; the banner is, and replaces the old one.
    fresh.banner_url = "banner-new";
    c.upsert_channel(fresh);
    ASSERT_EQ(c.channels.size(), 1u);
    EXPECT_EQ(c.channels[0].name, "Renamed");
    EXPECT_EQ(c.channels[0].avatar_url, "avatar-old");
    EXPECT_EQ(c.channels[0].banner_url, "banner-new");

    Playlist p;
    p.id = "pl";
    p.video_ids = {"a", "b"};
    p.video_count = 2;
    c.upsert_playlist(p);
    Playlist from_search;
    from_search.id = "pl";
    from_search.title = "Mix";
    from_search.video_count = 40;
    // The playlist from search has no video ids, so the known "a", "b" stay; its title and count
    // of 40 replace the old ones.
    c.upsert_playlist(from_search);
    ASSERT_EQ(c.playlists.size(), 1u);
    EXPECT_EQ(c.playlists[0].video_ids, (Ids{"a", "b"}));
    EXPECT_EQ(c.playlists[0].video_count, 40u);
    EXPECT_EQ(c.playlists[0].title, "Mix");
}

// A page whose answer lacks a count or a name keeps what the search card told: the sources give 0
// and "" for what they do not know.
TEST(Catalogue, AMergeKeepsACountOrNameTheFreshRecordLacks) {
    Catalogue c;
    Channel card = make_channel("ch", "Card name");
    card.subscribers = 1200;
    c.upsert_channel(card);
    // An empty name in the fresh record keeps "Card name", and zero subscribers keep 1200.
    c.upsert_channel(make_channel("ch", ""));
    EXPECT_EQ(c.channels[0].name, "Card name");
    EXPECT_EQ(c.channels[0].subscribers, 1200u);
    Channel counted = make_channel("ch", "Page name");
    counted.subscribers = 1300;
    c.upsert_channel(counted);
    EXPECT_EQ(c.channels[0].name, "Page name");
    EXPECT_EQ(c.channels[0].subscribers, 1300u);

    Playlist listed;
    listed.id = "pl";
    listed.title = "Card list";
    listed.video_count = 49;
    c.upsert_playlist(listed);
    Playlist page;
    page.id = "pl";
    page.video_ids = {"a"};
    // The page carries ids but no title and a count of 0. The ids replace the old ones, while
    // title and count stay, so the count (49) no longer equals the number of ids (1).
    c.upsert_playlist(page);
    EXPECT_EQ(c.playlists[0].title, "Card list");
    EXPECT_EQ(c.playlists[0].video_count, 49u);
    EXPECT_EQ(c.playlists[0].video_ids, (Ids{"a"}));
}

// Every field of each record kind: what the fresh record carries replaces the known value, what it
// lacks (an empty text, a count of 0, no mark, the id as handle, no creator) keeps it.
TEST(Catalogue, AMergeKeepsEveryValueTheFreshRecordLacks) {
    Video known_video = make_video("v", "Known title", "UCknown", "Music");
    known_video.channel_name = "Known Creator";
    known_video.channel_seed = "UCknown";
    known_video.channel_avatar_url = "https://img/known-avatar";
    known_video.views = 277'000;
    known_video.audience = Audience::Watching;
    known_video.published = "3 weeks ago";
    known_video.duration = 754;
    known_video.description = "Known description";
    known_video.likes = 9'000;
    known_video.seed = "v";
    known_video.thumbnail_url = "https://img/v.jpg";
    known_video.dearrow_thumb = true;
    // Only the id is set, so every other field holds its default: the "nothing known" form of each
    // value.
    const auto bare_video = [] {
        Video v;
        v.id = "v";
        return v;
    };
    const auto carried_video = [](Video& v) {
        v.title = "New title";
        v.views = 12;
        v.audience = Audience::Views;
        v.likes = 3;
        v.duration = 60;
        v.description = "New description";
    };
    struct VideoCase {
        const char* what;
        std::function<void(Video&)> fresh;
        std::function<void(Video&)> want;
    };
    // Each case pairs an edit of the bare fresh record with the edit expected on the known record
    // after the merge.
    const VideoCase video_cases[] = {
        {"an answer with nothing keeps it all", [](Video&) {}, [](Video&) {}},
        {"an unreadable count keeps the count and what it counts; a date replaces the date",
         [](Video& v) {
             // The title matches the known one and the date is new. Views stay 0 and the audience
             // stays at its default, so both the known count and its audience kind are kept.
             v.title = "Known title";
             v.published = "27.04.2021";
         },
         [](Video& v) { v.published = "27.04.2021"; }},
        {"no creator named keeps the creator", [](Video& v) { v.channel_name = "Unknown"; }, [](Video&) {}},
        {"the same creator without a name or avatar keeps them", [](Video& v) { v.channel_id = "UCknown"; },
         [](Video&) {}},
        {"another creator is taken as named, without the known one's avatar",
         [](Video& v) {
             // A different channel id replaces the creator. The known creator's seed and avatar
             // are cleared rather than carried over to the new creator.
             v.channel_id = "UCother";
             v.channel_name = "Other";
         },
         [](Video& v) {
             v.channel_id = "UCother";
             v.channel_name = "Other";
             v.channel_seed = "";
             v.channel_avatar_url = "";
         }},
        {"what the answer carries replaces the known value", carried_video, carried_video},
    };
    // Every case starts from a new catalogue holding only known_video, so the cases do not build
    // on one another.
    for (const VideoCase& c : video_cases) {
        SCOPED_TRACE(c.what);
        Catalogue catalogue;
        catalogue.upsert_video(known_video);
        Video fresh = bare_video();
        c.fresh(fresh);
        catalogue.upsert_video(fresh);
        Video want = known_video;
        c.want(want);
        ASSERT_EQ(catalogue.videos.size(), 1u);
        EXPECT_EQ(catalogue.videos[0], want);
    }

    Channel known_creator = make_channel("UCknown", "Known Creator", "@known");
    known_creator.subscribers = 19'000'000;
    known_creator.verified = true;
    known_creator.description = "Known description";
    known_creator.seed = "UCknown";
    known_creator.avatar_url = "https://img/avatar";
    known_creator.banner_url = "https://img/banner";
    const auto carried_creator = [](Channel& c) {
        c.name = "Renamed";
        c.handle = "@renamed";
        c.description = "New description";
        c.avatar_url = "https://img/new-avatar";
    };
    struct ChannelCase {
        const char* what;
        std::function<void(Channel&)> fresh;
        std::function<void(Channel&)> want;
    };
    const ChannelCase channel_cases[] = {
        {"an answer with nothing keeps it all", [](Channel&) {}, [](Channel&) {}},
        {"the id in the handle's place keeps the handle, and no mark keeps the mark",
         [](Channel& c) {
             // A handle equal to the id counts as no handle, so "@known" stays. verified is false,
             // which counts as no mark, so the mark stays. The new subscriber count replaces
             // 19'000'000.
             c.name = "Known Creator";
             c.handle = c.id;
             c.subscribers = 17'000'000;
         },
         [](Channel& c) { c.subscribers = 17'000'000; }},
        {"what the answer carries replaces the known value", carried_creator, carried_creator},
    };
    for (const ChannelCase& c : channel_cases) {
        SCOPED_TRACE(c.what);
        Catalogue catalogue;
        catalogue.upsert_channel(known_creator);
        Channel fresh;
        fresh.id = "UCknown";
        c.fresh(fresh);
        catalogue.upsert_channel(fresh);
        Channel want = known_creator;
        c.want(want);
        ASSERT_EQ(catalogue.channels.size(), 1u);
        EXPECT_EQ(catalogue.channels[0], want);
        // The handle is a name the creator is found by.
        EXPECT_EQ(catalogue.find_creator(want.handle), &catalogue.channels[0]);
    }

    Playlist known_list;
    known_list.id = "PL1";
    known_list.title = "Known list";
    known_list.channel_id = "UCknown";
    known_list.channel_name = "Known Creator";
    known_list.thumbnail_url = "https://img/list.jpg";
    known_list.seed = "PL1";
    known_list.video_ids = {"a", "b"};
    known_list.video_count = 49;
    Playlist unnamed;
    unnamed.id = "PL1";
    // A playlist naming its creator "Unknown" and carrying nothing else leaves the known list
    // exactly as it was.
    unnamed.channel_name = "Unknown";
    Catalogue catalogue;
    catalogue.upsert_playlist(known_list);
    catalogue.upsert_playlist(unnamed);
    ASSERT_EQ(catalogue.playlists.size(), 1u);
    EXPECT_EQ(catalogue.playlists[0], known_list);
}

// A creator a listing shows completes the known record and changes nothing it already has.
TEST(Catalogue, AListedCreatorOnlyFillsInWhatTheKnownOneLacks) {
    Catalogue c;
    // ensure_channel makes a stub named "Page name" whose seed is the id.
    c.ensure_channel("UC1", "Page name");
    Channel found = make_channel("UC1", "Card name", "@card");
    found.subscribers = 1200;
    found.verified = true;
    found.description = "From the card";
    found.avatar_url = "https://img/card";
    // complete_channel fills only the stub's empty fields: the card's handle, count, mark,
    // description and avatar. The stub's name and seed stay.
    c.complete_channel(found);
    Channel want = found;
    want.name = "Page name";
    want.seed = "UC1";
    EXPECT_EQ(c.channels[0], want);
    // The handle filled in by completion is searchable at once.
    EXPECT_EQ(c.find_creator("@card"), &c.channels[0]);

    Channel other = make_channel("UC1", "Other name", "@other");
    other.subscribers = 5;
    other.avatar_url = "https://img/other";
    // Every field is now filled, so another listing with other values (5 subscribers, another
    // avatar) changes nothing.
    c.complete_channel(other);
    EXPECT_EQ(c.channels[0], want);

    // An unknown id is appended as a new channel, taking the listed values as they are.
    c.complete_channel(make_channel("UC2", "New", "@new"));
    ASSERT_EQ(c.channels.size(), 2u);
    EXPECT_EQ(c.channels[1].handle, "@new");
}

TEST(Catalogue, StubCreatorsAndAvatarFilling) {
    Catalogue c;
    // An empty id creates nothing, and a second call for an existing id keeps the first name.
    c.ensure_channel("", "Nobody");
    c.ensure_channel("ch_a", "Alpha");
    c.ensure_channel("ch_a", "Other name");
    ASSERT_EQ(c.channels.size(), 1u);
    // The stub's other fields are pinned in aggregate order: the id is repeated in two further
    // places, with no count, no mark and empty texts.
    EXPECT_EQ(c.channels[0], (Channel{"ch_a", "Alpha", "ch_a", 0, false, "", "ch_a", "", ""}));

    // An empty url sets nothing, and an unknown id adds no channel.
    c.set_channel_avatar_if_missing("ch_a", "");
    c.set_channel_avatar_if_missing("missing", "x");
    EXPECT_EQ(c.channels[0].avatar_url, "");
    c.set_channel_avatar_if_missing("ch_a", "first");
    // Only a missing avatar is set, so the first url wins and "second" is ignored.
    c.set_channel_avatar_if_missing("ch_a", "second");
    EXPECT_EQ(c.channels[0].avatar_url, "first");
}

// fill_channel_avatar sets the url on every channel matching the id, or whose name folds (trimmed,
// letter case ignored) to the same form. It returns whether any avatar was set.
TEST(Catalogue, FillAvatarMatchesByIdOrFoldedName) {
    Catalogue c;
    c.channels = {make_channel("a", "Quiet Loops"), make_channel("b", "  QUIET loops "), make_channel("c", "Other"),
                  make_channel("d", "")};
    c.channels[2].avatar_url = "kept";

    // An empty url sets nothing and returns false, even though channel "a" matches.
    EXPECT_FALSE(c.fill_channel_avatar("a", "Quiet Loops", ""));
    // The empty id matches nothing, but "quiet loops" folds to the same form as both "Quiet Loops"
    // and "  QUIET loops ", so both get url-1.
    EXPECT_TRUE(c.fill_channel_avatar("", "quiet loops", "url-1"));
    EXPECT_EQ(c.channels[0].avatar_url, "url-1");
    EXPECT_EQ(c.channels[1].avatar_url, "url-1");
    EXPECT_EQ(c.channels[3].avatar_url, "");  // an empty name matches nothing

    // Channel "c" matches by id but already has an avatar, so nothing is set and the result is
    // false.
    EXPECT_FALSE(c.fill_channel_avatar("c", "", "url-2"));  // already has one
    EXPECT_EQ(c.channels[2].avatar_url, "kept");
    EXPECT_TRUE(c.fill_channel_avatar("d", "", "url-3"));
    EXPECT_EQ(c.channels[3].avatar_url, "url-3");
}

// share_channel_avatars_by_name gives each channel without an avatar the first avatar held by a
// channel of the same folded name, in list order.
TEST(Catalogue, AvatarsAreSharedByFoldedNameFirstOneWins) {
    Catalogue c;
    c.channels = {make_channel("a", "Waveform"), make_channel("b", "WAVEFORM "), make_channel("c", "waveform"),
                  make_channel("d", "Other")};
    c.channels[1].avatar_url = "from-b";
    c.channels[2].avatar_url = "from-c";
    // Traced: "a" takes from-b, the first avatar in its group; "c" keeps its own from-c; "Other"
    // has no partner, so it stays empty.
    c.share_channel_avatars_by_name();
    EXPECT_EQ(c.channels[0].avatar_url, "from-b");
    EXPECT_EQ(c.channels[2].avatar_url, "from-c");
    EXPECT_EQ(c.channels[3].avatar_url, "");
}

TEST(Catalogue, ChannelIdsWantingAvatarKeepFirstOccurrenceOfUnknownOrBare) {
    Catalogue c;
    c.channels = {make_channel("has", "H"), make_channel("bare", "B")};
    c.channels[0].avatar_url = "x";
    // Traced: "bare" is known without an avatar and kept. "" is dropped. "has" already has an
    // avatar and is dropped. "new" is unknown and kept. Later repeats are dropped, so the
    // first-seen order is bare, new.
    const std::vector<std::string> asked = {"bare", "", "has", "new", "bare", "new"};
    EXPECT_EQ(c.channel_ids_wanting_avatar(asked), (Ids{"bare", "new"}));
}

// The history shows every entry the history store holds (a device may bring thousands).
TEST(Catalogue, RecordHistoryMovesToFrontAndKeepsEveryEntry) {
    Catalogue c;
    c.history = {"a", "b", "c", "d"};
    // An id already in the history moves to the front and is not added twice.
    c.record_history("c");
    EXPECT_EQ(c.history, (Ids{"c", "a", "b", "d"}));

    c.history.clear();
    // There is no cap: 60 distinct ids give 60 entries, newest first.
    for (int i = 0; i < 60; ++i) c.record_history("v" + std::to_string(i));
    ASSERT_EQ(c.history.size(), 60u);
    EXPECT_EQ(c.history.front(), "v59");
    EXPECT_EQ(c.history.back(), "v0");
}

TEST(Catalogue, SetHistoryOrdersNewestFirstTiesByIdAndKeepsEveryEntry) {
    Catalogue c;
    // Newest timestamp first; equal timestamps sort by id ascending, so "a" and "b" at 10 come out
    // as a, b.
    c.set_history({{"b", 10}, {"a", 10}, {"c", 30}, {"d", 5}});
    EXPECT_EQ(c.history, (Ids{"c", "a", "b", "d"}));

    std::map<std::string, uint64_t> many;
    for (int i = 0; i < 60; ++i) many["v" + std::to_string(i)] = static_cast<uint64_t>(1000 + i);
    c.set_history(many);
    ASSERT_EQ(c.history.size(), 60u);
    EXPECT_EQ(c.history.front(), "v59");
    EXPECT_EQ(c.history.back(), "v0");

    // An empty map clears the history.
    c.set_history({});
    EXPECT_TRUE(c.history.empty());
}

TEST(Catalogue, NoticesAreNewestFirstAtMostEightWithRepeats) {
    Catalogue c;
    // Only the 8 newest notices are kept, so "notice 1" falls off the end.
    for (int i = 1; i <= 9; ++i) c.push_notice("notice " + std::to_string(i));
    ASSERT_EQ(c.notices.size(), 8u);
    EXPECT_EQ(c.notices.front(), "notice 9");
    EXPECT_EQ(c.notices.back(), "notice 2");
    // A repeated notice is pushed again rather than merged with the copy already at the front.
    c.push_notice("notice 9");
    EXPECT_EQ(c.notices[0], "notice 9");
    EXPECT_EQ(c.notices[1], "notice 9");
}

TEST(Catalogue, SubscriptionMatchesIdHandleOrCanonicalChannelAddress) {
    // Each case stores an unrelated entry first and then the entry under test, and asks about
    // creator "ch".
    const struct {
        const char* name;
        const char* handle;  // of the known creator "ch"; null when the creator is unknown
        const char* entry;
        bool subscribed;
    } cases[] = {
        {"id", "@loops", "ch", true},
        {"id, creator unknown", nullptr, "ch", true},
        {"handle", "@loops", "@loops", true},
        {"handle, creator unknown", nullptr, "@loops", false},
        {"canonical address", "@loops", "https://youtube.com/@loops", true},
        {"address of a handle with leading slashes", "//@loops", "https://youtube.com/@loops", true},
        {"address keeps its own slash", "@loops", "https://youtube.com//@loops", false},
        {"non-canonical host", "@loops", "https://www.youtube.com/@loops", false},
        {"address of another creator", "@loops", "https://youtube.com/@other", false},
        // The site's handles are one name in any letter case; ids are not.
        {"handle in other letters", "@Loops", "@loops", true},
        {"address of the handle in other letters", "@loops", "https://youtube.com/@LOOPS", true},
        {"id in other letters", nullptr, "CH", false},
        {"empty canonical address", "", "https://youtube.com/", true},
        // A device names a creator by its channel address, whatever form it was subscribed in here.
        {"channel address of the id", "@loops", "https://youtube.com/channel/ch", true},
        {"channel address of the id, creator unknown", nullptr, "https://youtube.com/channel/ch", true},
        {"channel address of another id", "@loops", "https://youtube.com/channel/other", false},
        {"channel address of a longer id", nullptr, "https://youtube.com/channel/chx", false},
    };
    for (const auto& c : cases) {
        Catalogue cat;
        if (c.handle) cat.channels = {make_channel("ch", "Loops", c.handle)};
        cat.subscriptions = {"unrelated", c.entry};
        // subscription_entry returns the stored form that matched, so toggling can remove it
        // whatever form it has.
        EXPECT_EQ(cat.is_subscribed("ch"), c.subscribed) << c.name;
        EXPECT_EQ(cat.subscription_entry("ch"), c.subscribed ? std::optional<std::string>(c.entry) : std::nullopt)
            << c.name;
    }
}

TEST(Catalogue, ToggleSubscriptionRemovesWhicheverFormIsStored) {
    Catalogue c;
    c.channels = {make_channel("ch", "Loops", "@loops")};
    c.subscriptions = {"a", "https://youtube.com/@loops", "b"};
    // The stored address form matches through the creator's handle and is removed, keeping the
    // order of the other entries.
    c.toggle_subscription("ch");
    EXPECT_EQ(c.subscriptions, (Ids{"a", "b"}));
    // With no form stored, toggling appends the bare id.
    c.toggle_subscription("ch");
    EXPECT_EQ(c.subscriptions, (Ids{"a", "b", "ch"}));

    // toggle_like adds an absent id and removes a present one, so "v" toggled twice is gone.
    c.toggle_like("v");
    c.toggle_like("w");
    c.toggle_like("v");
    EXPECT_EQ(c.likes, (Ids{"w"}));
}

TEST(Catalogue, LikesAndDislikeCounts) {
    Catalogue c;
    Video v = make_video("v", "", "", "");
    v.likes = 41;
    // The shown count is the video's own count, plus one when the viewer likes it: 41 becomes 42.
    EXPECT_EQ(c.like_count(v), 41u);
    c.likes = {"v"};
    EXPECT_TRUE(c.is_liked("v"));
    EXPECT_EQ(c.like_count(v), 42u);
    // At the largest uint64_t the extra like is not added, so the count stays at the maximum
    // instead of wrapping to 0.
    v.likes = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(c.like_count(v), std::numeric_limits<uint64_t>::max());

    c.dislikes = {{"v", 7}};
    EXPECT_EQ(c.dislike_count("v"), 7u);
    // An id with no known dislike count gives nullopt rather than 0.
    EXPECT_EQ(c.dislike_count("w"), std::nullopt);
}

TEST(ResultFilter, FirstChoiceNarrowsAndClearingTheLastRestoresAll) {
    using F = ResultFilter;
    const struct {
        std::vector<uint8_t> toggles;
        F after;
    } cases[] = {
        {{2}, F{false, false, true, false}},
        {{2, 2}, F{true, true, true, true}},
        {{0, 1}, F{true, true, false, false}},
        {{0, 1, 0}, F{false, true, false, false}},
        {{0, 1, 2}, F{true, true, true, false}},  // every kind on, but chosen one by one
        {{0, 1, 0, 1}, F{true, true, true, true}},
        {{7}, F{true, true, true, true}},  // unknown kinds never clear the page
        {{1, 3}, F{false, true, false, false}},
    };
    for (const auto& c : cases) {
        // Each case starts from a default filter, which has every kind on.
        ResultFilter f;
        for (uint8_t k : c.toggles) f.toggle(k);
        EXPECT_EQ(f, c.after) << ::testing::PrintToString(c.toggles);
    }
}

class CatalogueQueries : public ::testing::Test {
protected:
    // sci1's creator name contains "Jazz" and code2's community title contains "jazz", so searches
    // can tell creator-name matches from community-title matches.
    void SetUp() override {
        c.videos = {
            make_video("jazz1", "Late Night Jazz", "ch_a", "Music"),
            make_video("code1", "Rust borrow checker", "ch_b", "Programming"),
            make_video("jazz2", "jazz piano basics", "ch_b", "Music"),
            make_video("sci1", "Stars", "ch_c", "Science"),
            make_video("code2", "Compilers", "ch_a", "Programming"),
        };
        c.videos[3].channel_name = "Jazz Astronomers";
        c.videos[4].dearrow_title = "jazz compilers";
        c.channels = {make_channel("ch_a", "A"), make_channel("ch_b", "B")};
        c.playlists = {Playlist{"pl", "List", "", "", "", "", {}, 0}};
    }

    Catalogue c;
};

TEST_F(CatalogueQueries, LocalSearchFoldsTheQueryAndSkipsCommunityTitles) {
    const struct {
        const char* query;
        Ids found;
    } cases[] = {
        {"JAZZ", {"jazz1", "jazz2", "sci1"}},  // titles and creator names; not the community title of code2
        {"  \t", {"jazz1", "code1", "jazz2", "sci1", "code2"}},
        {"programming", {"code1", "code2"}},  // category
        {"nothing here", {}},
        {"\xff", {}},  // invalid bytes neither crash nor match everything
    };
    for (const auto& q : cases) EXPECT_EQ(ids(c.search_videos(q.query)), q.found) << q.query;
}

TEST_F(CatalogueQueries, StoredSearchResultsOnlyForTheStoredQuery) {
    // The stored ids are used only when the query equals search_query. Stored ids that resolve to
    // no known record, like "gone", are dropped.
    c.search_query = "jazz";
    c.search_video_ids = {"sci1", "gone", "jazz1"};
    c.search_playlist_ids = {"pl", "gone"};
    c.search_channel_ids = {"gone", "ch_b"};
    EXPECT_EQ(ids(c.search_results("jazz")), (Ids{"sci1", "jazz1"}));
    EXPECT_EQ(ids(c.search_playlists("jazz")), (Ids{"pl"}));
    EXPECT_EQ(ids(c.search_channels("jazz")), (Ids{"ch_b"}));

    EXPECT_EQ(ids(c.search_results("stars")), (Ids{"sci1"}));  // another query searches locally
    // For another query, playlists and channels come back empty. "Jazz" also finds no channels,
    // though the stored query is "jazz".
    EXPECT_TRUE(c.search_playlists("stars").empty());
    EXPECT_TRUE(c.search_channels("Jazz").empty());

    // When no stored id resolves, the stored results are replaced by the local search.
    c.search_video_ids = {"gone"};  // nothing resolves: local search instead
    EXPECT_EQ(ids(c.search_results("jazz")), (Ids{"jazz1", "jazz2", "sci1"}));
}

TEST_F(CatalogueQueries, UpNextUsesStoredRelatedElseSameCategoryFirst) {
    // With no stored related list, videos of the same category come first, then the rest, each in
    // list order, and the video itself is left out.
    EXPECT_EQ(ids(c.related_videos("jazz1")), (Ids{"jazz2", "code1", "sci1", "code2"}));
    EXPECT_EQ(ids(c.up_next("jazz1")), (Ids{"jazz2", "code1", "sci1", "code2"}));

    // The stored related ids apply only to related_for; "gone" is dropped, and other videos keep
    // the category fallback.
    c.related_for = "jazz1";
    c.related_ids = {"code2", "gone", "sci1"};
    EXPECT_EQ(ids(c.up_next("jazz1")), (Ids{"code2", "sci1"}));
    EXPECT_EQ(ids(c.up_next("code1")), (Ids{"code2", "jazz1", "jazz2", "sci1"}));

    // A stored list that resolves to nothing falls back to the category order.
    c.related_ids = {"gone"};
    EXPECT_EQ(ids(c.up_next("jazz1")), (Ids{"jazz2", "code1", "sci1", "code2"}));

    // An unknown video has the empty category, which no video here shares.
    EXPECT_EQ(ids(c.related_videos("unknown")), (Ids{"jazz1", "code1", "jazz2", "sci1", "code2"}));
}

TEST_F(CatalogueQueries, UploadsHistoryAndSubscribedVideos) {
    // Uploads keep video list order, history keeps its own order and drops unknown ids, and
    // subscribed videos come in video list order rather than subscription order.
    EXPECT_EQ(ids(c.channel_uploads("ch_a")), (Ids{"jazz1", "code2"}));
    c.history = {"sci1", "gone", "jazz1"};
    EXPECT_EQ(ids(c.history_videos()), (Ids{"sci1", "jazz1"}));
    c.subscriptions = {"ch_c", "ch_a"};
    EXPECT_EQ(ids(c.subscribed_videos()), (Ids{"jazz1", "sci1", "code2"}));
    // Each form of a creator's name counts, as is_subscribed counts it.
    c.channels[0].handle = "@a";
    for (const char* name :
         {"https://youtube.com/channel/ch_a", "@a", "https://youtube.com/@a", "@A", "https://youtube.com/@A"}) {
        c.subscriptions = {"ch_c", name};
        EXPECT_EQ(ids(c.subscribed_videos()), (Ids{"jazz1", "sci1", "code2"})) << name;
        EXPECT_TRUE(c.is_subscribed("ch_a")) << name;
    }
    // find_video compares ids exactly, letter case included.
    EXPECT_TRUE(c.find_video("jazz2"));
    EXPECT_FALSE(c.find_video("JAZZ2"));
}

// Subs is kept between reads while the subscriptions stay as they were: each change of the list,
// whichever way it is made, shows on the next read.
TEST_F(CatalogueQueries, SubsFollowEveryChangeOfTheSubscriptions) {
    const struct {
        const char* name;
        std::function<void(EntryList&)> change;
        Ids creators;
        Ids uploads;
    } steps[] = {
        {"subscribe", [](EntryList& s) { s.push_back("ch_c"); }, {"ch_c"}, {"sci1"}},
        {"subscribe in front", [](EntryList& s) { s.insert(0, "ch_a"); }, {"ch_a", "ch_c"}, {"jazz1", "sci1", "code2"}},
        {"unsubscribe by position", [](EntryList& s) { s.erase(1); }, {"ch_a"}, {"jazz1", "code2"}},
        {"subscribe again",
         [](EntryList& s) { s.push_back("ch_b"); },
         {"ch_a", "ch_b"},
         {"jazz1", "code1", "jazz2", "code2"}},
        {"unsubscribe by name", [](EntryList& s) { EXPECT_TRUE(s.remove("ch_a")); }, {"ch_b"}, {"code1", "jazz2"}},
        {"the list replaced", [](EntryList& s) { s = {"ch_c"}; }, {"ch_c"}, {"sci1"}},
        {"the list cleared", [](EntryList& s) { s.clear(); }, {}, {}},
    };
    // subscribed_creators keeps subscription order, while the uploads keep video list order. Each
    // step is checked right after its change, so a result kept from the last read would fail.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(c.subscriptions);
        Ids creators;
        for (const SubscribedCreator& creator : c.subscribed_creators()) creators.push_back(creator.key);
        EXPECT_EQ(creators, step.creators);
        EXPECT_EQ(ids(c.subscribed_videos()), step.uploads);
    }
}

// What a list hands to another thread stays as it was whatever the list does next, and the list
// itself, and its copies, answer for what they hold after the change.
TEST(EntryList, WhatWasHandedOnKeepsItsEntriesThroughEveryChange) {
    using Entries = std::vector<std::string>;
    const struct {
        const char* name;
        std::function<void(EntryList&)> change;
        Entries after;
    } changes[] = {
        {"added", [](EntryList& l) { l.push_back("d"); }, {"a", "b", "c", "d"}},
        {"inserted", [](EntryList& l) { l.insert(1, "d"); }, {"a", "d", "b", "c"}},
        {"put in front",
         [](EntryList& l) {
             l.insert_front({"d", "e"});
         },
         {"d", "e", "a", "b", "c"}},
        {"put in front, one of them twice and one already held",
         [](EntryList& l) {
             l.insert_front({"c", "e", "c"});
         },
         {"c", "e", "c", "a", "b", "c"}},
        {"taken out by position", [](EntryList& l) { l.erase(0); }, {"b", "c"}},
        {"taken out by name", [](EntryList& l) { EXPECT_TRUE(l.remove("b")); }, {"a", "c"}},
        {"replaced", [](EntryList& l) { l = {"x"}; }, {"x"}},
        {"cleared", [](EntryList& l) { l.clear(); }, {}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        EntryList list{"a", "b", "c"};
        // Both indexes exist before the change, so the checks below show they are updated or
        // rebuilt instead of left stale.
        list.make_index();
        list.make_order_index();
        const EntryList copy = list;
        // The shared snapshot and the copy are taken before the change and must still hold a, b, c
        // afterwards.
        const std::shared_ptr<const Entries> handed = list.shared();
        c.change(list);
        EXPECT_EQ(*handed, (Entries{"a", "b", "c"}));
        EXPECT_EQ(copy, (Entries{"a", "b", "c"}));
        EXPECT_TRUE(copy.contains("b"));
        EXPECT_EQ(list, c.after);
        for (const char* name : {"a", "b", "c", "d", "e", "x"})
            EXPECT_EQ(list.contains(name), std::ranges::find(c.after, name) != c.after.end()) << name;
        // Where each entry first stands, from the table the list kept through the change or made
        // again.
        for (const char* name : {"a", "b", "c", "d", "e", "x"}) {
            const auto found = std::ranges::find(c.after, name);
            EXPECT_EQ(list.position(name),
                      found == c.after.end() ? std::nullopt : std::optional<size_t>(found - c.after.begin()))
                << name;
        }
    }
}

TEST(Catalogue, InvalidUtf8InRecordsIsMatchedWithoutHarm) {
    Catalogue c;
    c.videos = {make_video("v", "Caf\xe9 JAZZ", "ch", "M\xc3")};  // Latin-1 byte, truncated sequence
    c.channels = {make_channel("a", "\xff\xfe"), make_channel("b", "\xff\xfe ")};
    c.channels[0].avatar_url = "url";
    // Letter folding works on the ASCII letters around the bad bytes, so "jazz" matches "JAZZ"
    // beside them. A query carrying the same bad byte matches it.
    EXPECT_EQ(ids(c.search_videos("jazz")), (Ids{"v"}));
    EXPECT_EQ(ids(c.search_videos("caf\xe9")), (Ids{"v"}));
    // The two names differ only by a trailing space, so they fold alike and "b" takes "a"'s
    // avatar.
    c.share_channel_avatars_by_name();
    EXPECT_EQ(c.channels[1].avatar_url, "url");
    // A name of one bad byte matches no channel, so nothing is filled.
    EXPECT_FALSE(c.fill_channel_avatar("", "\x80", "other"));
}

TEST(Catalogue, ThumbnailPrefersCommunityOnlyWithBothSwitchesOn) {
    const struct {
        bool dearrow;
        bool thumbnails;
        const char* community;
        const char* shown;
    } cases[] = {
        {true, true, "community.jpg", "community.jpg"},
        {true, false, "community.jpg", "site.jpg"},
        {false, true, "community.jpg", "site.jpg"},
        {true, true, "", "site.jpg"},
        {true, true, nullptr, "site.jpg"},
    };
    for (const auto& t : cases) {
        Catalogue c;
        c.settings.dearrow = t.dearrow;
        c.settings.dearrow_thumbnails = t.thumbnails;
        // A null community value means no entry is stored for the video at all, unlike the empty
        // string, which is stored.
        if (t.community) c.community_thumbnails["v"] = t.community;
        Video v = make_video("v", "", "", "");
        v.thumbnail_url = "site.jpg";
        // The community thumbnail is shown only with both switches on and a non-empty entry;
        // otherwise the site's thumbnail is shown.
        EXPECT_EQ(c.thumbnail_for(v), t.shown);
    }
}

}  // namespace
}  // namespace reko
