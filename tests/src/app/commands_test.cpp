// The commands a control shares with an action address: pushed as an intent or invoked as an
// operation, each does exactly the same to the window, the workers and the user's data.

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "action_tree/specs.h"
#include "platform/base/overloaded.h"
#include "platform/ui/widget/local_state.h"
#include "tests/support/app/app_fixture.h"

namespace reko {
namespace {

using test_app::FakeDevices;
using test_app::FakeFetch;
namespace ui = mavo_ui::widget;

// Turns each device command into a short string so that the commands from the two runs can be
// compared by value. A Sync prints how many links its snapshot made, so "sync 1" means one link. A
// Pair prints whatever take() yields, or nothing after "pair " when it yields no value.
std::string describe(const SyncCommand& command) {
    return std::visit(
        mavo::Overloaded{
            [](const sync_command::Pair& p) { return fmt::format("pair {}", p.invite->take().value_or("")); },
            [](const sync_command::Approve& a) { return fmt::format("approve {}", a.peer_id); },
            [](const sync_command::Revoke& r) { return fmt::format("revoke {}", r.peer_id); },
            [](const sync_command::Sync& s) { return fmt::format("sync {}", s.snapshot.made_links().size()); },
            [](const sync_command::Shutdown&) { return std::string("shutdown"); },
        },
        command);
}

// Everything a command may change that anyone can see.
struct Observed {
    Route route;
    std::vector<Route> back;
    std::vector<std::string> notices;
    std::vector<std::string> history;
    SidebarMode sidebar = SidebarMode::Hidden;
    bool playing = false;
    std::string search_text;
    std::string search_field;
    std::vector<FetchRequest> requests;
    std::vector<std::string> device_commands;
    // The device whose revocation waits for a second press.
    std::optional<std::string> confirm_revoke;
    bool dirty = false;
    // The defaulted comparison covers every field, so the control run and the address run must
    // agree on all of them, the commands sent included.
    bool operator==(const Observed&) const = default;
};

// After the frame that follows: the stream of an opened video is asked for by the frame's player
// rules, which the event runs at once and an invoked operation meets at the next sync.
Observed observe(RekoApp& app, mavo::doc::Document& doc, FakeFetch& fetch, FakeDevices& devices) {
    // This is read before the frame's sync, so it records whether the command itself marked the
    // window changed.
    const bool dirty = app.is_dirty();
    app.sync(doc, ui::SyncCtx{ui::Clock::now()});
    std::vector<std::string> commands;
    for (const SyncCommand& command : devices.take_commands()) commands.push_back(describe(command));
    // search_field comes from the search widget's own cell rather than the model, so a case can
    // check what the field visibly holds.
    return Observed{app.state().route,
                    app.nav().back,
                    app.state().notices,
                    app.state().history,
                    app.sidebar_mode(),
                    app.state().playing,
                    app.state().search_text,
                    ui::local_state::get(*app.search_cell()),
                    fetch.take_requests(),
                    std::move(commands),
                    app.device_sync().status().confirm_revoke,
                    dirty};
}

// gtest prints this when two Observed values differ. It shows a summary with counts, followed by
// each notice in full.
std::ostream& operator<<(std::ostream& out, const Observed& o) {
    out << "route " << o.route.arg << ", " << o.notices.size() << " notices, " << o.requests.size() << " requests, "
        << o.device_commands.size() << " device commands, sidebar " << int(o.sidebar) << ", playing " << o.playing;
    for (const std::string& notice : o.notices) out << "\n  notice: " << notice;
    return out;
}

enum class Devices { None, Demo };

// Each case lists its fields in this order inside the table's braces, so reordering the fields
// would shift the meaning of every entry.
struct Case {
    std::string name;
    bool live = false;
    double width = 1280;
    Devices devices = Devices::None;
    std::function<void(RekoApp&)> setup;
    Intent intent;
    RekoOperation operation;
    // What the invite field holds when the control is used (the operation carries it instead).
    std::string typed_invite;
    // Checked on one run; the other must then agree with it.
    std::function<void(const Observed&)> check;
};

struct Run {
    FakeFetch fetch;
    FakeDevices devices;
    mavo::doc::Document doc;
    std::optional<RekoApp> app;

    // The app is kept in an optional because the builder calls take it by value and return a new
    // app, which emplace then puts in place of the old one.
    explicit Run(const Case& c) {
        Catalogue state = test_app::small_catalogue();
        state.history = {"vid_3"};
        app.emplace(c.live ? test_app::make_live_app(fetch, state) : test_app::make_app(fetch, state, c.width, 800));
        if (c.width != 1280) app.emplace(std::move(*app).with_viewport(c.width, 800));
        // The demo status gives the handle its peers: peers[0] is already approved and peers[1] is
        // waiting. The approve and revoke cases depend on this.
        if (c.devices == Devices::Demo) {
            app.emplace(std::move(*app).with_device_sync(std::move(*devices.handle)));
            EXPECT_TRUE(devices.send.try_send(sync_update::Status{DeviceSyncHandle::demo().status()}));
        }
        // The first frame's requests and snapshot are the window's own, not the command's.
        app->sync(doc, ui::SyncCtx{ui::Clock::now()});
        (void)app->take_structure_dirty();
        // setup runs after the first frame and before the requests and commands are drained, so
        // anything it causes is not counted as the command's effect.
        if (c.setup) c.setup(*app);
        (void)fetch.take_requests();
        (void)devices.take_commands();
    }
};

Observed from_control(const Case& c) {
    Run run(c);
    // The control reads the invite from the pending invite field, so the text is written there
    // under that field's mutex. The address run leaves the field empty and passes the invite
    // inside the operation.
    if (!c.typed_invite.empty()) {
        auto invite = run.app->device_sync().pending_invite();
        std::lock_guard lock(invite->mutex);
        invite->text = c.typed_invite;
    }
    test_app::run_intents(*run.app, run.doc, {c.intent});
    return observe(*run.app, run.doc, run.fetch, run.devices);
}

Observed from_address(const Case& c) {
    Run run(c);
    // The operation is encoded as JSON under the reko operation kind, so it goes through the same
    // decoding path as an invocation by address.
    const ui::Operation invoked{
        operation_class(c.operation),
        mavo_actions::EncodedAction{std::string(k_reko_operation_kind), reko_operation_to_json(c.operation)}};
    const auto outcome = run.app->perform_operation(invoked, true, ui::PermissionContext::permissive());
    // Even cases that end in a notice, such as pairing without an invite, must come back as
    // handled with a result; the refusal shows up only in what is observed.
    EXPECT_EQ(outcome.kind, ui::OperationOutcome::Kind::Handled);
    EXPECT_TRUE(outcome.result);
    return observe(*run.app, run.doc, run.fetch, run.devices);
}

// This check is for refusals: the first notice must match the text, and no device command may have
// gone out.
std::function<void(const Observed&)> notice(std::string text) {
    return [text](const Observed& o) {
        ASSERT_FALSE(o.notices.empty());
        EXPECT_EQ(o.notices.front(), text);
        EXPECT_TRUE(o.device_commands.empty());
    };
}

// This check is for success: exactly one command equal to the given string, and no notice.
std::function<void(const Observed&)> device_command(std::string command) {
    return [command](const Observed& o) {
        EXPECT_EQ(o.device_commands, std::vector<std::string>{command});
        EXPECT_TRUE(o.notices.empty());
    };
}

TEST(Commands, EachSharedCommandDoesTheSameFromAControlAndAnActionAddress) {
    using O = RekoOperation;
    const std::string tablet = DeviceSyncHandle::demo().status().peers[1].id;  // waiting for approval
    // The phone is approved already, so approving it again must fail with a notice, while revoking
    // it is allowed.
    const std::string phone = DeviceSyncHandle::demo().status().peers[0].id;
    const std::vector<Case> cases = {
        {"navigate", false, 1280, Devices::None, nullptr, Intent::Navigate{Route::settings()},
         O::Navigate{Route::settings()}, "",
         [](const Observed& o) { EXPECT_EQ(o.back, std::vector<Route>{Route::home()}); }},
        {"navigate to a search fills the field", false, 1280, Devices::None, nullptr,
         Intent::Navigate{Route::search("synth")}, O::Navigate{Route::search("synth")}, "",
         [](const Observed& o) { EXPECT_EQ(o.search_field, "synth"); }},
        {"navigate in a compact window folds the sidebar", false, 600, Devices::None,
         [](RekoApp& app) { app.set_sidebar_mode(SidebarMode::Shown); }, Intent::Navigate{Route::trending()},
         O::Navigate{Route::trending()}, "", [](const Observed& o) { EXPECT_EQ(o.sidebar, SidebarMode::Hidden); }},
        {"open a known video", true, 1280, Devices::None, nullptr, Intent::OpenVideo{"vid_2"}, O::OpenVideo{"vid_2"},
         "",
         [](const Observed& o) {
             // Run seeds the history with vid_3, so a front entry of vid_2 shows that opening the
             // video put it on top.
             EXPECT_EQ(o.history.front(), "vid_2");
             // The stream is requested by the player rules during the sync in observe, which is
             // why it comes last among the requests.
             EXPECT_EQ(o.requests.back(), FetchRequest::stream("vid_2"));
         }},
        {"open a video the catalogue does not know", true, 1280, Devices::None, nullptr, Intent::OpenVideo{"vid_new"},
         O::OpenVideo{"vid_new"}, "",
         [](const Observed& o) {
             EXPECT_EQ(o.route, Route::watch("vid_new"));
             // An unknown video is fetched by id; other requests, such as its stream, may sit
             // alongside it, so only its presence is checked.
             EXPECT_NE(std::ranges::find(o.requests, FetchRequest::video("vid_new")), o.requests.end());
         }},
        {"open a creator the catalogue does not know", true, 1280, Devices::None, nullptr, Intent::OpenChannel{"UCnew"},
         O::OpenChannel{"UCnew"}, "",
         [](const Observed& o) {
             EXPECT_EQ(o.route, Route::channel("UCnew"));
             // An unknown creator yields exactly one channel request and no notice, so the route
             // opens while the data loads.
             EXPECT_EQ(o.requests, std::vector<FetchRequest>{FetchRequest::channel("UCnew")});
             EXPECT_TRUE(o.notices.empty());
         }},
        {"open a known playlist", true, 1280, Devices::None, nullptr, Intent::OpenPlaylist{"pl_1"},
         O::OpenPlaylist{"pl_1"}, "",
         [](const Observed& o) { EXPECT_EQ(o.requests, std::vector<FetchRequest>{FetchRequest::playlist("pl_1")}); }},
        {"clear the history", false, 1280, Devices::None, nullptr, Intent::ClearHistory{}, O::ClearHistory{}, "",
         [](const Observed& o) {
             EXPECT_TRUE(o.history.empty());
             EXPECT_EQ(o.notices, std::vector<std::string>{"Watch history cleared for this profile"});
         }},
        {"play or pause", false, 1280, Devices::None, nullptr, Intent::TogglePlayback{}, O::TogglePlayback{}, "",
         nullptr},
        {"share", false, 1280, Devices::None, [](RekoApp& app) { app.navigate(Route::watch("vid_1")); },
         Intent::Share{"vid_1"}, O::Share{"vid_1"}, "", [](const Observed& o) { EXPECT_EQ(o.notices.size(), 1u); }},
        {"sidebar", false, 1280, Devices::None, nullptr, Intent::ToggleSidebar{}, O::ToggleSidebar{}, "",
         [](const Observed& o) { EXPECT_EQ(o.sidebar, SidebarMode::Hidden); }},
        {"pair with an invite", false, 1280, Devices::Demo, nullptr, Intent::PairDevice{}, O::PairDevice{"grayjay://x"},
         "grayjay://x", device_command("pair grayjay://x")},
        {"pair without an invite", false, 1280, Devices::Demo, nullptr, Intent::PairDevice{}, O::PairDevice{""}, "",
         notice("Paste a pairing invite first, or unlock the desktop secret broker")},
        {"pair without a worker", false, 1280, Devices::None, nullptr, Intent::PairDevice{},
         O::PairDevice{"grayjay://x"}, "grayjay://x",
         notice("Paste a pairing invite first, or unlock the desktop secret broker")},
        {"sync", false, 1280, Devices::Demo, nullptr, Intent::SyncDevices{}, O::SyncDevices{}, "",
         device_command("sync 1")},
        {"sync without a worker", false, 1280, Devices::None, nullptr, Intent::SyncDevices{}, O::SyncDevices{}, "",
         notice("Device sync is unavailable")},
        {"approve a device waiting for it", false, 1280, Devices::Demo, nullptr, Intent::ApproveDevice{tablet},
         O::ApproveDevice{tablet}, "", device_command("approve " + tablet)},
        {"approve a device approved already", false, 1280, Devices::Demo, nullptr, Intent::ApproveDevice{phone},
         O::ApproveDevice{phone}, "", notice("Device approval is unavailable")},
        {"revoke asks for a second press", false, 1280, Devices::Demo, nullptr, Intent::RevokeDevice{phone},
         O::RevokeDevice{phone}, "",
         [phone](const Observed& o) {
             // The first press only arms the confirmation: confirm_revoke names the phone, and
             // nothing is sent.
             EXPECT_TRUE(o.device_commands.empty());
             EXPECT_TRUE(o.notices.empty());
             EXPECT_EQ(o.confirm_revoke, phone);
         }},
        {"revoke pressed again", false, 1280, Devices::Demo,
         [phone](RekoApp& app) {
             // setup makes the first press with a throwaway document. Both runs call setup, so the
             // case's own intent or operation is the second press, and that press sends the
             // revoke.
             mavo::doc::Document doc;
             test_app::run_intents(app, doc, {Intent::RevokeDevice{phone}});
         },
         Intent::RevokeDevice{phone}, O::RevokeDevice{phone}, "", device_command("revoke " + phone)},
        {"revoke a device nobody knows", false, 1280, Devices::Demo, nullptr, Intent::RevokeDevice{"unknown"},
         O::RevokeDevice{"unknown"}, "", notice("Device revocation is unavailable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each path gets its own fresh Run, so neither sees state left by the other.
        const Observed control = from_control(c);
        const Observed address = from_address(c);
        EXPECT_EQ(control, address);
        // Every case must mark the window changed, including play or pause, which has no check of
        // its own.
        EXPECT_TRUE(control.dirty);
        // The check runs on the control result only, because the line above has already required
        // the address result to equal it.
        if (c.check) c.check(control);
    }
}

}  // namespace
}  // namespace reko
