// Records the window shows from their name alone (a subscribed creator, a watched video it does
// not know): the live window asks the backend for those in view, a few at a time, and a creator
// opened by its handle goes on under its id once known.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/widget/wake.h"
#include "tests/support/app/app_fixture.h"
#include "tests/support/ui/screen_harness.h"

namespace reko {
namespace {

using test_app::FakeFetch;
namespace ui = mavo_ui::widget;

void sync(RekoApp& app, mavo::doc::Document& doc) { app.sync(doc, ui::SyncCtx{ui::Clock::now()}); }

std::vector<std::string> asked_facts(FakeFetch& fetch) {
    std::vector<std::string> ids;
    for (const FetchRequest& request : fetch.take_requests()) {
        EXPECT_EQ(request.kind, FetchKind::VideoFacts) << request.text;
        ids.push_back(request.text);
    }
    return ids;
}

// The creator the site answers for "@newcomer", with its handle in the site's letters.
Channel newcomer(std::string handle) {
    Channel creator;
    creator.id = "UC0123456789abcdefghij_-";
    creator.name = "Newcomer";
    creator.handle = std::move(handle);
    return creator;
}

TEST(UnknownRecords, TheLiveWindowAsksForThoseInViewAFewAtATimeWhenTheWorkerIsFree) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    Catalogue state = test_app::small_catalogue();
    for (int i = 0; i < 40; ++i) state.history.push_back("vid" + std::to_string(100 + i));
    RekoApp app = test_app::make_live_app(fetch, state);
    app.navigate(Route::history());
    const mavo_ui::wake::WakeHandle wake;
    app.sync(doc, ui::SyncCtx{ui::Clock::now(), nullptr, &wake});  // the home feed is asked for first
    (void)fetch.take_requests();

    testing::Window window(1280, 800, ui::Theme::dark());
    window.layout(app);
    window.frame.draw(app);
    EXPECT_TRUE(app.needs_idle_sync()) << "rows in view wait to be asked for";
    sync(app, doc);
    EXPECT_TRUE(asked_facts(fetch).empty()) << "the home feed is still being fetched";
    EXPECT_FALSE(app.needs_idle_sync()) << "the window sleeps while the worker is busy";
    (void)wake.take_pending();

    fetch.finish_requests();
    EXPECT_TRUE(wake.take_pending()) << "the worker becoming free wakes the window";
    EXPECT_TRUE(app.needs_idle_sync());
    sync(app, doc);
    EXPECT_EQ(asked_facts(fetch), (std::vector<std::string>{"vid100", "vid101", "vid102"}));
    sync(app, doc);
    EXPECT_TRUE(asked_facts(fetch).empty()) << "the next few wait for these";

    std::vector<std::string> asked;
    for (int round = 0; round < 20; ++round) {
        fetch.finish_requests();
        sync(app, doc);
        for (std::string& id : asked_facts(fetch)) asked.push_back(std::move(id));
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "vid103");
    EXPECT_LT(asked.size(), 12u) << "only what the window shows, never the whole list";
    EXPECT_FALSE(app.needs_idle_sync()) << "and then the window sleeps";

    // An answer fills the row in; a known video is not asked for again when the page is drawn anew.
    Video found;
    found.id = "vid100";
    found.title = "Found at last";
    fetch.send(worker_note::VideoDetails{{}, found});
    EXPECT_TRUE(app.take_structure_dirty());
    window.layout(app);
    window.frame.draw(app);
    EXPECT_NE(testing::find_text(app, "Found at last"), nullptr);
    fetch.finish_requests();
    for (int round = 0; round < 5; ++round) sync(app, doc);
    const std::vector<std::string> again = asked_facts(fetch);
    EXPECT_EQ(std::count(again.begin(), again.end(), "vid100"), 0);
}

TEST(UnknownRecords, AnOfflineWindowAsksForNothing) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    Catalogue state = test_app::small_catalogue();
    state.history = {"vid_unknown"};
    RekoApp app = test_app::make_app(fetch, state);
    app.navigate(Route::history());
    testing::Window window(1280, 800, ui::Theme::dark());
    window.layout(app);
    window.frame.draw(app);
    sync(app, doc);
    EXPECT_FALSE(fetch.spawned());
    EXPECT_FALSE(app.needs_idle_sync());
}

TEST(UnknownRecords, ACreatorOpenedByItsHandleGoesOnUnderItsIdOnceKnown) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app = test_app::make_live_app(fetch);
    sync(app, doc);
    (void)fetch.take_requests();

    test_app::run_intents(app, doc, {Intent::OpenChannel{"@newcomer"}});
    EXPECT_EQ(app.state().route, Route::channel("@newcomer"));
    EXPECT_EQ(fetch.take_requests(), std::vector<FetchRequest>{FetchRequest::channel("@newcomer")});

    const Channel creator = newcomer("@Newcomer");
    fetch.send(worker_note::ChannelPage{{}, creator});
    EXPECT_TRUE(app.take_structure_dirty());
    EXPECT_EQ(app.state().route, Route::channel(creator.id));
    EXPECT_EQ(app.nav().current, Route::channel(creator.id));
    EXPECT_EQ(app.nav().back, std::vector<Route>{Route::home()});

    // Known now, its handle or address opens it by id.
    test_app::run_intents(app, doc,
                          {Intent::Navigate{Route::home()}, Intent::OpenChannel{"https://youtube.com/@newcomer"}});
    EXPECT_EQ(app.state().route, Route::channel(creator.id));
}

// A device names a creator by its address, in its own letters; once the page has fetched the
// creator, the subscription is known as the creator's, and unsubscribing removes the entry the
// device brought.
TEST(UnknownRecords, AnImportedCreatorOpensAndUnsubscribes) {
    FakeFetch fetch;
    test_app::FakeDevices devices;
    mavo::doc::Document doc;
    RekoApp app = test_app::make_live_app(fetch).with_device_sync(std::move(*devices.handle));
    sync(app, doc);
    (void)fetch.take_requests();
    PulledChanges pulled;
    pulled.subscriptions = {"https://www.youtube.com/@newcomer"};
    ASSERT_TRUE(devices.send.try_send(sync_update::Pulled{pulled}));
    sync(app, doc);
    const std::string entry = "https://youtube.com/@newcomer";
    ASSERT_EQ(std::count(app.state().subscriptions.begin(), app.state().subscriptions.end(), entry), 1);

    test_app::run_intents(app, doc, {Intent::OpenChannel{"@newcomer"}});
    const Channel creator = newcomer("@NewComer");
    fetch.send(worker_note::ChannelPage{{}, creator});
    EXPECT_TRUE(app.take_structure_dirty());
    ASSERT_EQ(app.state().route, Route::channel(creator.id));
    EXPECT_TRUE(app.state().is_subscribed(creator.id));

    test_app::run_intents(app, doc, {Intent::ToggleSubscription{creator.id}});
    EXPECT_EQ(std::count(app.state().subscriptions.begin(), app.state().subscriptions.end(), entry), 0);
    EXPECT_FALSE(app.state().is_subscribed(creator.id));
}

}  // namespace
}  // namespace reko
