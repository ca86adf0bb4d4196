// What the application does in each frame's sync: the first requests, the device-sync traffic,
// the palette text and the player rules of a live window.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "history_store/history_snapshot.h"
#include "history_store/readers.h"
#include "library/reader.h"
#include "library/reducer.h"
#include "history_store/owner_id.h"
#include "platform/base/log.h"
#include "platform/ui/persist.h"
#include "platform/ui/widget/local_state.h"
#include "platform/ui/widget/wake.h"
#include "platform/ui/widget/windowed_list.h"
#include "screens/feed.h"
#include "tests/support/app/app_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/screen_harness.h"

namespace reko {
namespace {

using test_app::FakeDevices;
using test_app::FakeFetch;
using test_app::make_app;
namespace ui = mavo_ui::widget;

void sync(RekoApp& app, mavo::doc::Document& doc) { app.sync(doc, ui::SyncCtx{ui::Clock::now()}); }

TEST(FrameCycle, ALiveWindowAsksForHomeOnceAndForTheStreamOfTheWatchedVideo) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app =
        RekoApp::create().start_live().with_state(test_app::small_catalogue()).with_fetch_spawner(fetch.spawner());
    sync(app, doc);
    sync(app, doc);
    EXPECT_EQ(fetch.take_requests(), std::vector<FetchRequest>{FetchRequest::trending()});
    EXPECT_FALSE(app.needs_idle_sync()) << "the answer wakes the window when it comes";

    app.navigate(Route::watch("vid_2"));
    sync(app, doc);
    sync(app, doc);
    EXPECT_EQ(fetch.take_requests(), std::vector<FetchRequest>{FetchRequest::stream("vid_2")});
    EXPECT_EQ(app.loaded_video(), "vid_2");
    EXPECT_TRUE(app.needs_animation_frame());

    app.navigate(Route::home());
    sync(app, doc);
    EXPECT_FALSE(app.loaded_video().has_value());
    EXPECT_TRUE(fetch.take_requests().empty());
}

TEST(FrameCycle, WatchingAVideoKeepsTheHistoryTheStoreNeverRecorded) {
    // The sample catalogue's history lives in the model only; the store then holds just the
    // video watched now, and reading it back must not drop the others.
    FakeFetch fetch;
    mavo::doc::Document doc;
    Catalogue state = test_app::small_catalogue();
    state.history = {"vid_1", "vid_2"};
    RekoApp app = make_app(fetch, state);
    test_app::run_intents(app, doc, {Intent::OpenVideo{"vid_3"}});
    sync(app, doc);
    EXPECT_EQ(app.state().history, (std::vector<std::string>{"vid_3", "vid_1", "vid_2"}));

    // Watching one of them again moves it up rather than listing it twice.
    test_app::run_intents(app, doc, {Intent::OpenVideo{"vid_2"}});
    sync(app, doc);
    EXPECT_EQ(app.state().history.front(), "vid_2");
    EXPECT_EQ(std::count(app.state().history.begin(), app.state().history.end(), "vid_2"), 1);

    // Clearing clears them all, for good.
    test_app::run_intents(app, doc, {Intent::ClearHistory{}});
    sync(app, doc);
    EXPECT_TRUE(app.state().history.empty());
}

TEST(FrameCycle, AnOfflineWindowAsksNothingWhileIdle) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch);
    app.navigate(Route::watch("vid_2"));
    sync(app, doc);
    sync(app, doc);
    EXPECT_FALSE(fetch.spawned());
    EXPECT_FALSE(app.needs_idle_sync());
}

TEST(FrameCycle, PaletteTextReachesTheModelOnlyWhileThePaletteIsOpen) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch);
    ui::local_state::publish(*app.palette_cell(), "ja");
    sync(app, doc);
    EXPECT_EQ(app.state().palette_text, "");

    app.state_mut().palette_open = true;
    sync(app, doc);
    EXPECT_EQ(app.state().palette_text, "ja");
    EXPECT_TRUE(app.take_structure_dirty());
    sync(app, doc);
    EXPECT_FALSE(app.take_structure_dirty());
}

TEST(FrameCycle, ADeviceUpdateWakesTheSleepingWindow) {
    FakeFetch fetch;
    FakeDevices devices;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch, test_app::small_catalogue()).with_device_sync(std::move(*devices.handle));
    const mavo_ui::wake::WakeHandle wake;
    app.sync(doc, ui::SyncCtx{ui::Clock::now(), nullptr, &wake});
    ASSERT_FALSE(wake.take_pending());

    SyncStatus syncing;
    syncing.kind = sync_kind::k_syncing;
    syncing.text = "Syncing";
    std::thread worker([&] { ASSERT_TRUE(devices.send.try_send(sync_update::Status{syncing})); });
    worker.join();
    EXPECT_TRUE(wake.take_pending()) << "the update is shown without waiting for input";
    app.sync(doc, ui::SyncCtx{ui::Clock::now(), nullptr, &wake});
    EXPECT_EQ(app.device_sync().status(), syncing);
}

TEST(FrameCycle, TheFirstSyncSendsTheLibraryAsLinksOnce) {
    FakeFetch fetch;
    FakeDevices devices;
    mavo::doc::Document doc;
    Catalogue state = test_app::small_catalogue();
    state.channels[1].handle = "https://m.youtube.com/@beta";
    Channel nameless;
    nameless.id = "ch_nameless";
    state.channels.push_back(nameless);
    // A creator named by its channel id alone goes out as the site's channel address, which a
    // device can resolve; text that is neither an id nor a handle goes out as nothing.
    state.subscriptions = {"ch_a",      "ch_b",       "https://www.youtube.com/@gamma", "UC0123456789abcdefghij_-",
                           "UCunknown", "ch_nameless"};
    RekoApp app = make_app(fetch, state).with_device_sync(std::move(*devices.handle));
    sync(app, doc);
    sync(app, doc);

    const auto commands = devices.take_commands();
    ASSERT_EQ(commands.size(), 1u);
    const auto* snapshot = std::get_if<sync_command::Sync>(&commands[0]);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->snapshot.made_links(),
              (std::vector<std::string>{"https://www.youtube.com/@alpha", "https://www.youtube.com/@beta",
                                        "https://www.youtube.com/@gamma",
                                        "https://www.youtube.com/channel/UC0123456789abcdefghij_-"}));
}

// Frames until what devices sent is all in (the window stops asking for frames then).
// A device's lists of `count` creators and `count` watched videos.
PulledChanges device_lists(size_t count) {
    PulledChanges pulled;
    for (size_t i = 0; i < count; ++i) {
        pulled.subscriptions.push_back(fmt::format("https://www.youtube.com/@creator{:04}", i));
        pulled.history.push_back(fmt::format("https://www.youtube.com/watch?v=v{:04}", i));
    }
    return pulled;
}

// How many entries a windowed list of the page holds.
size_t entries_in(const mavo_ui::widget::Widget& page, std::string_view list_id) {
    const auto* list =
        dynamic_cast<const mavo_ui::widget::windowed_list::WindowedList*>(testing::find_by_id(page, list_id));
    return list ? list->item_count() : 0;
}

// The history's file is read behind the first frames; what devices send waits for it.
void frames_until_history_opened(RekoApp& app, mavo::doc::Document& doc) {
    ASSERT_TRUE(test_app::frames_until(app, doc, std::chrono::seconds(20),
                                       [](const RekoApp& a) { return !a.history().opening(); }));
}

// What devices sent also waits for the history's writer to catch up (it wakes the window then).
void frames_until_imported(RekoApp& app, mavo::doc::Document& doc) {
    frames_until_history_opened(app, doc);
    ASSERT_TRUE(test_app::frames_until(app, doc, std::chrono::seconds(60), [](const RekoApp& a) {
        return !a.needs_idle_sync() && a.history().room() > 0;
    }));
}

TEST(FrameCycle, PulledChangesEnterTheLibraryAndTheOwnerHistoryOnce) {
    FakeFetch fetch;
    FakeDevices devices;
    mavo::doc::Document doc;
    // Its clock stands still: what the device sent all goes in with the one frame that follows.
    RekoApp app =
        make_app(fetch, test_app::small_catalogue()).with_device_sync(std::move(*devices.handle)).with_import_clock([] {
            return std::chrono::steady_clock::time_point();
        });
    ASSERT_TRUE(app.apply_owner_history_action(OwnerHistoryAction::SetEntry{"vid_seen", 1, true, "m-seen"}));
    ASSERT_TRUE(app.apply_owner_history_action(OwnerHistoryAction::SetEntry{"vid_removed", 2, false, "m-removed"}));
    sync(app, doc);
    (void)app.take_structure_dirty();

    PulledChanges pulled;
    pulled.subscriptions = {
        "https://www.youtube.com/@new",  // imported in its canonical form
        "https://youtube.com/@new",      // the same once normalised
        "https://youtube.com/@alpha",    // a subscribed creator's handle
        "ftp://example.org/@x",          // not a link to the site
    };
    pulled.history = {
        "https://www.youtube.com/watch?v=vid_x",
        "https://youtube.com/watch?v=vid_seen",  // in the history already
        "https://youtu.be/vid_removed",          // removed from it here: it stays removed
        "https://youtube.com/shorts/vid_z",
    };
    ASSERT_TRUE(devices.send.try_send(sync_update::Pulled{pulled}));
    const uint64_t before = unix_millis_now();
    sync(app, doc);
    const uint64_t after = unix_millis_now();

    Catalogue read = test_app::small_catalogue();
    read.subscriptions.clear();
    read_shared_library(doc, read);
    EXPECT_EQ(read.subscriptions, std::vector<std::string>{"https://youtube.com/@new"});

    std::map<std::string, uint64_t> watched;
    for (const auto& entry : app.history().index().newest(100)) watched[entry.video_id] = entry.watched_at_ms;
    ASSERT_EQ(watched.size(), 3u);
    // Newest first on the device: each later item is a millisecond older.
    EXPECT_GE(watched.at("vid_x"), before);
    EXPECT_LE(watched.at("vid_x"), after);
    EXPECT_EQ(watched.at("vid_z"), watched.at("vid_x") - 3);
    EXPECT_EQ(watched.at("vid_seen"), 1u) << "kept as it was";
    EXPECT_EQ(app.state().history, (std::vector<std::string>{"vid_x", "vid_z", "vid_seen"}));
    EXPECT_EQ(app.state().notices.front(), "Device sync added 1 subscription and 2 watched videos to your history.");
    EXPECT_TRUE(app.take_structure_dirty());
}

// A device with more than ever fits in a frame: everything gets in over a few frames, shows on
// the Subscriptions and History pages, and the same device synced again changes nothing.
TEST(FrameCycle, TwoSyncsOfAnUnchangedDeviceShowEverythingAndLeaveTheHistoryFileAsItWas) {
    constexpr size_t k_sent = 2500;
    const auto path = history_file_path(history_store::owner_id());
    ASSERT_TRUE(path);
    std::filesystem::remove(*path);
    FakeFetch fetch;
    FakeDevices devices;
    mavo::doc::Document doc;
    RekoApp app = RekoApp::create().with_fetch_spawner(fetch.spawner()).with_device_sync(std::move(*devices.handle));
    ASSERT_EQ(app.history().path(), path) << "the history is kept in its file";
    sync(app, doc);
    const size_t own_subscriptions = app.state().subscriptions.size();

    const PulledChanges pulled = device_lists(k_sent);
    ASSERT_TRUE(devices.send.try_send(sync_update::Pulled{pulled}));
    frames_until_imported(app, doc);

    const Catalogue& shown = app.state();
    EXPECT_EQ(shown.subscriptions.size(), own_subscriptions + k_sent);
    ASSERT_GE(shown.history.size(), k_sent);
    for (size_t i = 0; i < k_sent; ++i)
        ASSERT_EQ(shown.history[i], fmt::format("v{:04}", i)) << "in the device's order";
    EXPECT_EQ(shown.notices.front(), "Device sync added 2500 subscriptions and 2500 watched videos to your history.");

    // Each page lists every entry; its rows are built as they are scrolled into view.
    const IntentQueue intents;
    const auto subscriptions = screens::subscriptions(shown, mavo_ui::widget::Theme::dark(), intents, std::nullopt);
    EXPECT_EQ(entries_in(subscriptions, "creator_strip"), own_subscriptions + k_sent);
    EXPECT_EQ(testing::find_text(subscriptions, "No subscriptions yet"), nullptr);
    const auto history = screens::history(shown, mavo_ui::widget::Theme::dark(), intents, std::nullopt);
    EXPECT_EQ(entries_in(history, "history_list"), shown.history.size());
    EXPECT_EQ(testing::find_text(history, "Nothing watched yet"), nullptr);

    const auto file_bytes = [&] {
        std::ifstream in(*path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The history is written behind the window: wait until the file holds everything that came in.
    std::string first;
    ASSERT_TRUE(test_app::frames_until(app, doc, std::chrono::seconds(20), [&](const RekoApp&) {
        first = file_bytes();
        const auto written = mavo::doc::Document::load(first);
        if (!written) return false;
        const auto entries = visible_history(*written);
        return entries && entries->size() >= k_sent;
    })) << "the imported history reaches its file";
    const std::vector<std::string> notices = shown.notices;
    ASSERT_TRUE(devices.send.try_send(sync_update::Pulled{pulled}));
    frames_until_imported(app, doc);
    EXPECT_EQ(app.state().notices, notices) << "the second sync has nothing to tell";
    EXPECT_EQ(app.state().subscriptions.size(), own_subscriptions + k_sent);
    { RekoApp closed = std::move(app); }  // closing waits for the history writer
    EXPECT_EQ(file_bytes(), first) << "the second sync wrote nothing";
    std::filesystem::remove(*path);
}

// Told that the window closed, the window waits for the history's writer: the process may end right
// after, without the application being taken apart, and every watch recorded by then is in the file.
TEST(FrameCycle, WhenTheWindowHasClosedEveryWatchIsInTheHistoryFile) {
    constexpr size_t k_watches = 2'000;
    const auto path = history_file_path(history_store::owner_id());
    ASSERT_TRUE(path);
    std::filesystem::remove(*path);
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app = RekoApp::create().with_fetch_spawner(fetch.spawner());
    sync(app, doc);
    for (size_t i = 0; i < k_watches; ++i)
        ASSERT_TRUE(app.apply_owner_history_action(
            OwnerHistoryAction::SetEntry{fmt::format("w{:05}", i), 1'000 + i, true, fmt::format("m{}", i)}));
    app.window_closed();

    std::ifstream in(*path, std::ios::binary);
    const auto written = mavo::doc::Document::load(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(written) << "no history file";
    const auto entries = visible_history(*written);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), k_watches);
    std::filesystem::remove(*path);
}

// A frame takes in what devices sent while its share of time lasts, by the clock it is given, read
// after each item: slices of each kind by turns, ended where the time runs out, and never less than
// one item a frame. A slow frame still makes headway, a fast one takes much.
TEST(FrameCycle, AFrameTakesInWhatDevicesSentForItsShareOfTimeOnly) {
    constexpr size_t k_sent = 500;
    const struct {
        std::chrono::microseconds per_reading;
        size_t subscriptions;
        size_t watches;
    } cases[] = {
        {std::chrono::microseconds(0), k_sent, k_sent},
        // Twenty items: a slice of each kind, then four more subscriptions.
        {k_import_budget / 20, 2 * k_import_slice - 4, k_import_slice},
        {k_import_budget / 4, 4, 0},
        {k_import_budget + std::chrono::microseconds(1), 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.per_reading.count());
        FakeFetch fetch;
        FakeDevices devices;
        mavo::doc::Document doc;
        auto now = std::make_shared<std::chrono::steady_clock::time_point>();
        RekoApp app = make_app(fetch, test_app::small_catalogue())
                          .with_device_sync(std::move(*devices.handle))
                          .with_import_clock([now, step = c.per_reading] { return *now += step; });
        sync(app, doc);
        const size_t subscribed = app.state().subscriptions.size();
        const PulledChanges pulled = device_lists(k_sent);
        ASSERT_TRUE(devices.send.try_send(sync_update::Pulled{pulled}));
        sync(app, doc);
        EXPECT_EQ(app.state().subscriptions.size() - subscribed, c.subscriptions);
        EXPECT_EQ(app.history().index().visible_count(), c.watches);
        frames_until_imported(app, doc);
        EXPECT_EQ(app.state().subscriptions.size() - subscribed, k_sent);
        EXPECT_EQ(app.history().index().visible_count(), k_sent);
    }
}

// A long library's Subscriptions page shows its top at once; the window reads the rest a share of
// each frame at a time (by its clock), asks for frames until all is read, then builds the page again.
TEST(FrameCycle, ALongLibraryIsReadForTheSubscriptionsPageOverTheFramesThatFollow) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    Catalogue state = test_app::small_catalogue();
    for (int i = 0; i < 3'000; ++i) state.subscriptions.push_back(fmt::format("@creator{:04}", i));
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    RekoApp app = make_app(fetch, std::move(state)).with_route(Route::subscriptions()).with_import_clock([now] {
        return *now += std::chrono::milliseconds(1);
    });
    ASSERT_FALSE(app.state().subscriptions_view_made());

    std::vector<size_t> left = {app.state().subscriptions_view_reads_left()};
    std::vector<bool> rebuilt;
    while (app.needs_idle_sync() && rebuilt.size() < 1'000) {
        sync(app, doc);
        rebuilt.push_back(app.take_structure_dirty());
        left.push_back(app.state().subscriptions_view_reads_left());
    }
    EXPECT_TRUE(app.state().subscriptions_view_made());
    ASSERT_GE(rebuilt.size(), 5u) << "read over several frames";
    for (size_t i = 1; i < left.size(); ++i) EXPECT_LE(left[i - 1] - left[i], 512u) << "frame " << i;
    EXPECT_TRUE(rebuilt.back()) << "once all is read the page is built again";
    EXPECT_FALSE(rebuilt[rebuilt.size() - 2]);

    // Elsewhere the library is not read for the page.
    app.state_mut().subscriptions.push_back("@one_more");
    test_app::run_intents(app, doc, {Intent::Navigate{Route::home()}});
    EXPECT_FALSE(app.needs_idle_sync());
}

// A device sync brings watches the store has seen (kept ones, one removed, one hidden by "Clear
// history") into a history that then outgrows its file's size limit, so the writer lets the oldest
// go. Nothing shown that fits is lost, nothing removed, cleared or let go comes back, nothing old
// jumps to the top, and the same device synced again changes nothing. The page lists what the
// store holds and says how much it keeps.
TEST(FrameCycle, ADeviceSyncAroundALetGoBringsBackNothingAndLosesNothing) {
    constexpr size_t k_old = 300;
    const auto path = history_file_path(history_store::owner_id());
    ASSERT_TRUE(path);
    std::filesystem::remove_all(path->parent_path());
    std::string seeded;
    {
        mavo::doc::Document history;
        // One change a watch, as earlier versions wrote them.
        const auto put = [&](const OwnerHistoryAction& action) {
            ASSERT_TRUE(action.apply_to_document(history));
            history.commit();
        };
        put(OwnerHistoryAction::SetEntry{"cleared", 5'000, true, "m-cleared"});
        put(OwnerHistoryAction::Clear{6'000, "clear-all"});
        for (size_t i = 0; i < k_old; ++i) {
            const std::string id = fmt::format("old{:05}", i);
            put(OwnerHistoryAction::SetEntry{id, 10'000 + i, true,
                                             fmt::format("user:0123456789abcdef0123456789abcdef:watch:{}:{}", id, i)});
        }
        put(OwnerHistoryAction::SetEntry{"removed", 50'000, true, "m-removed-1"});
        put(OwnerHistoryAction::SetEntry{"removed", 50'001, false, "m-removed-2"});
        seeded = history.save();
        std::filesystem::create_directories(path->parent_path());
        std::ofstream(*path, std::ios::binary) << seeded;
        std::filesystem::permissions(*path, std::filesystem::perms(0600));
    }
    // A limit the seeded history fits in once compacted, but not with a watch more.
    HistoryFolderAccess small;
    small.size_limit = write_history(*read_history(seeded, {}))->size();
    FakeFetch fetch;
    FakeDevices devices;
    mavo::doc::Document doc;
    // Without the sample catalogue's own history: the page lists the store's alone.
    RekoApp app = RekoApp::create()
                      .empty()
                      .with_history(HistoryStore::open_at(*path, small))
                      .with_fetch_spawner(fetch.spawner())
                      .with_device_sync(std::move(*devices.handle));
    sync(app, doc);
    ASSERT_EQ(app.history().index().visible_count(), k_old);

    PulledChanges pulled;
    pulled.history = {"https://www.youtube.com/watch?v=removed", "https://www.youtube.com/watch?v=cleared",
                      "https://www.youtube.com/watch?v=brand_new"};
    for (size_t i = 0; i < k_old; i += 7) pulled.history.push_back(fmt::format("https://youtu.be/old{:05}", i));
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto& history = app.state().history;
        std::vector<std::string> held;
        for (auto& entry : app.history().index().newest(k_old + 10)) held.push_back(entry.video_id);
        EXPECT_EQ(history, held) << "the page lists what the store holds";
        ASSERT_GT(history.size(), k_old / 2);
        EXPECT_LT(history.size(), k_old) << "the oldest were let go";
        EXPECT_EQ(history.front(), "brand_new");
        EXPECT_EQ(history[1], fmt::format("old{:05}", k_old - 1)) << "old watches keep their place";
        EXPECT_EQ(history.back(), fmt::format("old{:05}", k_old - history.size() + 1)) << "the oldest went first";
        EXPECT_EQ(std::ranges::count(history, "removed") + std::ranges::count(history, "cleared"), 0);
        for (size_t i = 0; i < k_old; ++i) EXPECT_TRUE(app.history().index().records(fmt::format("old{:05}", i)));
        EXPECT_TRUE(app.history().index().records("removed"));
        EXPECT_TRUE(app.history().index().records("cleared"));
        EXPECT_EQ(app.state().history_kept, history.size());
    };

    ASSERT_TRUE(devices.send.try_send(sync_update::Pulled{pulled}));
    frames_until_imported(app, doc);
    ASSERT_TRUE(test_app::frames_until(app, doc, std::chrono::seconds(60), [&](const RekoApp& a) {
        return a.history().index().let_go() > 0;
    })) << "the writer lets the oldest go";
    check("after the oldest were let go");
    const IntentQueue intents;
    const auto page = screens::history(app.state(), mavo_ui::widget::Theme::dark(), intents, std::nullopt);
    ASSERT_LT(app.state().history.size(), 1000u);
    EXPECT_NE(testing::find_text(page, fmt::format("This profile keeps your newest {} watches; older ones no longer "
                                                   "fit in its history file.",
                                                   app.state().history.size())),
              nullptr);

    const std::vector<std::string> notices = app.state().notices;
    const std::vector<std::string> shown = app.state().history;
    ASSERT_TRUE(devices.send.try_send(sync_update::Pulled{pulled}));
    frames_until_imported(app, doc);
    check("after a second sync");
    EXPECT_EQ(app.state().history, shown);
    EXPECT_EQ(app.state().notices, notices) << "the second sync has nothing to tell";
    { RekoApp closed = std::move(app); }  // closing waits for the history writer

    HistoryStore reopened = HistoryStore::open_at(*path);
    EXPECT_EQ(reopened.index().newest_ids(), shown);
    EXPECT_TRUE(reopened.index().records("old00000"));
    EXPECT_LE(std::filesystem::file_size(*path), small.size_limit);
    std::filesystem::remove_all(path->parent_path());
}

// A pass that brings something ends "up to date" from the worker's side; the Settings page says
// what came in instead. The summary belongs to the pass that brought it: any later status, a
// later pass's above all, says what it says.
TEST(FrameCycle, TheDeviceSyncStatusSaysWhatThePassBrought) {
    PeerRecord phone;
    phone.id = "phone";
    phone.name = "Phone";
    phone.approved_at = 1;
    const auto status = [&](uint8_t kind, std::string text, uint64_t pass) {
        SyncStatus sent{std::move(text), std::nullopt, {phone}, kind};
        sent.pass = pass;
        return SyncUpdate{sync_update::Status{std::move(sent)}};
    };
    const auto pulled_in = [](uint64_t pass) { return SyncUpdate{sync_update::Pulled{{}, pass}}; };
    const SyncUpdate press = sync_update::LibraryWanted{};  // stands for a press of "Sync now" here
    const std::string added = "Device sync added 1 subscription and 1 watched video to your history.";
    const std::string syncing(k_sync_text_syncing);
    const struct {
        const char* what;
        std::vector<SyncUpdate> updates;
        std::string shown;
    } cases[] = {
        {"the pass ends up to date",
         {status(sync_kind::k_syncing, syncing, 1), pulled_in(1),
          status(sync_kind::k_ready, "Device sync is up to date.", 1)},
         added},
        {"the pass ends with a failure",
         {status(sync_kind::k_syncing, syncing, 1), pulled_in(1), status(sync_kind::k_needs_attention, "1 failed.", 1)},
         added + " 1 failed."},
        {"the next pass brings nothing new",
         {status(sync_kind::k_syncing, syncing, 1), pulled_in(1),
          status(sync_kind::k_ready, "Device sync is up to date.", 1), press, status(sync_kind::k_syncing, syncing, 2),
          status(sync_kind::k_ready, "Device sync is up to date.", 2)},
         "Device sync is up to date."},
        {"the next pass fails in the handshake",
         {status(sync_kind::k_syncing, syncing, 1), pulled_in(1),
          status(sync_kind::k_ready, "Device sync is up to date.", 1), press, status(sync_kind::k_syncing, syncing, 2),
          status(sync_kind::k_needs_attention, "1 device operation(s) failed.", 2)},
         "1 device operation(s) failed."},
        {"a pairing after the pass",
         {status(sync_kind::k_syncing, syncing, 1), pulled_in(1),
          status(sync_kind::k_ready, "Device sync is up to date.", 1),
          status(sync_kind::k_ready, "Device approved. Sync is ready.", 0)},
         "Device approved. Sync is ready."},
        {"a pass still running", {status(sync_kind::k_syncing, syncing, 1), pulled_in(1)}, syncing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFetch fetch;
        FakeDevices devices;
        mavo::doc::Document doc;
        RekoApp app = make_app(fetch, test_app::small_catalogue()).with_device_sync(std::move(*devices.handle));
        app.navigate(Route::settings());
        sync(app, doc);
        PulledChanges pulled;
        pulled.subscriptions = {"https://www.youtube.com/@newcomer"};
        pulled.history = {"https://www.youtube.com/watch?v=vid_new"};
        bool pressed = false;
        for (const SyncUpdate& update : c.updates) {
            if (std::holds_alternative<sync_update::LibraryWanted>(update)) {
                // The press sets the handle's own "syncing" status, as the worker's next one says.
                test_app::run_intents(app, doc, {Intent::SyncDevices{}});
                pressed = true;
                continue;
            }
            SyncUpdate sent = update;
            if (auto* changes = std::get_if<sync_update::Pulled>(&sent)) changes->changes = pulled;
            ASSERT_TRUE(devices.send.try_send(std::move(sent)));
            sync(app, doc);
        }
        if (pressed) {
            EXPECT_FALSE(devices.take_commands().empty());
        }
        testing::Window window(1280, 800, ui::Theme::dark());
        window.layout(app);
        EXPECT_NE(testing::find_text(app, c.shown), nullptr);
        if (c.shown != added && c.shown.find(added) == std::string::npos) {
            EXPECT_EQ(testing::find_text(app, added), nullptr) << "the summary of an earlier pass is shown";
        }
    }
}

// The worker's automatic pass asks for the library: the window hands over what it holds now.
TEST(FrameCycle, TheAutomaticPassGetsTheLibraryAsItIsNow) {
    FakeFetch fetch;
    FakeDevices devices;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch, test_app::small_catalogue()).with_device_sync(std::move(*devices.handle));
    sync(app, doc);
    const auto first = devices.take_commands();
    ASSERT_EQ(first.size(), 1u);
    const size_t before = std::get<sync_command::Sync>(first[0]).snapshot.made_links().size();

    test_app::run_intents(app, doc, {Intent::ToggleSubscription{"ch_b"}});
    sync(app, doc);
    EXPECT_TRUE(devices.take_commands().empty()) << "nothing is sent until the worker asks";
    ASSERT_TRUE(devices.send.try_send(sync_update::LibraryWanted{}));
    sync(app, doc);
    const auto asked = devices.take_commands();
    ASSERT_EQ(asked.size(), 1u);
    const auto links = std::get<sync_command::Sync>(asked[0]).snapshot.made_links();
    EXPECT_EQ(links.size(), before + 1);
    EXPECT_NE(std::find(links.begin(), links.end(), "https://www.youtube.com/@beta"), links.end())
        << fmt::format("{}", fmt::join(links, ", "));
}

TEST(FrameCycle, OnlyADifferentDeviceStatusMarksTheWindowChanged) {
    FakeFetch fetch;
    FakeDevices devices;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch).with_device_sync(std::move(*devices.handle));
    sync(app, doc);
    (void)app.take_structure_dirty();

    SyncStatus ready{"Device sync is up to date.", "key", {}, sync_kind::k_ready};
    ASSERT_TRUE(devices.send.try_send(sync_update::Status{ready}));
    sync(app, doc);
    EXPECT_TRUE(app.take_structure_dirty());
    EXPECT_EQ(app.device_sync().status(), ready);

    ASSERT_TRUE(devices.send.try_send(sync_update::Status{ready}));
    sync(app, doc);
    EXPECT_FALSE(app.take_structure_dirty());
}

// The shared library is saved by the window; when that goes wrong the user must hear of it, and
// where an unreadable file went.
TEST(FrameCycle, LibraryStorageTroubleBecomesANotice) {
    using mavo_ui::persist::Health;
    const auto with = [](auto set) {
        Health health;
        set(health);
        return health;
    };
    struct Case {
        const char* name;
        Health health;
        std::vector<std::string> said;      // parts of the notice
        std::vector<std::string> not_said;  // nothing is claimed that did not happen
    };
    const Case cases[] = {
        {"set aside",
         with([](Health& h) { h.set_aside = "/data/library.automerge.unreadable-17"; }),
         {"kept as /data/library.automerge.unreadable-17"},
         {"could not be saved"}},
        {"data folder is a regular file",
         with([](Health& h) { h.memory_only = "could not inspect: Not a directory"; }),
         {"Not a directory", "lost when Reko closes"},
         {"kept", "preserved"}},
        {"read-only folder",
         with([](Health& h) { h.save_error = "Permission denied"; }),
         {"could not be saved", "Permission denied"},
         {"kept", "preserved"}},
        {"folder locked by another program",
         with([](Health& h) {
             h.waiting_for_lock = "the folder of /data/library.automerge is locked by another program";
         }),
         {"waiting", "locked by another program", "saved once that program lets go"},
         {"could not be saved", "lost"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fetch;
        RekoApp app = make_app(fetch);
        mavo::doc::Document doc;
        mavo_ui::persist::Health health;
        app.sync(doc, ui::SyncCtx{ui::Clock::now(), &health});
        EXPECT_FALSE(app.state().library_notice);

        health = c.health;
        app.sync(doc, ui::SyncCtx{ui::Clock::now(), &health});
        ASSERT_TRUE(app.state().library_notice);
        for (const std::string& part : c.said)
            EXPECT_NE(app.state().library_notice->find(part), std::string::npos) << part;
        for (const std::string& part : c.not_said)
            EXPECT_EQ(app.state().library_notice->find(part), std::string::npos) << part;
        ASSERT_FALSE(app.state().notices.empty());
        EXPECT_EQ(app.state().notices.front(), *app.state().library_notice);

        app.sync(doc, ui::SyncCtx{ui::Clock::now(), &health});
        EXPECT_EQ(app.state().notices.size(), 1u) << "told once, not every frame";

        health = {};
        app.sync(doc, ui::SyncCtx{ui::Clock::now(), &health});
        EXPECT_FALSE(app.state().library_notice) << "a later successful save clears it";
        EXPECT_TRUE(app.state().notices.empty()) << "from every place it was shown";
    }
}

// The notice follows the latest save: trouble of another kind replaces it, and a save that went
// through takes it away wherever it is shown, while the notices of other news stay.
TEST(FrameCycle, TheLibraryNoticeFollowsTheLatestSave) {
    using mavo_ui::persist::Health;
    FakeFetch fetch;
    RekoApp app = make_app(fetch);
    mavo::doc::Document doc;
    Health health;
    const auto frame = [&] {
        app.sync(doc, ui::SyncCtx{ui::Clock::now(), &health});
        (void)app.take_structure_dirty();
    };
    const auto shown = [&](std::string_view part) {
        const auto status = app.accessibility()->status;
        return (app.state().library_notice && app.state().library_notice->find(part) != std::string::npos) ||
               (status && status->find(part) != std::string::npos) ||
               std::ranges::any_of(app.state().notices,
                                   [&](const std::string& n) { return n.find(part) != std::string::npos; });
    };
    frame();
    app.state_mut().push_notice("Link copied: https://example.org/v");

    health.waiting_for_lock = "the folder of /data/library.automerge is locked by another program";
    frame();
    EXPECT_TRUE(shown("waiting to be saved"));
    health.waiting_for_lock.reset();
    health.save_error = "No space left on device";
    frame();
    EXPECT_TRUE(shown("No space left on device"));
    EXPECT_FALSE(shown("waiting to be saved")) << "the later trouble replaces the earlier";

    health.save_error.reset();
    frame();
    EXPECT_FALSE(shown("could not be saved"));
    EXPECT_FALSE(shown("No space left"));
    EXPECT_EQ(app.accessibility()->status, "Link copied: https://example.org/v");
}

// A save of the history that fails says so on the History page and wherever the user is; once the
// disk takes it again the save is tried on its own, without a new change, and both notices go.
TEST(FrameCycle, AHistorySaveNoticeGoesOnceASaveWorksAgain) {
    test_support::TempDir dir;
    const std::filesystem::path path = dir.path() / "history" / "owner.automerge";
    HistoryFolderAccess retries_soon;
    retries_soon.first_retry_pause = std::chrono::milliseconds(5);
    retries_soon.longest_retry_pause = std::chrono::milliseconds(20);
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch).with_history(HistoryStore::open_at(path, retries_soon));
    sync(app, doc);
    { std::ofstream(path.parent_path()) << "a full disk stands in here"; }
    ASSERT_TRUE(app.apply_owner_history_action(OwnerHistoryAction::SetEntry{"vid_1", 1000, true, "m-1"}));
    ASSERT_TRUE(test_app::frames_until(app, doc, std::chrono::seconds(20),
                                       [](const RekoApp& a) { return a.state().history_notice.has_value(); }));
    const std::string notice = *app.state().history_notice;
    EXPECT_TRUE(notice.starts_with("Watch history could not be saved: ")) << notice;
    EXPECT_EQ(std::ranges::count(app.state().notices, notice), 1);

    std::filesystem::remove(path.parent_path());
    ASSERT_TRUE(test_app::frames_until(app, doc, std::chrono::seconds(20), [](const RekoApp& a) {
        return !a.state().history_notice.has_value();
    })) << "the save is tried again and works";
    EXPECT_EQ(std::ranges::count(app.state().notices, notice), 0) << "the notice goes from the page too";
    { RekoApp closed = std::move(app); }
    EXPECT_EQ(HistoryStore::open_at(path).index().shown_at("vid_1"), 1000u);
}

// The history's file is read behind the first frame: the page says it is loading, not that nothing
// was watched, then lists every entry of the file; watches made meanwhile go on top of it, and the
// file keeps them all.
TEST(FrameCycle, AHistoryReadBehindTheFirstFrameFillsTheHistoryPage) {
    constexpr size_t k_entries = 300;
    const auto path = history_file_path(history_store::owner_id());
    ASSERT_TRUE(path);
    std::filesystem::remove_all(path->parent_path());
    {
        mavo::doc::Document history;
        for (size_t i = 0; i < k_entries; ++i) {
            const std::string id = fmt::format("e{:05}", i);
            ASSERT_TRUE(OwnerHistoryAction(OwnerHistoryAction::SetEntry{id, 10'000 + i, true, "m-" + id})
                            .apply_to_document(history));
            history.commit();
        }
        std::filesystem::create_directories(path->parent_path());
        std::ofstream(*path, std::ios::binary) << history.save();
        std::filesystem::permissions(*path, std::filesystem::perms(0600));
    }
    FakeFetch fetch;
    mavo::doc::Document doc;
    const IntentQueue intents;
    const auto theme = mavo_ui::widget::Theme::dark();
    RekoApp app = RekoApp::create().empty().with_fetch_spawner(fetch.spawner());
    sync(app, doc);
    ASSERT_TRUE(app.state().history_loading) << "the first frame does not wait for the file";
    {
        const auto page = screens::history(app.state(), theme, intents, std::nullopt);
        EXPECT_NE(testing::find_text(page, "Loading watch history…"), nullptr);
        EXPECT_EQ(testing::find_text(page, "Nothing watched yet"), nullptr);
    }
    ASSERT_TRUE(app.apply_owner_history_action(OwnerHistoryAction::SetEntry{"meanwhile", 1'000'000, true, "m-now"}));
    ASSERT_TRUE(app.apply_owner_history_action(OwnerHistoryAction::SetEntry{"e00005", 2'000'000, true, "m-again"}));
    ASSERT_TRUE(app.history().opening());
    const auto meanwhile = app.history().index().newest(10);
    ASSERT_EQ(meanwhile.size(), 2u) << "shown at once";
    EXPECT_EQ(meanwhile[0].video_id, "e00005");

    frames_until_history_opened(app, doc);
    EXPECT_FALSE(app.state().history_loading);
    ASSERT_EQ(app.state().history.size(), k_entries + 1);
    EXPECT_EQ(app.state().history[0], "e00005");
    EXPECT_EQ(app.state().history[1], "meanwhile");
    EXPECT_EQ(app.state().history[2], fmt::format("e{:05}", k_entries - 1));
    {
        const auto page = screens::history(app.state(), theme, intents, std::nullopt);
        EXPECT_EQ(entries_in(page, "history_list"), k_entries + 1);
        EXPECT_EQ(testing::find_text(page, "Loading watch history…"), nullptr);
    }

    { RekoApp closed = std::move(app); }  // closing waits for the history writer
    HistoryStore reopened = HistoryStore::open_at(*path);
    EXPECT_EQ(reopened.index().visible_count(), k_entries + 1);
    EXPECT_EQ(reopened.index().shown_at("e00005"), 2'000'000u);
    std::filesystem::remove_all(path->parent_path());
}

// While the library's file is read the pages say so, devices are not told an empty library, and
// what they send waits for the file: a device must not be handed "no subscriptions", and its
// items go in against the library as it is.
TEST(FrameCycle, WhileTheLibraryIsReadDevicesWaitAndThePagesSayItIsLoading) {
    FakeFetch fetch;
    FakeDevices devices;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch, test_app::small_catalogue()).with_device_sync(std::move(*devices.handle));
    mavo_ui::persist::Health health;
    health.loading = true;
    const auto frame = [&] {
        app.sync(doc, ui::SyncCtx{ui::Clock::now(), &health});
        (void)app.take_structure_dirty();
    };
    frame();
    ASSERT_TRUE(app.state().library_loading);
    EXPECT_FALSE(app.state().library_notice) << "reading is no trouble";
    Catalogue unread = app.state();
    unread.subscriptions.clear();
    unread.queue.clear();
    const IntentQueue intents;
    const auto theme = mavo_ui::widget::Theme::dark();
    EXPECT_NE(
        testing::find_text(screens::subscriptions(unread, theme, intents, std::nullopt), "Loading subscriptions…"),
        nullptr);
    EXPECT_EQ(testing::find_text(screens::subscriptions(unread, theme, intents, std::nullopt), "No subscriptions yet"),
              nullptr);
    EXPECT_NE(testing::find_text(screens::queue(unread, theme, intents, std::nullopt, 1000), "Loading your queue…"),
              nullptr);

    const size_t own = app.state().subscriptions.size();
    ASSERT_TRUE(devices.send.try_send(sync_update::Pulled{device_lists(20)}));
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(devices.take_commands().empty()) << "no device is told an empty library";
    EXPECT_EQ(app.state().subscriptions.size(), own) << "what devices sent waits";
    EXPECT_EQ(app.history().index().visible_count(), 0u);
    EXPECT_FALSE(app.needs_idle_sync()) << "the file's reading wakes the window; nothing polls meanwhile";

    // The file comes in, holding a subscription of its own.
    ASSERT_TRUE(apply_reko_action(RekoAction::SetSubscription{"UC0123456789abcdefghijkl", true}, doc));
    doc.commit();
    health.loading = false;
    frame();
    EXPECT_FALSE(app.state().library_loading);
    const auto commands = devices.take_commands();
    ASSERT_FALSE(commands.empty());
    const auto* first = std::get_if<sync_command::Sync>(&commands.front());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->snapshot.made_links().size(), own + 1) << "the devices hear the library as read";
    for (int i = 0; i < 1000 && app.needs_idle_sync(); ++i) frame();
    EXPECT_EQ(app.state().subscriptions.size(), own + 1 + 20);
    EXPECT_EQ(app.history().index().visible_count(), 20u);
}

TEST(FrameCycle, GoingLiveKeepsTheWarningThatTheHistoryCouldNotBeOpened) {
    const auto path = history_file_path(history_store::owner_id());
    ASSERT_TRUE(path);
    std::filesystem::create_directories(path->parent_path());
    { std::ofstream(*path) << "not a history document"; }
    RekoApp offline = RekoApp::create();
    mavo::doc::Document doc;
    frames_until_history_opened(offline, doc);
    const auto notice = offline.state().history_notice;
    RekoApp live = std::move(offline).start_live();
    std::filesystem::remove(*path);

    ASSERT_TRUE(notice);
    EXPECT_TRUE(live.history().recovery_required());
    EXPECT_EQ(live.state().history_notice, notice);
}

// The loop keeps a timer while the root says needs_idle_sync: only for notes already waiting,
// never for an answer still to come (it wakes the window itself).
TEST(FrameCycle, OnlyNotesWaitingToBeTakenAskForAnotherFrame) {
    FakeFetch fetch;
    mavo::doc::Document doc;
    RekoApp app = make_app(fetch);
    EXPECT_FALSE(app.needs_idle_sync());

    app.submit_fetch(FetchRequest::search("jazz"));
    sync(app, doc);
    EXPECT_FALSE(app.needs_idle_sync()) << "the search is outstanding";

    fetch.send(worker_note::SearchResults{"jazz", {}, {}, {}});
    fetch.finish_requests();
    EXPECT_TRUE(app.needs_idle_sync()) << "its answer waits to be taken";

    (void)app.take_structure_dirty();
    sync(app, doc);
    EXPECT_FALSE(app.needs_idle_sync()) << "taken: sleep until the next event";
}

void put_legacy_entry(mavo::doc::Document& shared, const std::string& owner, const std::string& video, uint64_t at) {
    auto reko_map = shared.put_map(mavo::doc::ROOT, "reko");
    ASSERT_TRUE(reko_map);
    auto legacy = shared.put_map(*reko_map, "private_history");
    ASSERT_TRUE(legacy);
    auto mine = shared.put_map(*legacy, owner);
    ASSERT_TRUE(mine);
    auto entries = shared.put_map(*mine, "entries");
    ASSERT_TRUE(entries);
    ASSERT_TRUE(shared.put(*entries, video,
                           fmt::format(R"({{"present":true,"watched_at_ms":{},"mutation_id":"m-{}"}})", at, video)));
}

// The migration cannot reach the disk: it is kept in memory, done once (not every frame), the
// History page says the history is not being saved, and the first write that works saves it all.
TEST(FrameCycle, AHistoryMigrationThatCannotBeSavedIsKeptAndSavedOnceWritesWork) {
    const auto path = history_file_path(history_store::owner_id());
    ASSERT_TRUE(path);
    const std::filesystem::path folder = path->parent_path();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder.parent_path());
    RekoApp app = RekoApp::create();
    mavo::doc::Document shared;
    frames_until_history_opened(app, shared);
    ASSERT_FALSE(app.history().recovery_required());
    put_legacy_entry(shared, app.state().profile, "legacy_video", 5000);
    { std::ofstream(folder) << "a file where the history folder belongs"; }

    size_t migrations = 0;
    {
        mavo::log::Capture capture;
        EXPECT_TRUE(test_app::frames_until(app, shared, std::chrono::seconds(20), [](const RekoApp& a) {
            return a.state().history_notice &&
                   a.state().history_notice->starts_with("Watch history could not be saved: ");
        })) << "the failed write reaches the window";
        for (int frame = 0; frame < 10; ++frame) sync(app, shared);
        for (const auto& e : capture.events())
            if (e.message.starts_with("migrated legacy shared Reko history locally")) ++migrations;
    }
    EXPECT_EQ(migrations, 1u) << "migrated once, not every frame";
    EXPECT_TRUE(app.history().legacy_migrated());
    EXPECT_NE(std::ranges::find(app.state().history, std::string("legacy_video")), app.state().history.end());

    std::filesystem::remove(folder);
    ASSERT_TRUE(app.apply_owner_history_action(OwnerHistoryAction::SetEntry{"vid_1", 9000, true, "m-now"}));
    EXPECT_TRUE(test_app::frames_until(app, shared, std::chrono::seconds(20), [](const RekoApp& a) {
        return !a.state().history_notice;
    })) << "a write that works clears the notice";
    { RekoApp closed = std::move(app); }  // closing waits for the history writer
    HistoryStore reopened = HistoryStore::open_at(*path);
    EXPECT_TRUE(reopened.legacy_migrated());
    EXPECT_TRUE(reopened.index().records("legacy_video"));
    EXPECT_TRUE(reopened.index().records("vid_1"));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace reko
