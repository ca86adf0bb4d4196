// What each worker note asks of the application besides its change to the catalogue.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/note_rules.h"
#include "platform/base/log.h"

namespace reko {
namespace {

namespace note = worker_note;

// Builds a bare listing record whose title and channel name come from the ids, e.g.
// listed("vid_1", "ch_full") gets title "Title of vid_1" and channel name "Name of ch_full";
// counts stay at their defaults, so any views or likes a test checks are ones it sets itself.
Video listed(std::string id, std::string channel_id) {
    Video v;
    v.id = std::move(id);
    v.title = "Title of " + v.id;
    v.channel_id = std::move(channel_id);
    v.channel_name = "Name of " + v.channel_id;
    return v;
}

// One creator complete (avatar and subscribers), one known by name only.
Catalogue two_creators() {
    Catalogue c = Catalogue::empty();
    // Fields run id, name, handle, subscribers, verified, description, seed, avatar URL, banner
    // URL: ch_full has a handle, 10 subscribers and an avatar, while ch_bare has its id as handle,
    // no subscribers and no avatar, and the outcome test expects only ch_bare to be asked for.
    c.channels = {Channel{"ch_full", "Full", "@full", 10, false, "", "", "https://img.example/full", ""},
                  Channel{"ch_bare", "Bare", "ch_bare", 0, false, "", "", "", ""}};
    c.videos = {listed("vid_1", "ch_full")};
    return c;
}

// Each case applies one note to a fresh two-creator catalogue and compares the creators the
// outcome asks the application to fetch; every case here also reports a change and no playback
// request.
TEST(NoteRules, OutcomeNamesTheCreatorsToAskFor) {
    struct Case {
        const char* what;
        WorkerNote note;
        std::vector<std::string> wanted;
    };
    // Expected lists follow first appearance in the note: the search lists ch_bare once despite
    // two videos and includes ch_new, which the catalogue has never seen, while ch_full is
    // skipped; the seven-creator search stops after c6, and a feed asks for nobody even for an
    // incomplete creator.
    const Case cases[] = {
        {"details of an incomplete creator's video", note::VideoDetails{{}, listed("vid_2", "ch_bare")}, {"ch_bare"}},
        {"details of a complete creator's video", note::VideoDetails{{}, listed("vid_2", "ch_full")}, {}},
        {"details without a creator", note::VideoDetails{{}, listed("vid_2", "")}, {}},
        {"search results: each incomplete creator once, complete ones never",
         note::SearchResults{
             "q",
             {listed("a", "ch_bare"), listed("b", "ch_full"), listed("c", "ch_bare"), listed("d", "ch_new")},
             {},
             {}},
         {"ch_bare", "ch_new"}},
        {"search results ask for six creators at most",
         note::SearchResults{"q",
                             {listed("a", "c1"), listed("b", "c2"), listed("c", "c3"), listed("d", "c4"),
                              listed("e", "c5"), listed("f", "c6"), listed("g", "c7")},
                             {},
                             {}},
         {"c1", "c2", "c3", "c4", "c5", "c6"}},
        {"a feed asks for nobody", note::Feed{{listed("a", "ch_bare")}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt per case because apply_note changes the catalogue it is given.
        Catalogue model = two_creators();
        NoteOutcome outcome = apply_note(model, c.note);
        EXPECT_TRUE(outcome.changed);
        EXPECT_EQ(outcome.wanted_creators, c.wanted);
        EXPECT_FALSE(outcome.play.has_value());
    }
}

// The aggregate runs changed, wanted creators, playback: merging a changed outcome into an
// unchanged one yields changed, and the creator lists join in first-seen order with the shared "b"
// kept once, giving a, b, c.
TEST(NoteRules, MergedOutcomesKeepEachCreatorOnce) {
    NoteOutcome first{false, {"a", "b"}, std::nullopt};
    first.merge(NoteOutcome{true, {"b", "c"}, std::nullopt});
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(first.wanted_creators, (std::vector<std::string>{"a", "b", "c"}));
}

// Three routes show that search results replace the query only inside a search route, while the
// stored search query and the end of the search wait are set whatever page is open.
TEST(NoteRules, SearchResultsRenameTheSearchRouteOnly) {
    struct Case {
        Route route;
        Route after;
    };
    const Case cases[] = {
        {Route::search("old query"), Route::search("new query")},
        {Route::home(), Route::home()},
        {Route::watch("vid_1"), Route::watch("vid_1")},
    };
    for (const Case& c : cases) {
        Catalogue model = two_creators();
        model.route = c.route;
        // Loading is set first so the expectation below proves the results cleared it.
        model.search_loading = true;
        (void)apply_note(model, note::SearchResults{"new query", {listed("a", "ch_full")}, {}, {}});
        EXPECT_EQ(model.route, c.after);
        EXPECT_EQ(model.search_query, "new query");
        EXPECT_FALSE(model.search_loading);
    }
}

// A stream for vid_1 counts as a change, yields a playback request and sets playing only on the
// watch page of that same id; the search route carrying the text vid_1 shows that a matching id
// alone is not enough.
TEST(NoteRules, AStreamIsPlayedOnlyOnItsOwnWatchPage) {
    struct Case {
        const char* what;
        Route route;
        bool played;
    };
    const Case cases[] = {
        {"its watch page", Route::watch("vid_1"), true},
        {"another video's watch page", Route::watch("vid_2"), false},
        {"a page that is no watch page", Route::search("vid_1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Catalogue model = two_creators();
        model.route = c.route;
        NoteOutcome outcome = apply_note(model, note::Stream{"vid_1", "https://media.example/v.mp4", "720p", true});
        EXPECT_EQ(outcome.changed, c.played);
        EXPECT_EQ(outcome.play.has_value(), c.played);
        EXPECT_EQ(model.playing, c.played);
        if (c.played) {
            // The playback request carries the stream's URL through unchanged.
            EXPECT_EQ(outcome.play->url, "https://media.example/v.mp4");
        }
    }
}

// The creator page lists the creator's uploads in the page's order, not the order in which the
// catalogue came to know the videos (the watched one and related ones first).
TEST(NoteRules, ACreatorsUploadsFollowItsPagesOrder) {
    // The details for "watched" bring "related_1" and "other" into the catalogue first; "other"
    // belongs to ch_b and must not show among ch_a's uploads.
    Catalogue model = Catalogue::empty();
    (void)apply_note(
        model, note::VideoDetails{{listed("related_1", "ch_a"), listed("other", "ch_b")}, listed("watched", "ch_a")});
    Channel creator{"ch_a", "A", "@a", 0, false, "", "ch_a", "", ""};
    (void)apply_note(
        model,
        note::ChannelPage{{listed("newest", "ch_a"), listed("related_1", "ch_a"), listed("older", "ch_a")}, creator});
    std::vector<std::string> order;
    // The expected order puts the channel page's three videos in page order, with "watched", known
    // only from the details, after them.
    for (const Video* v : model.channel_uploads("ch_a")) order.push_back(v->id);
    EXPECT_EQ(order, (std::vector<std::string>{"newest", "related_1", "older", "watched"}));
}

// Every listing that can hold the video being watched (the home and trending feed, a search, a
// playlist, related videos, the creator's uploads) brings a thinner record of it: rounded counts,
// a cut description, no comments. None takes away what the video's own details said; newer
// details do.
TEST(NoteRules, AListingDoesNotEraseWhatTheVideosDetailsFilledIn) {
    // The details fill views, likes, description, date and comments; the thinner record below
    // shares the id but carries another title, 1000 views, a relative date and a duration the
    // details lacked.
    Video details = listed("watched", "ch_a");
    details.views = 12345;
    details.likes = 67;
    details.description = "The whole description.";
    details.published = "Mar 5, 2024";
    details.comments = {Comment{"Ada", "A", "First!", 0, "", false, false, 0}};
    Video thinner = listed("watched", "ch_a");
    thinner.title = "Title as the list has it";
    thinner.views = 1000;
    thinner.published = "2 years ago";
    thinner.duration = 300;
    Playlist playlist;
    playlist.id = "PL1";
    const Channel creator{"ch_a", "A", "@a", 0, false, "", "ch_a", "", ""};

    struct Listing {
        const char* what;
        WorkerNote note;
    };
    // Each listing kind carries the thinner record; the feed lists another video first, and the
    // related-videos case nests it under another video's details.
    const Listing listings[] = {
        {"the home and trending feed", note::Feed{{listed("first", "ch_b"), thinner}}},
        {"a search", note::SearchResults{"q", {thinner}, {}, {}, {}}},
        {"a playlist", note::PlaylistPage{{thinner}, playlist}},
        {"related videos", note::VideoDetails{{thinner}, listed("other", "ch_b")}},
        {"the creator's uploads", note::ChannelPage{{thinner}, creator}},
    };
    for (const Listing& listing : listings) {
        SCOPED_TRACE(listing.what);
        // Details first, then the listing, on a fresh catalogue per listing kind.
        Catalogue model = Catalogue::empty();
        (void)apply_note(model, note::VideoDetails{{}, details});
        (void)apply_note(model, listing.note);
        const Video* watched = model.find_video("watched");
        ASSERT_NE(watched, nullptr);
        // The five fields the details filled survive the listing even though it carries its own
        // views and date.
        EXPECT_EQ(watched->views, 12345u);
        EXPECT_EQ(watched->likes, 67u);
        EXPECT_EQ(watched->description, "The whole description.");
        EXPECT_EQ(watched->published, "Mar 5, 2024");
        EXPECT_EQ(watched->comments, details.comments);
        // Every other field comes from the newest record.
        EXPECT_EQ(watched->title, "Title as the list has it");
        EXPECT_EQ(watched->duration, 300u);

        // Newer details for the same video replace every field, including those a listing cannot
        // overwrite, and reapplying the same listing afterwards leaves the newer values in place.
        Video newer = details;
        newer.views = 20000;
        newer.likes = 70;
        newer.description = "The description as it reads now.";
        newer.title = "Title as the newer details have it";
        newer.duration = 42;
        (void)apply_note(model, note::VideoDetails{{}, newer});
        watched = model.find_video("watched");
        ASSERT_NE(watched, nullptr);
        EXPECT_EQ(watched->title, "Title as the newer details have it") << "newer details replace every field";
        EXPECT_EQ(watched->duration, 42u);
        (void)apply_note(model, listing.note);
        watched = model.find_video("watched");
        ASSERT_NE(watched, nullptr);
        EXPECT_EQ(watched->views, 20000u) << "newer details replace the older ones, and the listing keeps them";
        EXPECT_EQ(watched->likes, 70u);
        EXPECT_EQ(watched->description, "The description as it reads now.");
    }

    // With no details ever seen, the listing's own 1000 views and relative date are what the
    // catalogue keeps.
    Catalogue model = Catalogue::empty();
    (void)apply_note(model, note::ChannelPage{{thinner}, creator});
    ASSERT_NE(model.find_video("watched"), nullptr);
    EXPECT_EQ(model.find_video("watched")->views, 1000u) << "without details, the newest listing";
    EXPECT_EQ(model.find_video("watched")->published, "2 years ago");
}

// The home feed is the list of known videos: it keeps the order it gives, a video twice in it once,
// and a video it no longer lists loses what its details gave, so a later listing of it is whole.
TEST(NoteRules, TheHomeFeedReplacesTheKnownVideosInItsOrder) {
    // The details note makes "gone" a detailed video with 12345 views and adds "kept" as related;
    // the feed then lists new, kept, new.
    Video details = listed("gone", "ch_a");
    details.views = 12345;
    Catalogue model = Catalogue::empty();
    (void)apply_note(model, note::VideoDetails{{listed("kept", "ch_a")}, details});
    (void)apply_note(model, note::Feed{{listed("new", "ch_b"), listed("kept", "ch_a"), listed("new", "ch_b")}});
    std::vector<std::string> ids;
    for (const Video& v : model.videos) ids.push_back(v.id);
    // The feed's order with the second "new" dropped, and "gone" removed because the feed does not
    // list it.
    EXPECT_EQ(ids, (std::vector<std::string>{"new", "kept"}));

    Video listing = listed("gone", "ch_a");
    listing.views = 1000;
    (void)apply_note(model, note::SearchResults{"q", {listing}, {}, {}, {}});
    // Because "gone" lost its details with the feed, a search listing it with 1000 views is taken
    // as it is instead of being held at 12345.
    EXPECT_EQ(model.find_video("gone")->views, 1000u);
}

// A feed that arrives while a video it does not list is being watched keeps that video whole.
TEST(NoteRules, AHomeFeedKeepsTheVideoBeingWatched) {
    // The watch route is set after the details and before the feed, so the feed finds "playing"
    // open while not listing it.
    Video details = listed("playing", "ch_a");
    details.views = 12345;
    details.description = "what the details said";
    Catalogue model = Catalogue::empty();
    (void)apply_note(model, note::VideoDetails{{}, details});
    model.route = Route::watch("playing");
    (void)apply_note(model, note::Feed{{listed("new", "ch_b")}});
    const Video* playing = model.find_video("playing");
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->views, 12345u);
    EXPECT_EQ(playing->description, "what the details said");
    // Its detailed mark survives as well, next to the feed's own video.
    EXPECT_TRUE(model.detailed_video_ids.contains("playing"));
    EXPECT_NE(model.find_video("new"), nullptr);
}

// Unreadable pages are kept per kind in separate maps keyed by id, so a channel id never appears
// among playlists; the first PageTrouble field marks the failure and the second holds the message.
TEST(NoteRules, APageThatCouldNotBeReadIsKeptUntilAnAnswerForItArrives) {
    Catalogue model = Catalogue::empty();
    EXPECT_TRUE(
        apply_note(model, note::PageUnavailable{note::PageKind::Playlist, "PL1", "playlist PL1: HTTP status 404"})
            .changed);
    EXPECT_TRUE(apply_note(model, note::PageUnavailable{note::PageKind::Channel, "UC1",
                                                        "channel: Sign in to view this channel"})
                    .changed);
    EXPECT_EQ(model.playlist_trouble.at("PL1"), (PageTrouble{true, "playlist PL1: HTTP status 404"}));
    EXPECT_EQ(model.channel_trouble.at("UC1"), (PageTrouble{true, "channel: Sign in to view this channel"}));
    EXPECT_FALSE(model.playlist_trouble.contains("UC1"));

    Playlist list;
    list.id = "PL1";
    (void)apply_note(model, note::PlaylistPage{{}, list});
    EXPECT_EQ(model.playlist_trouble.at("PL1"), (PageTrouble{false, ""})) << "an answer that lists nothing says so";
    (void)apply_note(model, note::PlaylistPage{{listed("v1", "ch_a")}, list});
    EXPECT_FALSE(model.playlist_trouble.contains("PL1"));

    (void)apply_note(model, note::ChannelPage{{}, Channel{"UC1", "One", "UC1", 0, false, "", "UC1", "", ""}});
    EXPECT_FALSE(model.channel_trouble.contains("UC1"));
}

// A video's page and its comments keep why they could not be read the same way, the site's own
// sentence marked as such; what was known of the video stays; a later answer clears it.
TEST(NoteRules, AWatchPageAndItsCommentsKeepWhyTheyCouldNotBeRead) {
    Catalogue model = Catalogue::empty();
    Video known = listed("v1", "ch_a");
    known.title = "Known title";
    // The video is pushed straight into the list, with no details note, so the trouble notes meet
    // a video known only from a listing.
    model.videos.push_back(known);
    (void)apply_note(model, note::PageUnavailable{note::PageKind::Video, "v1", "video: HTTP status 500"});
    (void)apply_note(model, note::PageUnavailable{note::PageKind::Comments, "v1", "Comments are turned off.", true});
    // The third field is false for the HTTP failure and true for the comments sentence, matching
    // the flag each note passed.
    EXPECT_EQ(model.video_trouble.at("v1"), (PageTrouble{true, "video: HTTP status 500", false}));
    EXPECT_EQ(model.comments_trouble.at("v1"), (PageTrouble{true, "Comments are turned off.", true}));
    // The trouble notes leave the known record exactly as it was.
    EXPECT_EQ(*model.find_video("v1"), known);
    EXPECT_TRUE(model.playlist_trouble.empty());
    EXPECT_TRUE(model.channel_trouble.empty());

    (void)apply_note(model, note::VideoDetails{{}, known});
    EXPECT_FALSE(model.video_trouble.contains("v1"));
    (void)apply_note(model, note::Comments{"v1", {Comment{"Ada", "A", "Hi", 0, "", false, false, 0}}});
    EXPECT_FALSE(model.comments_trouble.contains("v1"));
}

TEST(NoteRules, ALogNoteReachesTheLogWithoutControlCharacters) {
    // Capture records log events while it lives; the loop below looks only at events carrying the
    // worker-note message.
    mavo::log::Capture capture;
    Catalogue model = Catalogue::empty();
    (void)apply_note(model, note::Log{"search enrich: title \x1B]0;owned\x07 \xC2\x9B[2J\x7F end"});
    bool logged = false;
    for (const auto& event : capture.events()) {
        if (event.message != "reko worker note") continue;
        logged = true;
        // The note's text arrives as the event's single field.
        ASSERT_EQ(event.fields.size(), 1u);
        // Each escape sequence goes whole; "[" ends the one the C1 introducer starts.
        EXPECT_EQ(event.fields[0].value, "search enrich: title \uFFFD \uFFFD2J\uFFFD end");
    }
    // Fails when no worker-note event was logged at all, which the loop alone would not catch.
    EXPECT_TRUE(logged);
}

// A status equal to the current one reports no change; an offline status ends the home wait but
// leaves a running search waiting.
TEST(NoteRules, AnUnchangedStatusIsNoChange) {
    Catalogue model = two_creators();
    EXPECT_TRUE(apply_note(model, note::Status{"live (test)", true}).changed);
    EXPECT_FALSE(apply_note(model, note::Status{"live (test)", true}).changed);
    model.home_loading = model.search_loading = true;
    EXPECT_TRUE(apply_note(model, note::Status{"offline: no backend", false}).changed);
    EXPECT_FALSE(model.home_loading);
    EXPECT_TRUE(model.search_loading) << "a search ends its wait with its own results";
}

}  // namespace
}  // namespace reko
