/*
 * Builds the application that tests drive, with every outside dependency replaced by something the
 * test holds. A global test environment first points the home and XDG variables at one temporary
 * folder for the whole test program. FakeFetch and FakeDevices create channel pairs and keep one
 * end of each for the test, while the application receives the other ends through a spawner
 * closure or a prepared handle. The builder helpers assemble the app from a catalogue, and send,
 * run_intents and frames_until push events and frame steps through it the way the frame loop
 * would.
 */
#include "tests/support/app/app_fixture.h"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/media/engine.h"
#include "tests/support/temp_dir.h"

namespace reko::test_app {

namespace {

// The owner id file and the history file land here, not in the user's own folders.
class PrivateDirectories : public ::testing::Environment {
public:
    // Runs once before the first test. The last argument of setenv is 1, so values the shell
    // already set are overwritten.
    void SetUp() override {
        dir_ = std::make_unique<test_support::TempDir>();
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            ::setenv(name, dir_->path().c_str(), 1);
    }
    void TearDown() override { dir_.reset(); }

private:
    std::unique_ptr<test_support::TempDir> dir_;
};

// Registration happens during static initialisation, so no test needs to mention it; Google Test
// takes ownership of the environment object.
[[maybe_unused]] const auto* const k_environment = ::testing::AddGlobalTestEnvironment(new PrivateDirectories);

// Every creator gets 1000 subscribers and an avatar URL that ends in its id, so each channel has
// distinct, predictable fields.
Channel creator(std::string id, std::string name, std::string handle) {
    Channel c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.handle = std::move(handle);
    c.subscribers = 1000;
    c.avatar_url = "https://img.example/" + c.id;
    return c;
}

// The channel id and name are copied from `by`, so a clip always agrees with its creator; a clip
// with id "vid_2" gets the title "Title of vid_2".
Video clip(std::string id, const Channel& by, uint32_t duration) {
    Video v;
    v.id = std::move(id);
    v.title = "Title of " + v.id;
    v.channel_id = by.id;
    v.channel_name = by.name;
    v.duration = duration;
    return v;
}

}  // namespace

Catalogue small_catalogue() {
    Catalogue c = Catalogue::empty();
    c.channels = {creator("ch_a", "Alpha", "@alpha"), creator("ch_b", "Beta", "@beta")};
    // The sponsored clip is built separately so its segment list can be set before the clip is
    // copied into `c.videos`.
    Video sponsored = clip("vid_1", c.channels[0], 120);
    sponsored.sponsor = {Segment{SponsorCategory::Sponsor, 12.5, 30.0, 4}};
    // vid_1 and vid_2 belong to Alpha and vid_3 to Beta; the playlist below refers to the first
    // two by id.
    c.videos = {sponsored, clip("vid_2", c.channels[0], 300), clip("vid_3", c.channels[1], 60)};
    Playlist list;
    list.id = "pl_1";
    list.title = "List";
    list.channel_id = "ch_a";
    list.video_ids = {"vid_1", "vid_2"};
    c.playlists = {list};
    c.subscriptions = {"ch_a"};
    return c;
}

// The closure captures copies of the shared pointers, so the FakeFetch and every worker it spawns
// share the same Ends, flag and counter. Each call makes new channels and overwrites Ends, so the
// test's ends always belong to the most recent worker. The app keeps the request sender and the
// note receiver.
RekoApp::FetchSpawner FakeFetch::spawner() {
    return [ends = ends_, spawned = spawned_, unfinished = unfinished_] {
        auto requests = mavo::channel::bounded<FetchRequest>(k_fetch_request_capacity);
        auto notes = mavo::channel::bounded<WorkerNote>(k_worker_note_capacity);
        ends->requests = std::move(requests.receiver);
        ends->notes = std::move(notes.sender);
        *spawned = true;
        return FetchWorker(std::move(requests.sender), std::move(notes.receiver), unfinished);
    };
}

// try_send does not wait, so a note that cannot be queued immediately fails the current test
// instead of hanging it.
void FakeFetch::send(WorkerNote note) { ASSERT_TRUE(ends_->notes.try_send(std::move(note))); }

// Drains only what is already queued and returns at once; the vector is empty when the app has
// submitted nothing new.
std::vector<FetchRequest> FakeFetch::take_requests() {
    std::vector<FetchRequest> taken;
    while (auto request = ends_->requests.try_recv()) taken.push_back(std::move(*request));
    return taken;
}

// Commands travel on a bounded channel and updates on an unbounded one. The test keeps the command
// receiver and the update sender, and the handle gets the opposite ends.
FakeDevices::FakeDevices() {
    auto commands = mavo::channel::bounded<SyncCommand>(k_sync_command_capacity);
    auto updates = mavo::channel::unbounded<SyncUpdate>();
    received = std::move(commands.receiver);
    send = std::move(updates.sender);
    handle.emplace(DeviceSyncHandle::with_worker(std::move(commands.sender), std::move(updates.receiver)));
}

std::vector<SyncCommand> FakeDevices::take_commands() {
    std::vector<SyncCommand> taken;
    while (auto command = received.try_recv()) taken.push_back(std::move(*command));
    return taken;
}

RekoApp make_app(FakeFetch& fetch, Catalogue state, double width, double height) {
    return RekoApp::create()
        .with_state(std::move(state))
        .with_fetch_spawner(fetch.spawner())
        .with_viewport(width, height);
}

// start_live is called before the state and the spawner are attached, and the viewport is fixed at
// 1280 by 800.
RekoApp make_live_app(FakeFetch& fetch, Catalogue state) {
    return RekoApp::create()
        .start_live()
        .with_state(std::move(state))
        .with_fetch_spawner(fetch.spawner())
        .with_viewport(1280, 800);
}

// Each call uses a fresh EventCtx and an empty layout tree with a default node id, so nothing is
// carried over between events. The consumed flag is reported only when the caller passes a
// pointer.
void send(RekoApp& app, mavo::doc::Document& doc, const mavo_ui::widget::Event& event,
          mavo_ui::widget::Modifiers modifiers, double scale, bool* consumed) {
    mavo_ui::widget::EventCtx ctx;
    ctx.document = &doc;
    ctx.scale_factor = scale;
    mavo_ui::layout::LayoutTree tree;
    app.handle_event(event, modifiers, ctx, mavo_ui::layout::NodeId{}, tree);
    if (consumed) *consumed = ctx.consumed;
}

// The default Wheel event only carries the call into handle_event, where the queued intents are
// taken.
void run_intents(RekoApp& app, mavo::doc::Document& doc, std::vector<Intent> intents) {
    for (Intent& intent : intents) app.intents().push(std::move(intent));
    send(app, doc, mavo_ui::widget::Wheel{});
}

mavo_ui::widget::Event key(mavo_ui::widget::NamedKey named) {
    return mavo_ui::widget::KeyEvent{named, mavo_ui::widget::KeyState::Pressed, false};
}

mavo_ui::widget::Event text_key(std::string text) {
    return mavo_ui::widget::KeyEvent{std::move(text), mavo_ui::widget::KeyState::Pressed, false};
}

// The condition is checked after each frame, so a condition that is already true still costs one
// frame. A patience of zero returns false without running any frame. With 100 ms the loop runs
// about 20 frames, one every 5 ms plus the frame time.
bool frames_until(RekoApp& app, mavo::doc::Document& doc, std::chrono::milliseconds patience,
                  const std::function<bool(const RekoApp&)>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        app.sync(doc, mavo_ui::widget::SyncCtx{mavo_ui::widget::Clock::now()});
        app.take_structure_dirty();
        if (condition(app)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Port 1 on loopback refuses connections, so each request to these hosts fails immediately. The
// invidious list is emptied rather than pointed at the closed port.
FetchWorkerSetup closed_services_setup() {
    FetchWorkerSetup setup = FetchWorkerSetup::standard();
    const std::string closed = "http://127.0.0.1:1";
    setup.hosts.site = setup.hosts.images = setup.hosts.sponsorblock = setup.hosts.dearrow =
        setup.hosts.dearrow_thumbnails = setup.hosts.dislikes = closed;
    setup.hosts.invidious = {};
    setup.hosts.demo_clip = closed + "/clip.mp4";
    return setup;
}

// The settings are moved into the spawner, so every spawn starts a real worker with the same
// hosts. The media engine is swapped in after the app is built.
RekoApp live_app(FetchWorkerSetup setup) {
    RekoApp app = RekoApp::create()
                      .start_live()
                      .with_fetch_spawner([setup = std::move(setup)] { return api::spawn_fetch_worker(setup); })
                      .with_viewport(1280, 800);
    app.player()->set_engine(media::engine::MediaEngine::new_synthesized());
    return app;
}

}  // namespace reko::test_app
