// Input through the root widget: the window-level keys, the back gesture, and the intents the
// controls push, with their effect on the model and on the shared library document.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library/reader.h"
#include "model/text_format.h"
#include "platform/ui/widget/local_state.h"
#include "tests/support/app/app_fixture.h"

namespace reko {
namespace {

using test_app::FakeFetch;
using test_app::key;
using test_app::make_app;
using test_app::run_intents;
using test_app::send;
using test_app::text_key;
namespace ui = mavo_ui::widget;

// The library as the next sync reads it back from the document.
Catalogue read_back(const mavo::doc::Document& doc) {
    // Starts from the test catalogue with its subscriptions emptied, so any subscription seen
    // after read_shared_library came from the document.
    Catalogue read = test_app::small_catalogue();
    read.subscriptions.clear();
    read_shared_library(doc, read);
    return read;
}

// Writes to the search field's local-state cell, as typing would. app.state().search_text changes
// only when an intent or key reads the cell.
void type_search(RekoApp& app, const std::string& text) { ui::local_state::publish(*app.search_cell(), text); }

TEST(WindowKeys, EnterSearchesForWhatTheFieldHolds) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch);
    type_search(app, "lofi");
    send(app, doc, key(ui::NamedKey::Enter));
    EXPECT_EQ(app.state().route, Route::search("lofi"));
    EXPECT_EQ(app.state().search_text, "lofi");
    EXPECT_FALSE(app.state().search_loading);
    // Exactly one request goes out: a search for the field's text.
    EXPECT_EQ(fetch.take_requests(), std::vector<FetchRequest>{FetchRequest::search("lofi")});
    EXPECT_TRUE(app.is_dirty());
}

TEST(WindowKeys, EnterWithAnEmptyFieldShowsAnEmptySearchAndAsksNothing) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch);
    send(app, doc, key(ui::NamedKey::Enter));
    EXPECT_EQ(app.state().route, Route::search(""));
    // The route still changes to an empty search, but no fetch is started.
    EXPECT_FALSE(fetch.spawned());
}

TEST(WindowKeys, ARepeatedEnterDoesNotSearchAgain) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch);
    type_search(app, "lofi");
    // The trailing true marks the press as a key repeat, which leaves the route at home.
    send(app, doc, ui::KeyEvent{ui::NamedKey::Enter, ui::KeyState::Pressed, true});
    EXPECT_EQ(app.state().route, Route::home());
}

TEST(WindowKeys, ControlKTogglesThePaletteAndIsConsumed) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch);
    bool consumed = false;
    // The arguments after the event are modifiers, scale factor and an out-flag telling whether
    // the app consumed the key.
    send(app, doc, text_key("k"), ui::Modifiers{.ctrl = true}, 1.0, &consumed);
    EXPECT_TRUE(app.state().palette_open);
    EXPECT_TRUE(consumed);
    // An upper-case K with Ctrl closes the palette again; a plain k in the next line changes
    // nothing.
    send(app, doc, text_key("K"), ui::Modifiers{.ctrl = true});
    EXPECT_FALSE(app.state().palette_open);
    send(app, doc, text_key("k"));
    EXPECT_FALSE(app.state().palette_open);
}

TEST(WindowKeys, AltLeftGoesBackOnlyWithHistoryAndAClosedPalette) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch);
    // Starts true so the check shows the send cleared it; with no history, Alt+Left is not
    // consumed.
    bool consumed = true;
    send(app, doc, key(ui::NamedKey::ArrowLeft), ui::Modifiers{.alt = true}, 1.0, &consumed);
    EXPECT_FALSE(consumed);

    app.navigate(Route::trending());
    app.state_mut().palette_open = true;
    // The palette being open blocks the back key, so the route stays on trending.
    send(app, doc, key(ui::NamedKey::BrowserBack));
    EXPECT_EQ(app.state().route, Route::trending());

    app.state_mut().palette_open = false;
    send(app, doc, key(ui::NamedKey::ArrowLeft), ui::Modifiers{.alt = true}, 1.0, &consumed);
    EXPECT_TRUE(consumed);
    EXPECT_EQ(app.state().route, Route::home());
}

// One Escape press: the window width and starting state, then the expected route, palette, sidebar
// mode and consumed flag.
struct EscapeCase {
    std::string name;
    double width;
    bool palette_open;
    bool history;
    Route route_after;
    bool palette_after;
    SidebarMode sidebar_after;
    bool consumed;
};

TEST(WindowKeys, EscapeClosesThePaletteThenTheCompactSidebarThenGoesBack) {
    // The cases run in order of what Escape closes first. An open palette closes and nothing else
    // changes. A narrow window with the sidebar shown hides it and keeps the route, without
    // consuming the key. A wide window goes back when it has history, and does nothing without
    // history.
    const std::vector<EscapeCase> cases = {
        {"palette", 1280, true, true, Route::trending(), false, SidebarMode::Automatic, true},
        {"compact sidebar", 600, false, true, Route::trending(), false, SidebarMode::Hidden, false},
        {"wide with history", 1280, false, true, Route::home(), false, SidebarMode::Automatic, true},
        {"wide without history", 1280, false, false, Route::home(), false, SidebarMode::Automatic, false},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fetch;
        mavo::doc::Document doc;
        RekoApp app = make_app(fetch, test_app::small_catalogue(), c.width, 800);
        if (c.history) app.navigate(Route::trending());
        app.state_mut().palette_open = c.palette_open;
        // Below 760 px the sidebar is shown explicitly, so Escape has a compact sidebar to close.
        if (c.width < 760) app.set_sidebar_mode(SidebarMode::Shown);
        bool consumed = false;
        send(app, doc, key(ui::NamedKey::Escape), {}, 1.0, &consumed);
        EXPECT_EQ(app.state().route, c.route_after);
        EXPECT_EQ(app.state().palette_open, c.palette_after);
        EXPECT_EQ(app.sidebar_mode(), c.sidebar_after);
        EXPECT_EQ(consumed, c.consumed);
    }
}

// Press position and travel in logical pixels, and whether the swipe should go back.
struct SwipeCase {
    double press_x;
    double dx;
    double dy;
    bool goes_back;
};

TEST(EdgeSwipe, APressAtTheEdgeThatTravelsRightGoesBackOnce) {
    // A press 24 px from the edge counts and one at 24.5 does not. 80 px of rightward travel is
    // enough and 79.5 is not. 79 px of vertical travel against 80 across still goes back, 80
    // against 80 does not.
    const std::vector<SwipeCase> cases = {
        {24.0, 80, 79, true},   {24.5, 80, 0, false},  {10.0, 80, 80, false},
        {10.0, 79.5, 0, false}, {0.0, 200, -20, true},
    };
    // Positions are multiplied by 2 before sending, and the same scale is passed to send, so the
    // app must divide by it to see the logical distances.
    constexpr double scale = 2.0;  // positions arrive in device pixels
    for (const SwipeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "press at " << c.press_x << " moving " << c.dx << "," << c.dy);
        FakeFetch fetch;
        mavo::doc::Document doc;
        RekoApp app = make_app(fetch);
        // Two steps of history, so a back lands on trending and a second back would reach home.
        app.navigate(Route::trending());
        app.navigate(Route::queue());
        const auto at = [&](double x, double y) { return ui::PointerMoved{{x * scale, y * scale}}; };
        send(app, doc, at(c.press_x, 300), {}, scale);
        send(app, doc, ui::PointerButton{0, ui::ButtonState::Pressed}, {}, scale);
        // Goes there in two moves, halfway and then the full distance, as a real drag would.
        send(app, doc, at(c.press_x + c.dx / 2, 300 + c.dy / 2), {}, scale);
        send(app, doc, at(c.press_x + c.dx, 300 + c.dy), {}, scale);
        EXPECT_EQ(app.state().route, c.goes_back ? Route::trending() : Route::queue());
        if (!c.goes_back) continue;

        // Travelling on, and a new swipe after the release that starts away from the edge, add nothing.
        send(app, doc, at(c.press_x + c.dx + 100, 300 + c.dy), {}, scale);
        // After the release, a new press at x 100 is far from the edge, so dragging it 200 px
        // right must not go back a second time.
        send(app, doc, ui::PointerButton{0, ui::ButtonState::Released}, {}, scale);
        send(app, doc, at(100, 300), {}, scale);
        send(app, doc, ui::PointerButton{0, ui::ButtonState::Pressed}, {}, scale);
        send(app, doc, at(300, 300), {}, scale);
        EXPECT_EQ(app.state().route, Route::trending());
    }
}

// One intent scenario: setup changes the fresh app first, then intents run, then check gets the
// app, the library read back from the document, and the fetch requests made.
struct IntentCase {
    std::string name;
    std::function<void(RekoApp&)> setup;
    std::vector<Intent> intents;
    std::function<void(const RekoApp&, const Catalogue& document, const std::vector<FetchRequest>&)> check;
};

// The default settings have autoplay on and quality 1080p, since toggling turns autoplay off and
// the rejected "4k" leaves 1080p. Each check reads both app state and the document, so the shared
// library must follow every settings change.
TEST(Intents, EachIntentChangesTheModelAndTheSharedDocumentAsDescribed) {
    const auto none = [](RekoApp&) {};
    const std::vector<IntentCase> cases = {
        {"toggle setting",
         none,
         {Intent::ToggleSetting{Setting::Autoplay}},
         [](const RekoApp& app, const Catalogue& doc, const auto&) {
             EXPECT_FALSE(app.state().settings.autoplay);
             EXPECT_FALSE(doc.settings.autoplay);
         }},
        {"valid quality",
         none,
         {Intent::SetQuality{"720p"}},
         [](const RekoApp& app, const Catalogue& doc, const auto&) {
             EXPECT_EQ(app.state().settings.preferred_quality, "720p");
             EXPECT_EQ(doc.settings.preferred_quality, "720p");
         }},
        {"unknown quality",
         none,
         {Intent::SetQuality{"4k"}},
         [](const RekoApp& app, const Catalogue& doc, const auto&) {
             EXPECT_EQ(app.state().settings.preferred_quality, "1080p");
             EXPECT_EQ(doc.settings.preferred_quality, "1080p");
         }},
        {"like",
         none,
         {Intent::ToggleLike{"vid_2"}},
         [](const RekoApp& app, const Catalogue& doc, const auto&) {
             EXPECT_TRUE(app.state().is_liked("vid_2"));
             EXPECT_TRUE(doc.is_liked("vid_2"));
         }},
        {"like twice",
         none,
         {Intent::ToggleLike{"vid_2"}, Intent::ToggleLike{"vid_2"}},
         [](const RekoApp& app, const Catalogue& doc, const auto&) {
             EXPECT_FALSE(app.state().is_liked("vid_2"));
             EXPECT_FALSE(doc.is_liked("vid_2"));
         }},
        {"subscribe",
         none,
         {Intent::ToggleSubscription{"ch_b"}},
         [](const RekoApp& app, const Catalogue& doc, const auto&) {
             EXPECT_TRUE(app.state().is_subscribed("ch_b"));
             EXPECT_TRUE(doc.is_subscribed("ch_b"));
         }},
        {"disabled category cycles to skip",
         [](RekoApp& app) { app.state_mut().settings.sponsor_categories["sponsor"] = SponsorMode::Disabled; },
         {Intent::CycleSponsorCategory{SponsorCategory::Sponsor}},
         [](const RekoApp& app, const Catalogue& doc, const auto&) {
             // Disabled moves to Skip. Together with the two later cases, the sponsor category's
             // stored mode moves to Show and then to Disabled, even with sponsorblock off.
             EXPECT_EQ(app.state().settings.sponsor_categories.at("sponsor"), SponsorMode::Skip);
             EXPECT_EQ(doc.settings.sponsor_categories.at("sponsor"), SponsorMode::Skip);
         }},
        {"category without an entry becomes show",
         [](RekoApp& app) { app.state_mut().settings.sponsor_categories.erase("intro"); },
         {Intent::CycleSponsorCategory{SponsorCategory::Intro}},
         [](const RekoApp& app, const Catalogue& doc, const auto&) {
             EXPECT_EQ(app.state().settings.sponsor_categories.at("intro"), SponsorMode::Show);
             EXPECT_EQ(doc.settings.sponsor_categories.at("intro"), SponsorMode::Show);
         }},
        {"category with sponsorblock off cycles from its stored mode",
         [](RekoApp& app) { app.state_mut().settings.sponsorblock = false; },
         {Intent::CycleSponsorCategory{SponsorCategory::Sponsor}},
         [](const RekoApp& app, const Catalogue& doc, const auto&) {
             EXPECT_EQ(app.state().settings.sponsor_categories.at("sponsor"), SponsorMode::Show);
             EXPECT_EQ(doc.settings.sponsor_categories.at("sponsor"), SponsorMode::Show);
         }},
        {"off can be chosen while sponsorblock is off",
         [](RekoApp& app) { app.state_mut().settings.sponsorblock = false; },
         {Intent::CycleSponsorCategory{SponsorCategory::Sponsor},
          Intent::CycleSponsorCategory{SponsorCategory::Sponsor}},
         [](const RekoApp& app, const Catalogue& doc, const auto&) {
             EXPECT_EQ(app.state().settings.sponsor_categories.at("sponsor"), SponsorMode::Disabled);
             EXPECT_EQ(doc.settings.sponsor_categories.at("sponsor"), SponsorMode::Disabled);
         }},
        {"result type narrows then widens",
         none,
         {Intent::ToggleResultType{1}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             // From the default filter, toggling type 1 leaves only that type on; toggling it off
             // again brings back the default, which shows all.
             EXPECT_EQ(app.state().result_filter, (ResultFilter{false, true, false, false}));
         }},
        {"last result type off shows all",
         none,
         {Intent::ToggleResultType{1}, Intent::ToggleResultType{1}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             EXPECT_EQ(app.state().result_filter, ResultFilter{});
         }},
        {"clear history",
         [](RekoApp& app) {
             app.state_mut().history = {"vid_1", "vid_2"};
         },
         {Intent::ClearHistory{}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             EXPECT_TRUE(app.state().history.empty());
             // Notices are read from the front; the device cases below show the newest notice is
             // first.
             EXPECT_EQ(app.state().notices.front(), "Watch history cleared for this profile");
         }},
        {"open channel offline asks nothing",
         none,
         {Intent::OpenChannel{"ch_b"}},
         [](const RekoApp& app, const Catalogue&, const auto& requests) {
             EXPECT_EQ(app.state().route, Route::channel("ch_b"));
             EXPECT_TRUE(requests.empty());
         }},
        {"open playlist",
         none,
         {Intent::OpenPlaylist{"pl_1"}},
         [](const RekoApp& app, const Catalogue&, const auto& requests) {
             EXPECT_EQ(app.state().route, Route::playlist("pl_1"));
             EXPECT_TRUE(requests.empty());
         }},
        {"open video offline asks only for community data",
         none,
         {Intent::OpenVideo{"vid_3"}},
         [](const RekoApp& app, const Catalogue&, const auto& requests) {
             EXPECT_EQ(app.state().route, Route::watch("vid_3"));
             EXPECT_EQ(app.state().history.front(), "vid_3");
             ASSERT_EQ(requests.size(), 1u);
             // The only request made offline is community data for the opened video, which also
             // goes to the front of the history.
             EXPECT_EQ(requests[0].kind, FetchKind::CommunityData);
             EXPECT_EQ(requests[0].text, "vid_3");
         }},
        {"navigate to a search fills the field",
         none,
         {Intent::Navigate{Route::search("synth")}},
         [](const RekoApp& app, const Catalogue&, const auto& requests) {
             EXPECT_EQ(app.state().search_text, "synth");
             // Navigating to a search writes the query into both search_text and the field's
             // local-state cell.
             EXPECT_EQ(ui::local_state::get(*app.search_cell()), "synth");
             EXPECT_TRUE(requests.empty());
         }},
        {"go back",
         [](RekoApp& app) { app.navigate(Route::queue()); },
         {Intent::GoBack{}},
         [](const RekoApp& app, const Catalogue&, const auto&) { EXPECT_EQ(app.state().route, Route::home()); }},
        {"seek on the watch page",
         [](RekoApp& app) { app.navigate(Route::watch("vid_2")); },
         {Intent::Seek{0.5}},
         [](const RekoApp& app, const Catalogue&, const auto&) { EXPECT_DOUBLE_EQ(app.state().position, 150.0); }},
        {"seek past the end is clamped",
         [](RekoApp& app) {
             app.state_mut().settings.autoplay = false;
             app.navigate(Route::watch("vid_2"));
         },
         {Intent::Seek{3.0}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             EXPECT_EQ(app.state().route, Route::watch("vid_2"));
             EXPECT_DOUBLE_EQ(app.state().position, 300.0);
         }},
        {"seek to the end autoplays up next",
         [](RekoApp& app) { app.navigate(Route::watch("vid_2")); },
         {Intent::Seek{1.0}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             // Reaching the end with autoplay on opens up next (vid_1), starts it at 0 and records
             // it in the history.
             EXPECT_EQ(app.state().route, Route::watch("vid_1"));
             EXPECT_EQ(app.state().position, 0.0);
             EXPECT_EQ(app.state().history.front(), "vid_1");
         }},
        {"up next starting with the same video stays",
         [](RekoApp& app) {
             // When up next for this video starts with the same id, reaching the end stays on
             // vid_2.
             app.state_mut().related_for = "vid_2";
             app.state_mut().related_ids = {"vid_2", "vid_3"};
             app.navigate(Route::watch("vid_2"));
         },
         {Intent::Seek{1.0}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             EXPECT_EQ(app.state().route, Route::watch("vid_2"));
         }},
        {"seek into a skipped segment lands after it",
         [](RekoApp& app) { app.navigate(Route::watch("vid_1")); },
         {Intent::Seek{0.125}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             // The seek lands inside the sponsor segment from 12.5 s to 30 s, so the position
             // moves to the segment's end and a notice names the skipped range.
             EXPECT_DOUBLE_EQ(app.state().position, 30.0);
             EXPECT_EQ(app.state().notices.front(),
                       fmt::format("Skipped Sponsor ({}–{})", format_duration(12.5), format_duration(30)));
         }},
        {"seek elsewhere does nothing",
         none,
         {Intent::Seek{0.5}},
         [](const RekoApp& app, const Catalogue&, const auto&) { EXPECT_EQ(app.state().position, 0.0); }},
        {"skip segment",
         [](RekoApp& app) { app.navigate(Route::watch("vid_2")); },
         {Intent::SkipSegment{45}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             EXPECT_DOUBLE_EQ(app.state().position, 45.0);
             EXPECT_EQ(app.state().notices.front(), fmt::format("Skipped to {}", format_duration(45)));
         }},
        {"sidebar toggles from automatic",
         none,
         {Intent::ToggleSidebar{}},
         [](const RekoApp& app, const Catalogue&, const auto&) { EXPECT_EQ(app.sidebar_mode(), SidebarMode::Hidden); }},
        {"watch deep link from the palette",
         [](RekoApp& app) { app.state_mut().palette_open = true; },
         {Intent::OpenSearchResult{"reko://watch/vid_2"}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             EXPECT_EQ(app.state().route, Route::watch("vid_2"));
             EXPECT_FALSE(app.state().palette_open);
         }},
        {"creator deep link from the palette",
         none,
         {Intent::OpenSearchResult{"reko://channel/ch_b"}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             EXPECT_EQ(app.state().route, Route::channel("ch_b"));
         }},
        {"pair without a worker",
         none,
         {Intent::PairDevice{}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             EXPECT_EQ(app.state().notices.front(),
                       "Paste a pairing invite first, or unlock the desktop secret broker");
             // The Settings page shows the handle's own notice beside the pairing field.
             EXPECT_EQ(app.device_sync().status().notice, "Paste a Grayjay pairing invite first.");
         }},
        {"device intents without a worker",
         none,
         {Intent::SyncDevices{}, Intent::ApproveDevice{"p"}, Intent::RevokeDevice{"p"}},
         [](const RekoApp& app, const Catalogue&, const auto&) {
             // The three intents run in the order sync, approve, revoke, and their notices come
             // out reversed: newest first.
             EXPECT_EQ(app.state().notices,
                       (std::vector<std::string>{"Device revocation is unavailable", "Device approval is unavailable",
                                                 "Device sync is unavailable"}));
         }},
    };
    for (const IntentCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fetch;
        mavo::doc::Document doc;
        // Each case gets a fresh fake, document and app, so no case sees another's requests or
        // changes.
        RekoApp app = make_app(fetch);
        c.setup(app);
        run_intents(app, doc, c.intents);
        // Every case is expected to leave the app dirty, including the ones that only leave a
        // notice.
        EXPECT_TRUE(app.is_dirty());
        c.check(app, read_back(doc), fetch.take_requests());
    }
}

// A skip notice tells of a skip in the video on screen: the next video opens without the last
// one's, and the same skip again adds no second row under the pointer.
TEST(SkipNotices, BelongToTheVideoThatSkippedOnceEach) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    Catalogue state = test_app::small_catalogue();
    // Gives vid_2 the same sponsor segments as vid_1, so both videos produce the same skip text;
    // only the video on screen tells them apart.
    state.find_video("vid_2")->sponsor = state.find_video("vid_1")->sponsor;
    RekoApp app = make_app(fetch, state);
    const std::string skipped = fmt::format("Skipped Sponsor ({}–{})", format_duration(12.5), format_duration(30));
    // Counts notices equal to the given text.
    const auto rows = [&](const std::string& notice) { return std::ranges::count(app.state().notices, notice); };

    app.navigate(Route::watch("vid_1"));
    run_intents(app, doc, {Intent::Seek{0.125}});
    ASSERT_EQ(rows(skipped), 1);
    // An unrelated notice, to check that opening the next video removes only skip notices.
    app.state_mut().push_notice("Link copied");

    run_intents(app, doc, {Intent::OpenVideo{"vid_2"}});
    EXPECT_EQ(rows(skipped), 0) << "the next video opens without the last one's skip";
    EXPECT_EQ(rows("Link copied"), 1) << "other notices stay";
    // On vid_2, 0.05 also falls inside the copied segment, so the position lands at its end, 30 s.
    run_intents(app, doc, {Intent::Seek{0.05}});
    EXPECT_DOUBLE_EQ(app.state().position, 30.0);
    EXPECT_EQ(rows(skipped), 1) << "its own skip shows once";
    // Re-enters the same segment and skips to 45 s twice; each kind of skip notice still appears
    // only once.
    run_intents(app, doc, {Intent::Seek{0.0}, Intent::Seek{0.05}, Intent::SkipSegment{45}, Intent::SkipSegment{45}});
    EXPECT_DOUBLE_EQ(app.state().position, 45.0);
    EXPECT_EQ(rows(skipped), 1) << "the same segment skipped again adds no row";
    EXPECT_EQ(rows(fmt::format("Skipped to {}", format_duration(45))), 1);

    run_intents(app, doc, {Intent::GoBack{}});
    ASSERT_EQ(app.state().route, Route::watch("vid_1"));
    // Returning to vid_1 clears the skip notices made on vid_2.
    EXPECT_EQ(rows(skipped) + rows(fmt::format("Skipped to {}", format_duration(45))), 0)
        << "going back leaves the skips behind too";
}

// A device intent runs only what the device-sync resource offers: approve for a device waiting
// for it, revoke for one not revoked, pair with an invite typed in; the rest leave a notice.
TEST(Intents, DeviceIntentsSendOnlyWhatTheDeviceResourceOffers) {
    FakeFetch fetch;
    test_app::FakeDevices devices;
    mavo::doc::Document doc;
    // The app takes the fake's handle; devices.send feeds status updates in and take_commands
    // reads what the app sent out.
    RekoApp app = make_app(fetch).with_device_sync(std::move(*devices.handle));
    const SyncStatus status = DeviceSyncHandle::demo().status();
    // The demo status lists peers; the sync below consumes it.
    ASSERT_TRUE(devices.send.try_send(sync_update::Status{status}));
    app.sync(doc, ui::SyncCtx{ui::Clock::now()});
    (void)devices.take_commands();  // the first sync's snapshot
    const std::string phone = status.peers[0].id;
    const std::string tablet = status.peers[1].id;  // waiting for approval
    {
        auto invite = app.device_sync().pending_invite();
        std::lock_guard lock(invite->mutex);
        // The invite has spaces on both sides; the Pair command below carries the trimmed text.
        invite->text = "  grayjay://pair/abc  ";
    }

    // Only three commands go out: approve for the tablet, one revoke for the phone and one pair.
    // The repeated revoke, the approve for the already approved phone, the unknown peer and the
    // second pair send nothing.
    run_intents(
        app, doc,
        {Intent::ApproveDevice{tablet}, Intent::RevokeDevice{phone}, Intent::RevokeDevice{phone},
         Intent::ApproveDevice{phone}, Intent::RevokeDevice{"unknown"}, Intent::PairDevice{}, Intent::PairDevice{}});
    EXPECT_EQ(app.state().notices,
              (std::vector<std::string>{"Paste a pairing invite first, or unlock the desktop secret broker",
                                        "Device revocation is unavailable", "Device approval is unavailable"}));
    // The first pair used up the invite, which is why the second pair leaves the "paste an invite"
    // notice.
    EXPECT_TRUE(app.device_sync().pending_invite()->text.empty());

    const auto commands = devices.take_commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(std::get<sync_command::Approve>(commands[0]).peer_id, tablet);
    EXPECT_EQ(std::get<sync_command::Revoke>(commands[1]).peer_id, phone);
    EXPECT_EQ(std::get<sync_command::Pair>(commands[2]).invite->take(), "grayjay://pair/abc");
    // The commands went to the device resource directly; no control invocation waits to be
    // handled.
    EXPECT_FALSE(app.take_control_invocation()) << "nothing leaves through the registry to come back";
}

}  // namespace
}  // namespace reko
