// Local operations invoked through the registry, their notices, and the owner-local history.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "action_tree/resource_tree.h"
#include "action_tree/specs.h"
#include "history_store/owner_id.h"
#include "history_store/readers.h"
#include "library/dispatch.h"
#include "library/reader.h"
#include "library/reducer.h"
#include "platform/ui/shot_frame.h"
#include "tests/support/app/app_fixture.h"

namespace reko {
namespace {

using mavo_actions::EncodedAction;
using mavo_actions::OperationClass;
using test_app::FakeFetch;
using test_app::make_app;
namespace ui = mavo_ui::widget;

// Wraps the operation as the registry would invoke it: its declared class plus its JSON encoding
// under the reko operation kind. It is performed with a permissive permission context.
ui::OperationOutcome perform(RekoApp& app, const RekoOperation& operation) {
    ui::Operation invoked{operation_class(operation),
                          EncodedAction{std::string(k_reko_operation_kind), reko_operation_to_json(operation)}};
    return app.perform_operation(invoked, true, ui::PermissionContext::permissive());
}

// One table row: setup prepares a fresh application, and check receives the application afterwards
// together with every fetch request the operation caused.
struct OperationCase {
    std::string name;
    std::function<void(RekoApp&)> setup;
    RekoOperation operation;
    std::function<void(const RekoApp&, const std::vector<FetchRequest>&)> check;
};

// Check for an operation that is refused with a notice: the newest-first notice list starts with
// the given text, the route stays home and nothing is fetched.
std::function<void(const RekoApp&, const std::vector<FetchRequest>&)> notice_only(std::string notice) {
    return [notice](const RekoApp& app, const std::vector<FetchRequest>& requests) {
        ASSERT_FALSE(app.state().notices.empty());
        EXPECT_EQ(app.state().notices.front(), notice);
        EXPECT_EQ(app.state().route, Route::home());
        EXPECT_TRUE(requests.empty());
    };
}

TEST(Operations, EachOperationDoesItsWorkOrLeavesItsNotice) {
    using O = RekoOperation;
    const auto none = [](RekoApp&) {};
    // Ids that are empty, or work that needs a worker, storage or clipboard the test application
    // lacks, end in a notice; the other rows check the state change instead.
    const std::vector<OperationCase> cases = {
        {"no video id", none, O::OpenVideo{""}, notice_only("That video is no longer available")},
        {"no creator id", none, O::OpenChannel{""}, notice_only("That creator is no longer available")},
        {"no playlist id", none, O::OpenPlaylist{""}, notice_only("That playlist is no longer available")},
        {"download", none, O::Download{"vid_1"},
         notice_only("Downloads are unavailable for vid_1: no storage capability")},
        {"pair with an empty invite", none, O::PairDevice{""},
         notice_only("Paste a pairing invite first, or unlock the desktop secret broker")},
        {"pair without a worker", none, O::PairDevice{"invite"},
         notice_only("Paste a pairing invite first, or unlock the desktop secret broker")},
        {"sync without a worker", none, O::SyncDevices{}, notice_only("Device sync is unavailable")},
        {"approve without a worker", none, O::ApproveDevice{"p"}, notice_only("Device approval is unavailable")},
        {"revoke without a worker", none, O::RevokeDevice{"p"}, notice_only("Device revocation is unavailable")},
        {"share without a clipboard says so", none, O::Share{"vid_1"},
         notice_only("Could not copy link: https://youtu.be/vid_1")},
        {"known video offline", none, O::OpenVideo{"vid_3"},
         [](const RekoApp& app, const std::vector<FetchRequest>& requests) {
             // Opening a video in the catalogue moves to its watch page, puts it first in history
             // and starts playback.
             EXPECT_EQ(app.state().route, Route::watch("vid_3"));
             EXPECT_EQ(app.state().history.front(), "vid_3");
             EXPECT_TRUE(app.state().playing);
             // The only fetch is the community data for vid_3, built with the current settings.
             EXPECT_EQ(requests,
                       std::vector<FetchRequest>{FetchRequest::community_data("vid_3", app.state().settings)});
         }},
        // In the live window most creators, videos and playlists are unknown until their page asks.
        {"unknown video", none, O::OpenVideo{"gone"},
         [](const RekoApp& app, const auto&) {
             // Unknown ids are not refused: the route changes and no notice is left.
             EXPECT_EQ(app.state().route, Route::watch("gone"));
             EXPECT_TRUE(app.state().notices.empty());
         }},
        {"unknown creator", none, O::OpenChannel{"UCnew"},
         [](const RekoApp& app, const auto&) { EXPECT_EQ(app.state().route, Route::channel("UCnew")); }},
        {"unknown playlist", none, O::OpenPlaylist{"PLnew"},
         [](const RekoApp& app, const auto&) { EXPECT_EQ(app.state().route, Route::playlist("PLnew")); }},
        {"known creator", none, O::OpenChannel{"ch_b"},
         [](const RekoApp& app, const auto& requests) {
             EXPECT_EQ(app.state().route, Route::channel("ch_b"));
             // A creator already in the catalogue is opened without any fetch.
             EXPECT_TRUE(requests.empty());
         }},
        {"known playlist", none, O::OpenPlaylist{"pl_1"},
         [](const RekoApp& app, const auto&) { EXPECT_EQ(app.state().route, Route::playlist("pl_1")); }},
        {"navigate", none, O::Navigate{Route::settings()},
         [](const RekoApp& app, const auto&) {
             EXPECT_EQ(app.state().route, Route::settings());
             // Navigating pushes the previous route, home, onto the back stack.
             EXPECT_EQ(app.nav().back, std::vector<Route>{Route::home()});
         }},
        {"record history",
         [](RekoApp& app) {
             app.state_mut().history = {"vid_1", "vid_2"};
         },
         O::RecordHistory{"vid_2"},
         [](const RekoApp& app, const auto&) {
             // Recording vid_2 when history is {vid_1, vid_2} gives {vid_2, vid_1}: the entry
             // moves to the front and is not duplicated.
             EXPECT_EQ(app.state().history, (std::vector<std::string>{"vid_2", "vid_1"}));
         }},
        {"remove history drops every occurrence",
         [](RekoApp& app) {
             // Both vid_1 entries go, so {vid_1, vid_2, vid_1} becomes {vid_2}.
             app.state_mut().history = {"vid_1", "vid_2", "vid_1"};
         },
         O::RemoveHistory{"vid_1"},
         [](const RekoApp& app, const auto&) { EXPECT_EQ(app.state().history, std::vector<std::string>{"vid_2"}); }},
        {"clear history", [](RekoApp& app) { app.state_mut().history = {"vid_1"}; }, O::ClearHistory{},
         [](const RekoApp& app, const auto&) {
             EXPECT_TRUE(app.state().history.empty());
             EXPECT_EQ(app.state().notices, std::vector<std::string>{"Watch history cleared for this profile"});
         }},
        {"toggle sidebar", none, O::ToggleSidebar{},
         [](const RekoApp& app, const auto&) { EXPECT_EQ(app.sidebar_mode(), SidebarMode::Hidden); }},
    };
    // Each row gets its own fake fetch and application, so no state or request carries over
    // between rows.
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fetch;
        RekoApp app = make_app(fetch);
        c.setup(app);
        const ui::OperationOutcome outcome = perform(app, c.operation);
        // Every row must come back Handled with a successful result and a dirty application,
        // including rows that only leave a notice.
        EXPECT_EQ(outcome.kind, ui::OperationOutcome::Kind::Handled);
        EXPECT_TRUE(outcome.result);
        EXPECT_TRUE(app.is_dirty());
        c.check(app, fetch.take_requests());
    }
}

TEST(Operations, OwnerHistoryEntriesCarryTheirMutationIds) {
    FakeFetch fetch;
    RekoApp app = make_app(fetch);
    app.state_mut().profile = "user:abc";
    ASSERT_TRUE(perform(app, RekoOperation::RecordHistory{"vid_2"}).result);
    // The newest ten entries are asked for; exactly one must exist after a single record.
    const auto entries = app.history().index().newest(10);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].video_id, "vid_2");
    const auto record = app.history().index().state().records.record("vid_2");
    ASSERT_TRUE(record);
    // The mutation id joins the profile, the word watch, the video id and the watch time in
    // milliseconds, e.g. "user:abc:watch:vid_2:<watched_at_ms>".
    EXPECT_EQ(record->mutation_id, fmt::format("user:abc:watch:vid_2:{}", entries[0].watched_at_ms));
}

TEST(Operations, GoingLiveKeepsTheOwnerTheHistoryWasOpenedFor) {
    // The id is worked out once: when nothing can be stored a second call gives a new one, and
    // the model's mutation ids would then name another owner than the store's.
    Catalogue state = test_app::small_catalogue();
    state.profile = "user:opened-for";
    RekoApp app = RekoApp::create().with_state(std::move(state)).start_live();
    // The profile chosen before start_live must be the one the application still reports after it.
    EXPECT_EQ(app.state().profile, "user:opened-for");
}

struct RefusalCase {
    std::string name;
    OperationClass declared;
    EncodedAction action;
    ui::OperationOutcome::Kind kind;
    // Set only where the row expects a Handled outcome whose result carries this error text.
    std::optional<std::string> error;
};

TEST(Operations, ForeignMismatchedAndUndecodableInvocationsAreNotPerformed) {
    const std::string navigate = reko_operation_to_json(RekoOperation::Navigate{Route::settings()});
    // An action with no class, or under another kind, is left for others (NotHandled). A navigate
    // declared as an effect is claimed but rejected with the contract error.
    const std::vector<RefusalCase> cases = {
        {"document action class",
         OperationClass::None,
         {"reko.operation", navigate},
         ui::OperationOutcome::Kind::NotHandled,
         std::nullopt},
        {"another kind",
         OperationClass::Interface,
         {"other.operation", navigate},
         ui::OperationOutcome::Kind::NotHandled,
         std::nullopt},
        {"declared as an effect",
         OperationClass::Effect,
         {"reko.operation", navigate},
         ui::OperationOutcome::Kind::Handled,
         std::string(k_operation_contract_error)},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fetch;
        RekoApp app = make_app(fetch);
        const auto outcome =
            app.perform_operation(ui::Operation{c.declared, c.action}, true, ui::PermissionContext::permissive());
        EXPECT_EQ(outcome.kind, c.kind);
        if (c.error) {
            ASSERT_FALSE(outcome.result);
            EXPECT_EQ(outcome.result.error(), *c.error);
        }
        // No refused invocation may move the route or mark the application dirty.
        EXPECT_EQ(app.state().route, Route::home());
        EXPECT_FALSE(app.is_dirty());
    }

    FakeFetch fetch;
    RekoApp app = make_app(fetch);
    // Right kind and class, but JSON that does not decode to any operation: the invocation is
    // claimed as Handled, yet its result fails.
    const auto garbled =
        app.perform_operation(ui::Operation{OperationClass::Interface, {"reko.operation", "{\"Nope\":1}"}}, true,
                              ui::PermissionContext::permissive());
    EXPECT_EQ(garbled.kind, ui::OperationOutcome::Kind::Handled);
    EXPECT_FALSE(garbled.result);
}

// A subscription may be stored under the creator's handle or channel address (device sync
// imports them that way). Unsubscribing must write false under that stored key: writing it under
// the creator id would leave the subscription in the document.
TEST(Subscriptions, UnsubscribingNamesTheStoredEntryWhateverItsForm) {
    // The same creator stored three ways: by id, by handle and by channel address.
    for (const std::string entry : {"ch_a", "@alpha", "https://youtube.com/@alpha"}) {
        SCOPED_TRACE(entry);
        mavo::doc::Document doc;
        ASSERT_TRUE(apply_reko_action(RekoAction::SetSubscription{entry, true}, doc));
        Catalogue state = test_app::small_catalogue();
        // Clearing subscriptions makes the document the only source of the subscribed flag read
        // back next.
        state.subscriptions.clear();
        read_shared_library(doc, state);
        // is_subscribed must recognise ch_a from each of the three stored forms.
        ASSERT_TRUE(state.is_subscribed("ch_a"));

        // The creator resource's action, as the registry would run it.
        const mavo_actions::Resource resource = actions::build_creator_resource(state, *state.find_channel("ch_a"));
        const auto* subscribe = resource.find_action("subscribe");
        ASSERT_NE(subscribe, nullptr);
        auto decoded = reko_action_from_json(subscribe->fixed_payload()->json);
        ASSERT_TRUE(decoded);
        // The unsubscribe payload must carry the stored entry, not "ch_a", so false overwrites the
        // same key.
        EXPECT_EQ(*decoded, RekoAction(RekoAction::SetSubscription{entry, false}));
        // The action is applied to a copy reloaded from the saved bytes, so doc stays untouched
        // for the intent path below.
        auto by_resource = mavo::doc::Document::load(doc.save());
        ASSERT_TRUE(by_resource);
        ASSERT_TRUE(apply_reko_action(*decoded, *by_resource));
        Catalogue after_resource = state;
        read_shared_library(*by_resource, after_resource);
        EXPECT_FALSE(after_resource.is_subscribed("ch_a"));

        // The subscribe button on the creator page.
        FakeFetch fetch;
        RekoApp app = make_app(fetch, state);
        // The toggle must reach both the in-memory state and the shared document, and each must
        // now read as unsubscribed.
        test_app::run_intents(app, doc, {Intent::ToggleSubscription{"ch_a"}});
        EXPECT_FALSE(app.state().is_subscribed("ch_a"));
        Catalogue after_intent = state;
        read_shared_library(doc, after_intent);
        EXPECT_FALSE(after_intent.is_subscribed("ch_a"));
    }
}

TEST(OwnerHistory, AStoreNeedingRecoveryKeepsItsFileAndRefusesNewEntries) {
    // The history file for this process's owner is overwritten with bytes that are not a history
    // document, and removed at the end of the test.
    const std::string owner = history_store::owner_id();
    const auto path = history_file_path(owner);
    ASSERT_TRUE(path.has_value());
    std::filesystem::create_directories(path->parent_path());
    { std::ofstream(*path, std::ios::binary) << "not a history document"; }

    FakeFetch fetch;
    RekoApp app = RekoApp::create().with_fetch_spawner(fetch.spawner());
    mavo::doc::Document doc;
    // Frames are run for up to 20 seconds until the history store reports that it is no longer
    // opening.
    ASSERT_TRUE(test_app::frames_until(app, doc, std::chrono::seconds(20),
                                       [](const RekoApp& a) { return !a.history().opening(); }));
    EXPECT_EQ(app.state().history_notice, k_history_recovery_notice);
    const std::vector<std::string> before = app.state().history;

    // The operation itself still succeeds, but history and the recovery notice stay as they were.
    ASSERT_TRUE(perform(app, RekoOperation::RecordHistory{"vid_donut"}).result);
    EXPECT_EQ(app.state().history, before);
    EXPECT_EQ(app.state().history_notice, k_history_recovery_notice);
    std::ifstream kept(*path, std::ios::binary);
    // The unreadable file must be kept byte for byte rather than replaced.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a history document");
    std::filesystem::remove(*path);
}

}  // namespace
}  // namespace reko

namespace reko {
namespace {

// The watch page's play-pause and share controls act on the video it shows, and exist only there.
TEST(WatchControls, BindToTheWatchedVideoAndOnlyOnItsPage) {
    struct Case {
        Route route;
        std::vector<std::string> bound;
    };
    // A video missing from the catalogue binds no watch controls, and neither does the home page.
    const Case cases[] = {
        {Route::watch("vid_2"),
         {"reko.watch.play-pause: reko.current:vid_2/play-pause", "reko.watch.share: reko.current:vid_2/share"}},
        {Route::watch("vid_3"),
         {"reko.watch.play-pause: reko.current:vid_3/play-pause", "reko.watch.share: reko.current:vid_3/share"}},
        {Route::watch("vid_unknown"), {}},
        {Route::home(), {}},
    };
    FakeFetch fetch;
    RekoApp app = make_app(fetch);
    mavo::doc::Document doc;
    mavo_ui::launch::shot_frame::ShotFrame frame(1280, 800, ui::Theme::dark());
    for (const Case& c : cases) {
        // Each case navigates the same application, then syncs and lays out the frame so the
        // bindings reflect the new page.
        test_app::run_intents(app, doc, {Intent::Navigate{c.route}});
        frame.sync(app);
        ASSERT_TRUE(frame.layout(app));
        std::vector<std::string> bound;
        // Only controls whose ids start with "reko.watch." are collected, each paired with the
        // encoded address it is bound to.
        for (const auto& control : app.control_action_bindings())
            if (control.control_id.starts_with("reko.watch."))
                bound.push_back(control.control_id + ": " + control.binding.address().encode());
        // The route argument is printed with any mismatch to show which case failed.
        EXPECT_EQ(bound, c.bound) << c.route.arg;
    }
}

}  // namespace
}  // namespace reko
