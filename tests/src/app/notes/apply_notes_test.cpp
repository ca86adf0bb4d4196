// How the fetch worker's notes change the model between frames.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/reko_app.h"
#include "note_link.h"
#include "platform/base/log.h"
#include "platform/media/engine.h"

namespace reko {
namespace {

using test_notes::clip;
using test_notes::frame;
using test_notes::linked_app;
using test_notes::NoteLink;
using test_notes::small_catalogue;
namespace note = worker_note;

// Builds a channel as a search or channel page reports it. The name "Found <id>" and the fixed
// description let merge tests tell found fields from the catalogue's own.
Channel found_creator(std::string id, std::string avatar, uint64_t subscribers, std::string handle, bool verified) {
    Channel c;
    c.id = std::move(id);
    c.name = "Found " + c.id;
    c.description = "found description";
    c.avatar_url = std::move(avatar);
    c.subscribers = subscribers;
    c.handle = std::move(handle);
    c.verified = verified;
    return c;
}

// An intro segment from 0 to 5 seconds, shared by the segment cases.
const Segment k_intro{SponsorCategory::Intro, 0.0, 5.0, 2};

TEST(WorkerNotes, EachKindChangesTheModelOrNot) {
    // The route to open first, the notes sent in order, whether one apply call reports a change,
    // and a check on the resulting model.
    struct Case {
        const char* what;
        Route route;
        std::vector<WorkerNote> notes;
        bool changed;
        std::function<void(const Catalogue&)> check;
    };
    // Segments and comments for a video the catalogue lacks are dropped, and the call then reports
    // no change. Dislikes and community thumbnails are stored under any id.
    const Case cases[] = {
        {"segments of a known video replace its list",
         Route::home(),
         {note::Segments{"vid_1", {k_intro}}},
         true,
         [](const Catalogue& m) { EXPECT_EQ(m.find_video("vid_1")->sponsor, std::vector<Segment>{k_intro}); }},
        {"an empty segment list clears the known one",
         Route::home(),
         {note::Segments{"vid_1", {k_intro}}, note::Segments{"vid_1", {}}},
         true,
         [](const Catalogue& m) { EXPECT_TRUE(m.find_video("vid_1")->sponsor.empty()); }},
        {"segments of an unknown video are dropped",
         Route::home(),
         {note::Segments{"vid_x", {k_intro}}},
         false,
         [](const Catalogue& m) { EXPECT_EQ(m.find_video("vid_x"), nullptr); }},
        {"branding fills the community title and thumbnail",
         Route::home(),
         {note::Branding{"vid_1", {"Better title", "https://thumbs.example/vid_1.webp"}}},
         true,
         [](const Catalogue& m) {
             const Video* v = m.find_video("vid_1");
             EXPECT_EQ(v->dearrow_title, "Better title");
             // A branding note with a thumbnail sets the video's flag and stores the URL in
             // community_thumbnails under the video's id.
             EXPECT_TRUE(v->dearrow_thumb);
             EXPECT_EQ(m.community_thumbnails.at("vid_1"), "https://thumbs.example/vid_1.webp");
         }},
        {"branding without a title keeps the earlier one and drops the thumbnail flag",
         Route::home(),
         {note::Branding{"vid_1", {"Better title", "https://thumbs.example/a"}},
          note::Branding{"vid_1", {std::nullopt, std::nullopt}}},
         true,
         [](const Catalogue& m) {
             // The two fields follow different rules: a missing title keeps the earlier one, while
             // a missing thumbnail clears the flag.
             EXPECT_EQ(m.find_video("vid_1")->dearrow_title, "Better title");
             EXPECT_FALSE(m.find_video("vid_1")->dearrow_thumb);
         }},
        {"a thumbnail for an unknown video is still kept",
         Route::home(),
         {note::Branding{"vid_x", {"Title", "https://thumbs.example/x"}}},
         true,
         [](const Catalogue& m) { EXPECT_EQ(m.community_thumbnails.at("vid_x"), "https://thumbs.example/x"); }},
        {"an unknown video's branding without a thumbnail changes nothing",
         Route::home(),
         {note::Branding{"vid_x", {"Title", ""}}},
         false,
         [](const Catalogue& m) { EXPECT_TRUE(m.community_thumbnails.empty()); }},
        {"dislikes are stored for any video",
         Route::home(),
         {note::Dislikes{"vid_x", 42}},
         true,
         [](const Catalogue& m) { EXPECT_EQ(m.dislike_count("vid_x"), 42u); }},
        {"comments of a known video replace its list",
         Route::home(),
         {note::Comments{"vid_2", {Comment{"Someone", "S", "Nice", 3, "1 day ago"}}}},
         true,
         [](const Catalogue& m) { ASSERT_EQ(m.find_video("vid_2")->comments.size(), 1u); }},
        {"comments of an unknown video are dropped",
         Route::home(),
         {note::Comments{"vid_x", {Comment{"Someone", "S", "Nice", 3, "1 day ago"}}}},
         false,
         [](const Catalogue&) {}},
        {"a feed replaces the whole video list and marks the source live",
         Route::home(),
         {note::Feed{{clip("f_1", "ch_new", "Newcomer")}}},
         true,
         [](const Catalogue& m) {
             // A feed replaces every video, makes its ids the trending list, adds its creators as
             // channels, clears the related list, sets a live source, ends the home page's loading
             // and clears any home error.
             ASSERT_EQ(m.videos.size(), 1u);
             EXPECT_EQ(m.videos[0].id, "f_1");
             EXPECT_EQ(m.trending_ids, std::vector<std::string>{"f_1"});
             EXPECT_NE(m.find_channel("ch_new"), nullptr);
             EXPECT_TRUE(m.related_ids.empty());
             EXPECT_TRUE(m.related_for.empty());
             EXPECT_EQ(m.source, (SourceStatus{std::string(k_live_label), true}));
             EXPECT_FALSE(m.home_loading);
             EXPECT_FALSE(m.home_error.has_value());
         }},
        {"details store the video and its related list",
         Route::home(),
         {note::VideoDetails{{clip("r_1", "ch_b", "Beta"), clip("r_2", "ch_c", "Gamma")},
                             clip("vid_9", "ch_a", "Alpha", 99)}},
         true,
         [](const Catalogue& m) {
             // Details add the video with its duration of 99 and make r_1 and r_2 the related list
             // for vid_9; a related clip's creator, ch_c, becomes a known channel.
             ASSERT_NE(m.find_video("vid_9"), nullptr);
             EXPECT_EQ(m.find_video("vid_9")->duration, 99u);
             EXPECT_EQ(m.related_for, "vid_9");
             EXPECT_EQ(m.related_ids, (std::vector<std::string>{"r_1", "r_2"}));
             EXPECT_NE(m.find_channel("ch_c"), nullptr);
         }},
        {"related videos of a page that could not be read become its Up next and leave its record be",
         Route::home(),
         {note::PageUnavailable{note::PageKind::Video, "vid_2", "video: the answer held no video", false},
          note::RelatedVideos{"vid_2", {clip("r_1", "ch_b", "Beta"), clip("r_2", "ch_c", "Gamma")}}},
         true,
         [](const Catalogue& m) {
             // The related list is set for vid_2 even though its page could not be read. The
             // trouble entry stays, the video is not marked as detailed, and its catalogue title
             // is untouched.
             EXPECT_EQ(m.related_for, "vid_2");
             EXPECT_EQ(m.related_ids, (std::vector<std::string>{"r_1", "r_2"}));
             EXPECT_NE(m.find_channel("ch_c"), nullptr);
             EXPECT_TRUE(m.video_trouble.contains("vid_2")) << "the page still says why it could not be read";
             EXPECT_FALSE(m.detailed_video_ids.contains("vid_2"));
             EXPECT_EQ(m.find_video("vid_2")->title, "Title of vid_2");
         }},
        {"details without related keep the earlier related list",
         Route::home(),
         {note::VideoDetails{{}, clip("vid_9", "ch_a", "Alpha")}},
         true,
         [](const Catalogue& m) {
             // Details with an empty related list leave the starting list alone (vid_2 related to
             // vid_1).
             EXPECT_EQ(m.related_for, "vid_1");
             EXPECT_EQ(m.related_ids, std::vector<std::string>{"vid_2"});
         }},
        {"a channel page stores the creator and the uploads",
         Route::home(),
         {note::ChannelPage{{clip("up_1", "ch_c", "Gamma")},
                            found_creator("ch_c", "https://img.example/c", 7, "@gamma", true)}},
         true,
         [](const Catalogue& m) {
             ASSERT_NE(m.find_channel("ch_c"), nullptr);
             // The creator's subscriber count comes from the found channel, which is 7.
             EXPECT_EQ(m.find_channel("ch_c")->subscribers, 7u);
             EXPECT_NE(m.find_video("up_1"), nullptr);
         }},
        {"a playlist page stores the videos and the playlist",
         Route::home(),
         {note::PlaylistPage{{clip("p_v", "ch_d", "Delta")},
                             Playlist{"pl_9", "Mix", "ch_e", "Epsilon", "", "", {"p_v"}, 1}}},
         true,
         [](const Catalogue& m) {
             EXPECT_NE(m.find_video("p_v"), nullptr);
             // Both the video's creator, ch_d, and the playlist's owner, ch_e, become known
             // channels.
             EXPECT_NE(m.find_channel("ch_d"), nullptr);
             EXPECT_NE(m.find_channel("ch_e"), nullptr);
             ASSERT_NE(m.find_playlist("pl_9"), nullptr);
         }},
        {"a log note leaves the model alone",
         Route::home(),
         {note::Log{"something happened"}},
         false,
         [](const Catalogue&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh link and app. All its notes are queued before the single apply
        // call, and a second call returning false shows the queue was drained.
        NoteLink link;
        RekoApp app = linked_app(link);
        app.navigate(c.route);
        for (const WorkerNote& n : c.notes) link.send(n);
        EXPECT_EQ(app.apply_worker_notes(), c.changed);
        c.check(app.state());
        EXPECT_FALSE(app.apply_worker_notes()) << "nothing is left to apply";
    }
}

TEST(WorkerNotes, StatusNotes) {
    // A status note, whether one apply call reports a change, and whether the home page is still
    // loading afterwards.
    struct Case {
        const char* what;
        note::Status status;
        bool changed;
        bool home_loading_after;
    };
    // A search in flight runs beside the home listing and waits for its own results either way.
    const Case cases[] = {
        {"offline and not live ends the home page's loading", {"Offline — no backend", false, {}}, true, false},
        {"a label that only mentions offline while live keeps it", {"live (offline cache)", true, {}}, true, true},
        {"connecting only changes the label", {"connecting…", false, {}}, true, true},
        {"the same source again changes nothing", {"sample data", false, {}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoteLink link;
        Catalogue state = small_catalogue();
        // Both loading flags start on, so each case shows which one the status note ends.
        state.home_loading = state.search_loading = true;
        RekoApp app = linked_app(link, state, true);
        link.send(c.status);
        // The last case repeats the starting source, so nothing changes.
        EXPECT_EQ(app.apply_worker_notes(), c.changed);
        // In this live app the source always takes the note's label and live flag.
        EXPECT_EQ(app.state().source, (SourceStatus{c.status.label, c.status.live}));
        // Loading ends only in the first case, whose status is not live and whose label says
        // offline. The live status with "offline" in its label, and the not-live "connecting…",
        // both leave it on.
        EXPECT_EQ(app.state().home_loading, c.home_loading_after);
        EXPECT_TRUE(app.state().search_loading);
    }
}

TEST(WorkerNotes, TheOfflineWindowKeepsTheSampleSource) {
    // Opening a watch page asks the worker for community data; what it then says about the live
    // services must not turn the sample window's "Offline" into a "Connecting…" that never ends.
    NoteLink link;
    // Without the live flag the app is the offline sample window.
    RekoApp app = linked_app(link, small_catalogue());
    const SourceStatus sample = app.state().source;
    link.send(note::Status{"connecting…", false, {}});
    (void)app.apply_worker_notes();
    // The status note is applied, but the offline window's source stays as it was.
    EXPECT_EQ(app.state().source, sample);
}

TEST(WorkerNotes, AVideoWithoutAStreamStopsTheWaitForAPicture) {
    NoteLink link;
    RekoApp app = linked_app(link, small_catalogue(), true);
    app.navigate(Route::watch("vid_2"));
    app.apply_pause_rules();
    // A live watch page without a stream asks for animation frames while it waits.
    ASSERT_TRUE(app.needs_animation_frame()) << "waiting for the stream";
    frame(app);

    link.send(note::StreamUnavailable{"vid_1"});
    // An answer about vid_1, while vid_2 is shown, is ignored, and the frame reports no change.
    EXPECT_FALSE(frame(app)) << "another video's answer changes nothing";
    link.send(note::StreamUnavailable{"vid_2"});
    EXPECT_TRUE(frame(app));
    // The shown video is marked unplayable, and the wait for a picture ends.
    EXPECT_EQ(app.state().unplayable_video, "vid_2");
    EXPECT_FALSE(app.needs_animation_frame());

    // Opening it again asks again.
    app.navigate(Route::home());
    app.apply_pause_rules();
    app.navigate(Route::watch("vid_2"));
    app.apply_pause_rules();
    // Leaving and reopening the page clears the unplayable mark and starts waiting again.
    EXPECT_FALSE(app.state().unplayable_video.has_value());
    EXPECT_TRUE(app.needs_animation_frame());
}

TEST(WorkerNotes, AnotherVideoStopsTheLastOneUntilItsOwnStreamArrives) {
    NoteLink link;
    RekoApp app = linked_app(link, small_catalogue(), true);
    // A synthesized engine lets the player load a stream and play in the test.
    app.player()->set_engine(media::engine::MediaEngine::new_synthesized());
    app.navigate(Route::watch("vid_1"));
    app.apply_pause_rules();
    link.send(note::Stream{"vid_1", "http://127.0.0.1:1/vid_1.mp4", "720p", true});
    frame(app);
    ASSERT_TRUE(app.player()->is_playing());

    app.navigate(Route::watch("vid_2"));
    app.apply_pause_rules();
    // Opening vid_2 stops vid_1 at once and waits for vid_2's own stream.
    EXPECT_FALSE(app.player()->is_playing());
    EXPECT_TRUE(app.player()->awaiting_stream());
    EXPECT_TRUE(app.needs_animation_frame());

    link.send(note::Stream{"vid_1", "http://127.0.0.1:1/vid_1.mp4", "720p", true});
    frame(app);
    // A stream for the previous video arriving late does not end the wait.
    EXPECT_TRUE(app.player()->awaiting_stream()) << "the last video's late answer is not played";
    link.send(note::Stream{"vid_2", "http://127.0.0.1:1/vid_2.mp4", "720p", true});
    frame(app);
    EXPECT_FALSE(app.player()->awaiting_stream());
    EXPECT_TRUE(app.player()->is_playing());
    // Only vid_2's own stream starts playback, and it becomes the stream video.
    EXPECT_EQ(app.stream_video(), "vid_2");
}

TEST(WorkerNotes, AFailedLiveSourceIsShownAsWhatFailedNotAsOffline) {
    NoteLink link;
    // An empty catalogue that is loading the home page, as a live window starts.
    Catalogue state = Catalogue::empty();
    state.home_loading = true;
    RekoApp app = linked_app(link, state, true);
    // A not-live status carrying a failure text ends the loading and shows that failure as the
    // home error.
    link.send(note::Status{"offline — no live data", false, "yt-dlp JSON parse: unexpected end of input"});
    EXPECT_TRUE(app.apply_worker_notes());
    EXPECT_FALSE(app.state().home_loading);
    ASSERT_TRUE(app.state().home_error);
    EXPECT_NE(app.state().home_error->find("yt-dlp JSON parse: unexpected end of input"), std::string::npos);

    // Without a failure it is the network: the home page keeps saying so.
    NoteLink quiet;
    RekoApp offline = linked_app(quiet, state, true);
    // The same label without a failure text ends loading but sets no home error.
    quiet.send(note::Status{"offline — no live data", false, {}});
    (void)offline.apply_worker_notes();
    EXPECT_FALSE(offline.state().home_error);
}

// A search no source could answer says what failed ("Search delayed"), not that nothing matched;
// the offline window keeps showing its own matches.
TEST(WorkerNotes, AFailedSearchShowsWhatFailedInTheLiveWindow) {
    struct Case {
        // Whether the app is live, the videos the search returned, the failure text, and whether a
        // search error is shown.
        const char* what;
        bool live;
        std::vector<Video> videos;
        std::string failure;
        bool error_shown;
    };
    // An error shows only in a live window with no videos and a non-empty failure. A partial
    // answer, an empty failure or the offline window shows none.
    const Case cases[] = {
        {"live, nothing answered", true, {}, "yt-dlp: HTTP Error 429", true},
        {"live, nothing matched", true, {}, "", false},
        {"live, a partial answer", true, {clip("found", "ch_a", "Alpha")}, "yt-dlp: HTTP Error 429", false},
        {"offline window", false, {}, "yt-dlp: HTTP Error 429", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoteLink link;
        Catalogue state = small_catalogue();
        state.search_loading = true;
        RekoApp app = linked_app(link, state, c.live);
        note::SearchResults results;
        results.query = "lofi";
        results.videos = c.videos;
        results.failure = c.failure;
        link.send(results);
        // Every results note changes the model and ends the search's loading.
        EXPECT_TRUE(app.apply_worker_notes());
        EXPECT_FALSE(app.state().search_loading);
        ASSERT_EQ(app.state().search_error.has_value(), c.error_shown);
        if (c.error_shown) {
            EXPECT_NE(app.state().search_error->find("HTTP Error 429"), std::string::npos);
        }
    }
}

TEST(WorkerNotes, SearchResultsReplaceThePageAndMergeCreators) {
    NoteLink link;
    Catalogue state = small_catalogue();
    state.search_loading = true;
    state.search_error = "Too many requests";
    // Gaps for the merge to fill in ch_b: no avatar, no subscribers, and a handle equal to its id.
    state.channels[1].avatar_url.clear();
    state.channels[1].subscribers = 0;
    state.channels[1].handle = "ch_b";
    RekoApp app = linked_app(link, state);
    // The page is on a newer query while results for an older one arrive.
    app.navigate(Route::search("newer query"));

    note::SearchResults results;
    results.query = "older query";
    results.videos = {clip("s_1", "ch_a", "Alpha"), clip("vid_3", "ch_b", "Beta")};
    results.playlists = {Playlist{"pl_s", "Found list", "ch_p", "Listmaker", "", "", {}, 4}};
    results.channels = {found_creator("ch_b", "https://img.example/new_b", 55, "@beta", true),
                        found_creator("ch_a", "https://img.example/new_a", 99, "@other", false),
                        found_creator("ch_z", "https://img.example/z", 1, "@zed", false)};
    link.send(results);
    EXPECT_TRUE(frame(app));

    const Catalogue& m = app.state();
    EXPECT_FALSE(m.search_loading);
    EXPECT_FALSE(m.search_error.has_value());
    EXPECT_EQ(m.search_query, "older query");
    // The route follows the results, so the page shows the query those results answer.
    EXPECT_EQ(m.route, Route::search("older query")) << "the page says which query its results answer";
    EXPECT_EQ(m.search_video_ids, (std::vector<std::string>{"s_1", "vid_3"}));
    EXPECT_EQ(m.search_playlist_ids, std::vector<std::string>{"pl_s"});
    // Creator ids keep the order of the results; the new ch_z is included.
    EXPECT_EQ(m.search_channel_ids, (std::vector<std::string>{"ch_b", "ch_a", "ch_z"}));
    // The owner of a found playlist, ch_p, becomes a known channel.
    EXPECT_NE(m.find_channel("ch_p"), nullptr);

    // Missing fields are filled, known ones stay.
    const Channel* b = m.find_channel("ch_b");
    // Each empty field is filled from the found creator, and a handle equal to the id counts as
    // missing, so it becomes "@beta". The name, already set, stays "Beta".
    EXPECT_EQ(b->avatar_url, "https://img.example/new_b");
    EXPECT_EQ(b->subscribers, 55u);
    EXPECT_EQ(b->handle, "@beta");
    EXPECT_TRUE(b->verified);
    EXPECT_EQ(b->name, "Beta");
    const Channel* a = m.find_channel("ch_a");
    // ch_a was already complete, so its avatar, its count of 1000 and its handle stay, and the
    // different found values are ignored.
    EXPECT_EQ(a->avatar_url, "https://img.example/ch_a");
    EXPECT_EQ(a->subscribers, 1000u);
    EXPECT_EQ(a->handle, "@Alpha");
    EXPECT_EQ(a->name, "Alpha");
    ASSERT_NE(m.find_channel("ch_z"), nullptr);
    // A creator the catalogue lacked is stored whole, including its found description.
    EXPECT_EQ(m.find_channel("ch_z")->description, "found description");
}

TEST(WorkerNotes, ASearchAsksForAtMostSixCreatorsWithoutAvatars) {
    NoteLink link;
    RekoApp app = linked_app(link, small_catalogue(), /*live=*/true);
    note::SearchResults results;
    results.query = "many";
    // ch_a already has its avatar; the eight others have none, and c_0 appears twice.
    results.videos.push_back(clip("v_a", "ch_a", "Alpha"));
    // The duplicate c_0 comes first, so it sets the asking order, and it is asked for only once.
    results.videos.push_back(clip("v_dup", "c_0", "Creator 0"));
    for (int i = 0; i < 8; ++i)
        results.videos.push_back(
            clip("v_" + std::to_string(i), "c_" + std::to_string(i), "Creator " + std::to_string(i)));
    link.send(results);
    EXPECT_TRUE(app.apply_worker_notes());
    std::vector<FetchRequest> expected;
    // In order of first appearance the creators without avatars are c_0 to c_7. The cap keeps the
    // first six, c_0 to c_5, and ch_a, which has an avatar, is skipped.
    for (int i = 0; i < 6; ++i) expected.push_back(FetchRequest::channel("c_" + std::to_string(i)));
    EXPECT_EQ(link.take_requests(), expected);
}

TEST(WorkerNotes, DetailsAskForTheirCreatorOnlyWhenItIsIncomplete) {
    struct Case {
        const char* what;
        Video video;
        std::vector<FetchRequest> requests;
    };
    // A creator already complete and an empty creator id ask for nothing; a creator the catalogue
    // lacks is asked for once.
    const Case cases[] = {
        {"a complete creator", clip("d_1", "ch_a", "Alpha"), {}},
        {"a creator not known before", clip("d_2", "ch_new", "New"), {FetchRequest::channel("ch_new")}},
        {"no creator id", clip("d_3", "", "Nobody"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoteLink link;
        RekoApp app = linked_app(link, small_catalogue(), /*live=*/true);
        link.send(note::VideoDetails{{}, c.video});
        EXPECT_TRUE(app.apply_worker_notes());
        EXPECT_EQ(link.take_requests(), c.requests);
    }
}

// Collects the ids of the channel requests taken from the link and drops every other kind of
// request.
std::vector<std::string> creators_asked(NoteLink& link) {
    std::vector<std::string> asked;
    for (const FetchRequest& request : link.take_requests())
        if (request.kind == FetchKind::Channel) asked.push_back(request.text);
    return asked;
}

// A watch page asks for the creator its details name, not the one a card named, and nothing for a
// page that could not be read.
TEST(WorkerNotes, AWatchPageAsksForTheCreatorItsDetailsName) {
    NoteLink link;
    Catalogue state = small_catalogue();
    // The card names ch_card, but that creator is never asked for.
    state.videos.push_back(clip("vid_x", "ch_card", "Card Creator"));
    RekoApp app = linked_app(link, std::move(state), /*live=*/true);

    app.open_video("vid_x");
    const std::vector<FetchRequest> opening = link.take_requests();
    EXPECT_NE(std::ranges::find(opening, FetchRequest::video("vid_x")), opening.end());
    // Opening the video asks for the video, but not for any creator.
    for (const FetchRequest& request : opening) EXPECT_NE(request.kind, FetchKind::Channel);

    link.send(note::PageUnavailable{note::PageKind::Video, "vid_x", "video: HTTP status 500", false});
    EXPECT_TRUE(app.apply_worker_notes());
    // A video page that could not be read names no creator, so none is asked for.
    EXPECT_EQ(creators_asked(link), std::vector<std::string>{});

    link.send(note::VideoDetails{{}, clip("vid_x", "ch_named", "Named Creator")});
    EXPECT_TRUE(app.apply_worker_notes());
    // The creator is asked for only once the details name it.
    EXPECT_EQ(creators_asked(link), std::vector<std::string>{"ch_named"});
}

// A creator's page is a whole listing of its uploads: a creator is asked for once while its answer
// is fresh (even one without a subscriber count), not again soon after it failed, and again when
// the page that asked was left before the answer came.
TEST(WorkerNotes, ACreatorIsAskedForOnceWhileFreshAndNotSoonAfterItFailed) {
    // A note to send and apply, if any, and whether to leave the current page first.
    struct Step {
        std::optional<WorkerNote> note;
        bool leave_page = false;
    };
    const auto details = [](std::string video_id, std::string creator_id) {
        return Step{note::VideoDetails{{}, clip(std::move(video_id), std::move(creator_id), "Creator")}};
    };
    // Leaving switches between home and trending, so the route always changes.
    const Step leave{std::nullopt, true};
    // A creator whose page answered with no subscriber count or avatar, and whose handle equals
    // its id.
    Channel hidden_count;
    hidden_count.id = "ch_new";
    hidden_count.name = "Creator";
    hidden_count.handle = "ch_new";
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> asked;
    };
    // Each case lists the asks made over all its steps. An answer or a failure blocks later asks
    // even after leaving the page. An ask still in flight blocks a repeat. Leaving before the
    // answer lets the next details ask again.
    const Case cases[] = {
        {"answered, without a subscriber count or avatar",
         {details("d_1", "ch_new"), Step{note::ChannelPage{{}, hidden_count}}, leave, details("d_2", "ch_new"), leave,
          details("d_3", "ch_new")},
         {"ch_new"}},
        {"failed",
         {details("d_1", "ch_gone"),
          Step{note::PageUnavailable{note::PageKind::Channel, "ch_gone", "channel: HTTP status 404", false}}, leave,
          details("d_2", "ch_gone"), leave, details("d_3", "ch_gone")},
         {"ch_gone"}},
        {"still on its way", {details("d_1", "ch_slow"), details("d_2", "ch_slow")}, {"ch_slow"}},
        {"let go with the page that asked",
         {details("d_1", "ch_slow"), leave, details("d_2", "ch_slow")},
         {"ch_slow", "ch_slow"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoteLink link;
        RekoApp app = linked_app(link, small_catalogue(), /*live=*/true);
        std::vector<std::string> asked;
        for (const Step& step : c.steps) {
            if (step.leave_page) app.navigate(app.state().route == Route::home() ? Route::trending() : Route::home());
            if (step.note) {
                link.send(*step.note);
                (void)app.apply_worker_notes();
            }
            // Each step's asks are gathered right after it, so the list keeps the order of the
            // steps.
            for (std::string& id : creators_asked(link)) asked.push_back(std::move(id));
        }
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(WorkerNotes, AtMostThirtyTwoNotesPerCall) {
    NoteLink link;
    RekoApp app = linked_app(link);
    // Forty notes, each with a distinct id v0 to v39.
    for (int i = 0; i < 40; ++i) link.send(note::Dislikes{"v" + std::to_string(i), uint64_t(i)});
    EXPECT_TRUE(app.apply_worker_notes());
    // One call applies 32 of them in order, v0 to v31, and leaves the rest queued.
    EXPECT_EQ(app.state().dislikes.size(), 32u);
    EXPECT_EQ(app.state().dislikes.count("v31"), 1u);
    EXPECT_EQ(app.state().dislikes.count("v32"), 0u) << "notes are applied in order";
    EXPECT_TRUE(frame(app)) << "the rest arrive with the next frame";
    EXPECT_EQ(app.state().dislikes.size(), 40u);
    // Once the queue is empty, a frame reports no change.
    EXPECT_FALSE(frame(app));
}

TEST(WorkerNotes, NoWorkerNoNotes) {
    // Without a link to a worker there are no notes, and the call reports no change.
    RekoApp app = RekoApp::create().with_state(small_catalogue());
    EXPECT_FALSE(app.apply_worker_notes());
}

TEST(WorkerNotes, LogNotesBecomeDebugEvents) {
    NoteLink link;
    RekoApp app = linked_app(link);
    // The capture is set up before the note is sent, so it records the event that applying the
    // note emits.
    mavo::log::Capture capture;
    link.send(note::Log{"comments: timed out"});
    // A log note changes nothing in the model, so the call reports false even though it logs.
    EXPECT_FALSE(app.apply_worker_notes());
    bool found = false;
    for (const mavo::log::Event& e : capture.events())
        if (e.message == "reko worker note") {
            found = true;
            // The event is a debug event for the "reko::app" target, with the note's text as its
            // single field, named "note".
            EXPECT_EQ(e.level, mavo::log::Level::Debug);
            EXPECT_EQ(e.target, "reko::app");
            ASSERT_EQ(e.fields.size(), 1u);
            EXPECT_EQ(e.fields[0].name, "note");
            EXPECT_EQ(e.fields[0].value, "comments: timed out");
        }
    EXPECT_TRUE(found);
}

TEST(WorkerNotes, AStreamPlaysOnlyForTheVideoShown) {
    // The route to open, and whether vid_1's stream should play there.
    struct Case {
        const char* what;
        Route route;
        bool played;
    };
    const Case cases[] = {
        {"the video shown", Route::watch("vid_1"), true},
        {"another video's page", Route::watch("vid_2"), false},
        {"a page that is not a video", Route::home(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoteLink link;
        RekoApp app = linked_app(link);
        app.player()->set_engine(media::engine::MediaEngine::new_synthesized());
        app.navigate(c.route);
        mavo::log::Capture capture;
        link.send(note::Stream{"vid_1", "http://127.0.0.1:1/vid_1.mp4", "720p", true});
        // A stream is applied only while its own video's watch page is shown; on any other page
        // the player stays idle and nothing is logged.
        EXPECT_EQ(app.apply_worker_notes(), c.played);
        EXPECT_EQ(app.stream_video().has_value(), c.played);
        EXPECT_EQ(app.player()->playback_state() != media::engine::PlaybackState::Idle, c.played);
        bool logged = false;
        for (const mavo::log::Event& e : capture.events())
            if (e.message == "stream loaded into player") {
                logged = true;
                ASSERT_EQ(e.fields.size(), 2u);
                // The logged fields are the stream's quality and then its last flag, rendered as
                // "true".
                EXPECT_EQ(e.fields[0].value, "720p");
                EXPECT_EQ(e.fields[1].value, "true");
            }
        EXPECT_EQ(logged, c.played);
        // Even while a stream plays, this window does not enable the desktop media controls.
        EXPECT_FALSE(app.player()->mpris_enabled()) << "an offline window never offers desktop controls";
    }
}

TEST(WorkerNotes, AutoplayOfAVideoWithoutALengthNeverFiresAtOnce) {
    // The first video's length, the playback position, and whether autoplay opens the next video.
    struct Case {
        const char* what;
        uint32_t duration;
        double position;
        bool opened;
    };
    // With no length (0) and a position of 0, autoplay does not fire. With a length of 120 it
    // fires only at position 120, opening vid_2; at 60 it stays on vid_1.
    const Case cases[] = {
        {"no length, at the start", 0, 0.0, false},
        {"a known length, at its end", 120, 120.0, true},
        {"a known length, before its end", 120, 60.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoteLink link;
        Catalogue state = small_catalogue();
        state.videos[0].duration = c.duration;
        RekoApp app = linked_app(link, state);
        app.navigate(Route::watch("vid_1"));
        app.state_mut().position = c.position;
        EXPECT_EQ(app.autoplay_next(), c.opened);
        EXPECT_EQ(app.state().route, Route::watch(c.opened ? "vid_2" : "vid_1"));
    }
}

}  // namespace
}  // namespace reko
