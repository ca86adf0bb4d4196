// The watch page built from a small catalogue and laid out headless: what it hands the player,
// which controls it shows for the playhead, and how it arranges itself by width.

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "platform/ui/widget/state.h"
#include "platform/ui/widget/text.h"
#include "platform/ui/widget/windowed_list.h"
#include "screens/watch.h"

namespace reko::screens {
namespace {

namespace ui = mavo_ui::widget;
using media::engine::MediaEngine;
using widgets::SharedPlayer;

// The id of the video every WatchPage build opens. Small_catalogue gives its first video this id,
// and the per-video maps the tests fill (dislikes, comments_trouble, video_trouble) are keyed by
// it.
constexpr std::string_view k_id = "vid_a";

// One video with a creator, comments, segments and two related videos.
Catalogue small_catalogue() {
    // Each call returns a fresh catalogue. A test that changes catalogue for one case resets it by
    // assigning small_catalogue() again before the next case.
    Catalogue catalogue;
    Video video;
    video.id = k_id;
    video.title = "Lathe basics";
    video.channel_id = "ch_1";
    video.channel_name = "Shop Notes";
    // Marks are fractions of this length. The Sponsor segment 60–90 becomes 60/600 = 0.1 to 90/600
    // = 0.15, as MarksFollowTheCategoryModes expects.
    video.duration = 600;
    video.views = 12'345;
    video.published = "2 days ago";
    video.description = "Setting up a small lathe.";
    // Intro (0–15) is listed after Sponsor (60–90). MarksFollowTheCategoryModes expects the
    // Sponsor mark at index 0 and Intro at index 1, so the marks are checked in this list's order,
    // not by start time.
    video.sponsor = {
        {SponsorCategory::Sponsor, 60, 90}, {SponsorCategory::Intro, 0, 15}, {SponsorCategory::Filler, 200, 260}};
    // The two trues on Ada's comment give the Pinned badge and the heart that
    // PinnedHeartedCommentHeadRow looks for. The last field is the reply count: Bob's 4 shows as
    // "4 replies", and Ada's 0 shows no reply text.
    video.comments = {{"Ada", "A", "Great!", 12, "1 day ago", true, true, 0},
                      {"Bob", "B", "Thanks", 3, "2 days ago", false, false, 4}};
    catalogue.videos.push_back(video);
    // Each related video is titled with its own id. Find_text("vid_b") therefore finds it wherever
    // it is offered as Up next, which AFailedPageSaysSo… relies on to prove it is absent.
    for (const char* other : {"vid_b", "vid_c"}) {
        Video next;
        next.id = other;
        next.title = other;
        next.duration = 100;
        catalogue.videos.push_back(next);
    }
    // The 48'000 here appears as "48K subscribers" in ControlsCarryTheirIntents. Clicking
    // Subscribe there is expected to queue ToggleSubscription for "ch_1" with false.
    catalogue.channels.push_back({"ch_1", "Shop Notes", "@shop", 48'000, false, "", "", "", ""});
    // Intro marked with a skip button, Sponsor skipped, Filler off (the default).
    catalogue.settings.sponsor_categories["intro"] = SponsorMode::Show;
    return catalogue;
}

// The fixture keeps the page and its layout state between calls, so a test can change catalogue or
// player and call build again. Each build replaces both the page and the state.
struct WatchPage : ::testing::Test {
    mavo_ui::TextRenderer text;
    ui::Theme theme = ui::Theme::dark();
    IntentQueue intents;
    Catalogue catalogue = small_catalogue();
    // The player is shared with the page and outlives rebuilds. Tests read back what watch handed
    // it (marks, settings entries, playing state). ThePlayersPlaceSaysWhyNothingCanPlay swaps in a
    // fresh one before building.
    SharedPlayer player = widgets::player_host::new_shared_player(MediaEngine::new_synthesized());
    std::unique_ptr<ui::Widget> page;
    std::unique_ptr<ui::State> state;

    // Order matters here: build the widget state from the page, compute the layout, then apply it
    // to the widgets. Tests read bounds() only after apply; click and the layout tests depend on
    // those bounds.
    ui::Widget& build(float width = 1200, float height = 800) {
        page =
            std::make_unique<Scrollable>(watch(catalogue, theme, intents, std::nullopt, k_id, width, height, player));
        state = std::make_unique<ui::State>(width, height);
        state->build(*page, theme, text);
        // EXPECT rather than ASSERT: a failed layout is reported, but the page is still returned
        // so the caller's own checks can run.
        EXPECT_TRUE(state->compute());
        state->apply(*page);
        return *page;
    }

    // Matches a widget by exact id. It returns the first hit of a depth-first, pre-order walk, or
    // null when nothing matches or no page exists.
    ui::Widget* find(std::string_view id) const {
        return find_where([&](const ui::Widget& w) { return w.id() == id; });
    }

    // Matches only Text widgets whose content equals the argument exactly. A text that merely
    // contains it, or a label drawn by another widget type, is not found.
    const ui::text::Text* find_text(std::string_view content) const {
        return dynamic_cast<const ui::text::Text*>(find_where([&](const ui::Widget& w) {
            auto* t = dynamic_cast<const ui::text::Text*>(&w);
            return t && t->content() == content;
        }));
    }

    // Walks the tree pre-order, depth-first, stopping at the first widget the predicate accepts.
    // Null children are skipped. With a predicate that always returns false, it visits every
    // widget, which UnbrokenTextsKeepTheColumnsInTheWindow uses to check each text.
    ui::Widget* find_where(const std::function<bool(const ui::Widget&)>& match) const {
        std::function<ui::Widget*(ui::Widget&)> walk = [&](ui::Widget& w) -> ui::Widget* {
            if (match(w)) return &w;
            for (auto& child : w.children_mut())
                if (auto* found = child ? walk(*child) : nullptr) return found;
            return nullptr;
        };
        // Before the first build, page is null and every search returns nullptr.
        return page ? walk(*page) : nullptr;
    }

    // A click is a move to the centre of the target's laid-out bounds, then a press and release of
    // button 0. Each event gets its own EventCtx and goes through the state, so the target must
    // already have been laid out by build.
    void click(const ui::Widget& target) {
        const auto c = target.bounds().center();
        for (const ui::Event& e :
             {ui::Event(ui::PointerMoved{c}), ui::Event(ui::PointerButton{0, ui::ButtonState::Pressed}),
              ui::Event(ui::PointerButton{0, ui::ButtonState::Released})}) {
            ui::EventCtx ctx;
            state->handle_event(*page, e, {}, ctx);
        }
    }
};

// ---- what the player is given ----

TEST_F(WatchPage, MarksFollowTheCategoryModes) {
    build();
    const auto& marks = player->sponsor_marks();
    // Filler is off by default, so only the Sponsor and Intro segments become marks.
    ASSERT_EQ(marks.size(), 2u) << "Filler is off and must not be marked";
    EXPECT_FLOAT_EQ(marks[0].start, 0.1f);
    EXPECT_FLOAT_EQ(marks[0].end, 0.15f);
    EXPECT_EQ(marks[0].color, sponsor_category_color(SponsorCategory::Sponsor));
    EXPECT_EQ(marks[1].color, sponsor_category_color(SponsorCategory::Intro));
    // The timeline widget appears only while marks exist.
    // SponsorBlockOffClearsMarksAndTheSkipButton checks the opposite case.
    EXPECT_NE(find("sb_timeline"), nullptr);
}

TEST_F(WatchPage, SponsorBlockOffClearsMarksAndTheSkipButton) {
    build();
    ASSERT_FALSE(player->sponsor_marks().empty());
    // Rebuilding after this change must clear the marks the first build gave the same player.
    catalogue.settings.sponsorblock = false;
    // Without the setting change, position 5 would show the intro skip button. Its absence below
    // proves the setting hides it.
    catalogue.position = 5;  // inside the shown intro
    build();
    EXPECT_TRUE(player->sponsor_marks().empty());
    EXPECT_EQ(find("sb_timeline"), nullptr);
    EXPECT_EQ(find("sb_skip_btn"), nullptr);
}

TEST(SponsorMarks, UnknownLengthCountsAsOneSecond) {
    const std::vector<Segment> segments = {{SponsorCategory::Sponsor, 0, 30}};
    // A duration of 0 is treated as one second. The segment 0–30 therefore becomes a mark from 0
    // to 30 over the timeline, left unclamped.
    auto marks = sponsor_marks(segments, Settings{}, 0);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_FLOAT_EQ(marks[0].start, 0);
    EXPECT_FLOAT_EQ(marks[0].end, 30) << "no clamping here; the player cuts marks to its timeline";
}

TEST(SponsorMarks, CategoryColours) {
    const std::pair<SponsorCategory, uint32_t> cases[] = {
        {SponsorCategory::Sponsor, 0x00d400},       {SponsorCategory::SelfPromo, 0xffff00},
        {SponsorCategory::Interaction, 0xcc00ff},   {SponsorCategory::Intro, 0x00ffff},
        {SponsorCategory::Outro, 0x0202ed},         {SponsorCategory::Preview, 0x008fd6},
        {SponsorCategory::MusicOfftopic, 0xff9400}, {SponsorCategory::Filler, 0x7a00ff},
    };
    // The label is streamed only so that a failing case names its category.
    for (auto [category, rgb] : cases)
        EXPECT_EQ(sponsor_category_color(category), Color::hex(rgb)) << sponsor_category_label(category);
}

TEST_F(WatchPage, ResolutionEntryFollowsThePreferredQuality) {
    // Each index points into the options list checked below: "720p" is 1 and "auto" is 3. A
    // quality not in the list ("4k") or an empty one falls back to index 0.
    const std::pair<std::string, size_t> cases[] = {{"1080p", 0}, {"720p", 1}, {"auto", 3}, {"4k", 0}, {"", 0}};
    for (const auto& [quality, index] : cases) {
        catalogue.settings.preferred_quality = quality;
        build();
        // Each rebuild replaces the player's settings entries rather than adding to them, so
        // exactly one entry is left.
        ASSERT_EQ(player->settings_entries().size(), 1u);
        const auto& entry = player->settings_entries()[0];
        EXPECT_EQ(entry.key, "resolution");
        EXPECT_EQ(entry.label, "Resolution");
        EXPECT_EQ(entry.options, (std::vector<std::string>{"1080p", "720p", "480p", "auto"}));
        EXPECT_EQ(entry.selected, index) << quality;
    }
}

TEST_F(WatchPage, UnknownVideoLeavesThePlayerAlone) {
    build();
    const auto marks = player->sponsor_marks();
    // The page is built without a State: these checks only search the widget tree, and no layout
    // is needed.
    page = std::make_unique<Scrollable>(watch(catalogue, theme, intents, std::nullopt, "nope", 1200, 800, player));
    EXPECT_NE(find_text("Video unavailable"), nullptr);
    EXPECT_EQ(find("watch_video_surface"), nullptr);
    // The marks from the earlier build of vid_a stay on the player. Watch does not touch the
    // player for a video it cannot find.
    EXPECT_EQ(player->sponsor_marks(), marks);
}

struct PlayerPlaceCase {
    std::string name;
    bool live;
    bool clip_open;
    bool unplayable;
    // With no notice, the test expects the video surface in the player's place instead; the two
    // are checked as exclusive.
    std::optional<std::string> notice;  // the title shown in the player's place, if any
};

TEST_F(WatchPage, ThePlayersPlaceSaysWhyNothingCanPlay) {
    const std::vector<PlayerPlaceCase> cases = {
        {"live, waiting for the stream", true, false, false, std::nullopt},
        {"live, no playable stream", true, false, true, "This video can't be played"},
        {"offline, nothing to play", false, false, false, "Playback needs the live catalogue"},
        {"offline, a clip in the player", false, true, false, std::nullopt},
    };
    for (const PlayerPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh player for each case, so a clip opened in one case does not carry over into the
        // next.
        player = widgets::player_host::new_shared_player(MediaEngine::new_synthesized());
        if (c.clip_open) {
            ASSERT_TRUE(player->open("https://media.example/clip.mp4"));
        }
        catalogue.source.live = c.live;
        // Only vid_a is marked unplayable, so the live case without this mark expects no notice
        // while the stream is awaited.
        catalogue.unplayable_video = c.unplayable ? std::optional<std::string>(k_id) : std::nullopt;
        build();
        EXPECT_EQ(find("player_notice") != nullptr, c.notice.has_value());
        EXPECT_EQ(find("watch_video_surface") == nullptr, c.notice.has_value());
        if (c.notice) {
            EXPECT_NE(find_text(*c.notice), nullptr);
        }
    }
}

// ---- the skip button ----

TEST_F(WatchPage, SkipButtonOnlyInsideAShownSegment) {
    struct Case {
        double position;
        bool button;
    };
    // The intro ends at 15 and 15 itself gets no button, so a segment covers start up to but not
    // including its end. At 70 the Sponsor segment is skipped rather than shown; 230 lies in
    // Filler, which is off.
    const Case cases[] = {{0, true}, {14.99, true}, {15, false}, {70, false} /* skipped, not shown */, {230, false}};
    for (const auto& c : cases) {
        catalogue.position = c.position;
        build();
        EXPECT_EQ(find("sb_skip_btn") != nullptr, c.button) << c.position;
    }
}

TEST_F(WatchPage, SkipButtonSkipsToTheSegmentEnd) {
    // Position 3 lies inside the shown intro (0–15).
    catalogue.position = 3;
    build();
    ui::Widget* skip = find("sb_skip_btn");
    ASSERT_NE(skip, nullptr);
    EXPECT_NE(find_text("Skip Intermission / intro"), nullptr);
    click(*skip);
    // The intent carries the intro's end, 15. Take drains the queue.
    EXPECT_EQ(intents.take(), (std::vector<Intent>{Intent::SkipSegment{15}}));
    // The button sits over the player's picture. A click on the picture would change whether it
    // plays, so a still-stopped player shows the button took the click.
    EXPECT_FALSE(player->is_playing()) << "the click belongs to the button, not the picture";
}

// ---- layout ----

TEST_F(WatchPage, UpNextBesideTheMainColumnFrom940) {
    struct Case {
        float width;
        bool beside;
    };
    // The change happens at exactly 940: 939 stacks the columns and 940 puts Up next beside the
    // main column. 600 checks a narrow window well below it.
    for (const Case c : {Case{939, false}, Case{940, true}, Case{1400, true}, Case{600, false}}) {
        build(c.width);
        const ui::Widget* up_next = find_text("Up next");
        const ui::Widget* subscribe = find("subscribe_btn");
        ASSERT_TRUE(up_next && subscribe);
        // Beside means Up next starts to the right of the Subscribe button and above its top edge.
        // A stacked Up next would start below it.
        const bool beside =
            up_next->bounds().x0 > subscribe->bounds().x1 && up_next->bounds().y0 < subscribe->bounds().y0;
        EXPECT_EQ(beside, c.beside) << c.width;
    }
}

// A title or name without a place to break stays in the main column: "Up next", Share and the
// queue button keep their places inside the window.
TEST_F(WatchPage, UnbrokenTextsKeepTheColumnsInTheWindow) {
    struct Case {
        const char* name;
        std::function<void(Catalogue&)> change;
    };
    const Case cases[] = {
        {"hashtag title", [](Catalogue& c) { c.videos[0].title = "#" + std::string(99, 'W'); }},
        {"link title", [](Catalogue& c) { c.videos[0].title = "https://example.com/" + std::string(90, 'w'); }},
        {"30 KB title", [](Catalogue& c) { c.videos[0].title = std::string(30 * 1024, 'M'); }},
        {"creator name", [](Catalogue& c) { c.videos[0].channel_name = std::string(120, 'N'); }},
        {"published text", [](Catalogue& c) { c.videos[0].published = std::string(120, 'P'); }},
        {"related title", [](Catalogue& c) { c.videos[1].title = std::string(100, 'R'); }},
        {"comment", [](Catalogue& c) { c.videos[0].comments[0].text = std::string(300, 'K'); }},
    };
    // 86 is the width the comment gives the navigation rail. The page is laid out at 1194 wide.
    const float width = 1280 - 86;  // the window less the navigation rail
    for (const Case& c : cases) {
        catalogue = small_catalogue();
        c.change(catalogue);
        build(width, 800);
        const ui::Widget* up_next = find_text("Up next");
        ASSERT_TRUE(up_next) << c.name;
        for (std::string_view id : {"share_btn", "like_btn", "subscribe_btn"}) {
            const ui::Widget* control = find(id);
            ASSERT_TRUE(control) << c.name << " " << id;
            // Each main-column control must end at or before Up next begins. An unbroken text that
            // widened the main column would push these under it.
            EXPECT_LE(control->bounds().x1, up_next->bounds().x0) << c.name << ": " << id << " pushed under Up next";
        }
        EXPECT_LE(up_next->bounds().x1, width) << c.name;
        EXPECT_LE(find(fmt::format("queue_btn_{}", k_id))->bounds().x1, width) << c.name;
        // The predicate never matches, so this walks the whole page and checks every Text. The 0.5
        // tolerance absorbs rounding in layout.
        find_where([&](const ui::Widget& w) {
            if (dynamic_cast<const ui::text::Text*>(&w)) {
                EXPECT_LE(w.bounds().x1, width + 0.5) << c.name << ": a text leaves the window";
            }
            return false;
        });
    }
}

TEST(PlayerSize, FitsThePictureIntoTheWindow) {
    struct Case {
        float width, height;
        std::pair<float, float> size;
    };
    // At 800 × 2000 the width bounds the picture: 800 wide gives 800·9/16 = 450 high. At 1280 ×
    // 720 the height bounds it: 0.65·720 = 468 high and 468·16/9 = 832 wide. A zero width gives 1
    // × 1, and a NaN height is treated like a tall window.
    const Case cases[] = {
        {800, 2000, {800, 450}},
        {1280, 720, {0.65f * 720 * 16 / 9, 0.65f * 720 * 16 / 9 * 9 / 16}},
        {0, 800, {1, 1}},
        {800, std::nanf(""), {800, 450}},
    };
    for (const auto& c : cases) {
        auto [w, h] = player_size(c.width, c.height);
        EXPECT_FLOAT_EQ(w, c.size.first) << c.width << " × " << c.height;
        EXPECT_FLOAT_EQ(h, c.size.second) << c.width << " × " << c.height;
    }
}

// ---- the rest of the page ----

TEST_F(WatchPage, OnlyTheFourNewestNoticesShow) {
    // Six notices pushed in order, so notice 6 is the newest. The list keeps the four newest,
    // newest first.
    for (int i = 1; i <= 6; ++i) catalogue.push_notice("notice " + std::to_string(i));
    build();
    ui::Widget* list = find("notices");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->children().size(), 4u);
    for (const char* shown : {"notice 6", "notice 5", "notice 4", "notice 3"})
        EXPECT_NE(find_text(shown), nullptr) << shown;
    EXPECT_EQ(find_text("notice 2"), nullptr);

    // With no notices, the list is left out of the page entirely instead of being shown empty.
    catalogue.notices.clear();
    build();
    EXPECT_EQ(find("notices"), nullptr);
}

TEST_F(WatchPage, DislikeCountAndComments) {
    struct Case {
        bool return_dislike;
        std::optional<uint64_t> dislikes;
        bool show_comments;
        std::optional<std::string> pill;
    };
    // The pill shows only when return_dislike is on. With it on, a missing count shows "—" and
    // 1'500 shows "1.5K". The comment count heading stays in every case, even while the comments
    // themselves are hidden.
    const Case cases[] = {
        {false, 1'500, true, std::nullopt},
        {true, std::nullopt, true, "—"},
        {true, 1'500, false, "1.5K"},
    };
    for (const auto& c : cases) {
        catalogue.settings.return_dislike = c.return_dislike;
        catalogue.settings.show_comments = c.show_comments;
        // Cleared each case so one case's count does not remain for the next.
        catalogue.dislikes.clear();
        if (c.dislikes) catalogue.dislikes[std::string(k_id)] = *c.dislikes;
        build();

        ui::Widget* pill = find("dislike_pill");
        ASSERT_EQ(pill != nullptr, c.pill.has_value());
        if (pill) {
            // The count is checked as the pill's last child.
            auto* count = dynamic_cast<const ui::text::Text*>(pill->children().back().get());
            ASSERT_NE(count, nullptr);
            EXPECT_EQ(count->content(), *c.pill);
        }
        EXPECT_NE(find_text("2 Comments"), nullptr);
        EXPECT_EQ(find_text("Comments hidden (enable in settings).") != nullptr, !c.show_comments);
        EXPECT_EQ(find_text("Great!") != nullptr, c.show_comments);
        EXPECT_EQ(find_text("4 replies") != nullptr, c.show_comments);
    }
}

// A count the site did not give is left out, never shown as 0; comments that are not there say
// why when the site or the failure says so.
TEST_F(WatchPage, ACountTheAnswerLacksIsNotShownAsZero) {
    struct Case {
        std::string name;
        uint64_t likes;
        std::vector<Comment> comments;
        std::optional<PageTrouble> comments_trouble;
        std::string like_label;
        std::string heading;
        std::optional<std::string> why;
    };
    // The zero in this comment is its like count, which must not appear as "0" below.
    const Comment unliked{"Ada", "A", "No likes given", 0, "1 day ago", false, false, 0};
    const std::vector<Case> cases = {
        {"likes hidden, comments not known", 0, {}, std::nullopt, "Like", "Comments", std::nullopt},
        {"likes counted", 1'234, {}, std::nullopt, "1.2K", "Comments", std::nullopt},
        {"comments turned off",
         0,
         {},
         PageTrouble{true, "Comments are turned off.", true},
         "Like",
         "Comments",
         "Comments are turned off."},
        {"comments failed",
         0,
         {},
         PageTrouble{true, "comments page vid_a: HTTP status 404", false},
         "Like",
         "Comments",
         "Comments could not be loaded (comments page vid_a: HTTP status 404)."},
        {"a comment without a like count", 5, {unliked}, std::nullopt, "5", "1 Comments", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        catalogue = small_catalogue();
        Video& video = catalogue.videos.front();
        video.likes = c.likes;
        video.comments = c.comments;
        // The third field of PageTrouble is expected to tell site-given text (shown as-is) from a
        // failure (wrapped in "could not be loaded (…)").
        if (c.comments_trouble) catalogue.comments_trouble[std::string(k_id)] = *c.comments_trouble;
        build();
        const ui::Widget* like = find("like_btn");
        ASSERT_NE(like, nullptr);
        std::vector<std::string> like_texts;
        for (const auto& child : like->children())
            if (auto* t = dynamic_cast<const ui::text::Text*>(child.get())) like_texts.push_back(t->content());
        EXPECT_EQ(like_texts, std::vector<std::string>{c.like_label});
        EXPECT_NE(find_text(c.heading), nullptr);
        EXPECT_EQ(find_text("0 Comments"), nullptr);
        EXPECT_EQ(find_text("0"), nullptr);
        if (c.why) {
            EXPECT_NE(find_text(*c.why), nullptr);
        }
        EXPECT_EQ(find("comments_trouble") != nullptr, c.why.has_value());
    }
}

// A watch page whose answer failed keeps what was known, says that the page could not be read and
// why, and suggests none of the other videos the program happens to know.
TEST_F(WatchPage, AFailedPageSaysSoKeepsWhatWasKnownAndSuggestsNothing) {
    struct Case {
        std::string name;
        PageTrouble trouble;
        std::string said;
    };
    const Case cases[] = {
        {"the request failed", PageTrouble{true, "video: HTTP status 500", false},
         "The video's page could not be loaded (video: HTTP status 500)."},
        {"the site said why", PageTrouble{true, "This video is private.", true},
         "The video's page could not be read: This video is private."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        catalogue = small_catalogue();
        // Comments are cleared so the only texts left are the ones the failed page must keep.
        catalogue.videos.front().comments.clear();
        catalogue.video_trouble[std::string(k_id)] = c.trouble;
        build();
        EXPECT_NE(find_text(c.said), nullptr);
        EXPECT_NE(find_text("Lathe basics"), nullptr);
        EXPECT_NE(find_text("Shop Notes"), nullptr);
        EXPECT_NE(find_text("Up next"), nullptr);
        EXPECT_EQ(find_text("vid_b"), nullptr) << "another known video offered as Up next";
        EXPECT_EQ(find_text("vid_c"), nullptr);

        // A video known only by its failed page.
        catalogue.videos.erase(catalogue.videos.begin());
        build();
        EXPECT_NE(find_text("Video unavailable"), nullptr);
        EXPECT_NE(find_text(c.said), nullptr);
    }
    // Related videos that did arrive are still the page's own.
    catalogue = small_catalogue();
    catalogue.video_trouble[std::string(k_id)] = PageTrouble{true, "comments: timed out", false};
    // Related ids recorded for vid_a are shown even though its page failed, unlike videos the
    // catalogue merely holds.
    catalogue.related_for = std::string(k_id);
    catalogue.related_ids = {"vid_c"};
    build();
    EXPECT_NE(find_text("vid_c"), nullptr);
}

// A video can bring a page of comments from the site: the page opens with those near the view
// built and laid out, not all of them.
TEST_F(WatchPage, OnlyTheCommentsNearTheViewAreBuilt) {
    std::vector<Comment>& comments = catalogue.videos.front().comments;
    comments.clear();
    // Sixty comments, each with its index in the text, so the first and last can be told apart.
    for (int i = 0; i < 60; ++i)
        comments.push_back({fmt::format("Viewer {}", i), "V", fmt::format("Comment number {}", i), 1, "1 day ago"});
    build();

    auto* list = dynamic_cast<const ui::windowed_list::WindowedList*>(find("comments"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->item_count(), 60u);
    // The list builds a half-open range [first, end) of items near the view. At 800 high, it is
    // expected to start at 0 and end under 30, so comment 59 is never built.
    const auto [first, end] = list->built_items();
    EXPECT_EQ(first, 0u);
    EXPECT_GT(end, 0u) << "the first comments are near the view";
    EXPECT_LT(end, 30u);
    EXPECT_NE(find_text("Comment number 0"), nullptr);
    EXPECT_EQ(find_text("Comment number 59"), nullptr);
    // The heading counts all 60 comments, not just the built ones.
    EXPECT_NE(find_text("60 Comments"), nullptr);
}

TEST_F(WatchPage, PinnedHeartedCommentHeadRow) {
    build();
    const ui::Widget* author = find_text("Ada");
    // The head row is found as the widget whose direct child is Ada's author text.
    const ui::Widget* head = find_where([&](const ui::Widget& w) {
        for (const auto& child : w.children())
            if (child.get() == author) return true;
        return false;
    });
    ASSERT_NE(head, nullptr);
    const auto row = head->children();
    // Four children are expected: the Pinned badge first and the heart last.
    ASSERT_EQ(row.size(), 4u);
    EXPECT_NE(dynamic_cast<const widgets::Flex*>(row.front().get()), nullptr) << "the Pinned badge comes first";
    auto* heart = dynamic_cast<const ui::icon::IconWidget*>(row.back().get());
    ASSERT_NE(heart, nullptr);
    EXPECT_EQ(heart->glyph, mavo_ui::icon::Glyph::Like);
    EXPECT_EQ(heart->color, theme.danger);
    // Ada's comment has 0 replies, so no reply count is shown.
    EXPECT_EQ(find_text("0 replies"), nullptr);
}

TEST_F(WatchPage, ACommentsRepliesAreCountedInTheRightNumber) {
    const struct {
        uint32_t replies;
        std::optional<std::string> shown;
    } cases[] = {{0, std::nullopt}, {1, "1 reply"}, {2, "2 replies"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replies);
        catalogue = small_catalogue();
        catalogue.videos.front().comments = {{"Ada", "A", "One thread", 0, "1 day ago", false, false, c.replies}};
        build();
        // Searches by ending, so a wrongly pluralised text such as "1 replies" is still found and
        // fails the comparison.
        const ui::Widget* shown = find_where([](const ui::Widget& w) {
            auto* t = dynamic_cast<const ui::text::Text*>(&w);
            return t && (t->content().ends_with(" reply") || t->content().ends_with(" replies"));
        });
        ASSERT_EQ(shown != nullptr, c.shown.has_value());
        if (shown) {
            EXPECT_EQ(dynamic_cast<const ui::text::Text*>(shown)->content(), *c.shown);
        }
    }
}

TEST_F(WatchPage, ControlsCarryTheirIntents) {
    build();
    struct Case {
        std::string_view id;
        Intent intent;
    };
    const Case cases[] = {
        {"like_btn", Intent::ToggleLike{std::string(k_id), false}},
        {"share_btn", Intent::Share{std::string(k_id)}},
        {"subscribe_btn", Intent::ToggleSubscription{"ch_1", false}},
        {"watch_settings", Intent::Navigate{Route::settings()}},
    };
    for (const auto& c : cases) {
        ui::Widget* control = find(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        click(*control);
        // Take empties the queue, so each case sees only the intent of its own click.
        EXPECT_EQ(intents.take(), std::vector<Intent>{c.intent}) << c.id;
    }
    EXPECT_NE(find_text("48K subscribers"), nullptr);
    EXPECT_NE(find_text("Subscribe"), nullptr);
}

}  // namespace
}  // namespace reko::screens
