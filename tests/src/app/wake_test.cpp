// Which news wakes the window, and that nothing else does: the application in the window's own
// frame loop, without a window system. After each frame the loop waits as long as
// `wait_timeout` allows; none means until an event comes, and the only events here are the ones
// a producer of news posts through the window's wake handle.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/launch.h"
#include "platform/base/log.h"
#include "platform/ui/app.h"
#include "platform/ui/launch/frame_loop.h"
#include "tests/support/app/app_fixture.h"
#include "tests/support/image_bytes.h"
#include "tests/support/temp_dir.h"

namespace reko {
namespace {

using namespace std::chrono_literals;
using test_app::FakeDevices;
using test_app::FakeFetch;
namespace ui = mavo_ui::widget;

constexpr auto k_patience = 20s;

// An image host that answers each address only once the test lets it. Its loading threads may
// outlive the test's objects, so what they wait on is shared with them.
class HeldImages {
public:
    ~HeldImages() { release_all(); }

    mavo_ui::image_store::ImageStore store() const {
        return mavo_ui::image_store::ImageStore(
            [gate = gate_](const std::string& address) -> std::optional<std::vector<uint8_t>> {
                std::unique_lock lock(gate->mutex);
                gate->asked.emplace(address, false);
                gate->changed.notify_all();
                if (!gate->changed.wait_for(lock, k_patience, [&] { return gate->all || gate->asked[address]; }))
                    return std::nullopt;
                return test_support::encode_png(8, 8, test_support::solid_rgba(8, 8, 200, 40, 20));
            });
    }
    // Lets the first address asked for through, once one has been; false when none is.
    bool release_one() {
        {
            std::unique_lock lock(gate_->mutex);
            if (!gate_->changed.wait_for(lock, k_patience, [&] { return !gate_->asked.empty(); })) return false;
            gate_->asked.begin()->second = true;
        }
        gate_->changed.notify_all();
        return true;
    }
    void release_all() {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->all = true;
        }
        gate_->changed.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, bool> asked;
        bool all = false;
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// After a search, with thumbnails to load.
Catalogue searched() {
    Catalogue state = test_app::small_catalogue();
    for (Video& video : state.videos) video.thumbnail_url = "https://img.example/thumb/" + video.id;
    state.route = Route::search("alpha");
    state.search_text = "alpha";
    state.search_query = "alpha";
    state.search_video_ids = {"vid_1", "vid_2", "vid_3"};
    return state;
}

// The live window on History, whose rows the catalogue does not know yet.
Catalogue unknown_history() {
    Catalogue state = test_app::small_catalogue();
    state.route = Route::history();
    for (int i = 0; i < 6; ++i) state.history.push_back("unknown_" + std::to_string(i));
    return state;
}

// The application in a window's frame loop. The window's wake handle tells the test when news
// comes; frames run only when the loop would run them.
struct SleepingWindow {
    enum class Page { Search, LiveHistory };

    explicit SleepingWindow(Page page = Page::Search)
        : app((page == Page::Search ? test_app::make_app(fetch, searched())
                                    : test_app::make_live_app(fetch, unknown_history()))
                  .with_image_store(images.store())
                  .with_device_sync(std::move(*devices.handle))) {
        register_actions(host);
        host.wake_handle().set_waker([this] {
            { std::lock_guard lock(mutex); }
            woken_cv.notify_all();
        });
        // A request the worker is busy with: the window waits for its answer. (The live window
        // asks for the home feed itself.)
        if (page == Page::Search) app.submit_fetch(FetchRequest::search("alpha"));
    }
    ~SleepingWindow() {
        // Nobody is woken once the window is going.
        host.wake_handle().close();
        images.release_all();
    }

    // Frames as the window runs them, until it would wait for an event or a timer.
    void run_frames() {
        for (int i = 0; i < 10; ++i) {
            (void)host.wake_handle().take_pending();
            loop.run_frame(app, [this](const mavo_ui::Scene&, std::span<const mavo_ui::Rect>) { ++presented; });
            if (!loop.wants_another_frame()) return;
        }
        ADD_FAILURE() << "the window never settles";
    }
    // How long the loop would wait now; none is until an event comes.
    std::optional<std::chrono::milliseconds> timer() const {
        return mavo_ui::launch::wait_timeout(app, ui::Clock::now());
    }
    // Whether news came before the deadline.
    bool woken() {
        std::unique_lock lock(mutex);
        return woken_cv.wait_for(lock, k_patience, [&] { return host.wake_handle().take_pending(); });
    }

    HeldImages images;
    FakeFetch fetch;
    FakeDevices devices;
    mavo_ui::app::App host{"org.example.wake"};
    mavo::doc::Document document;
    RekoApp app;
    mavo_ui::launch::FrameLoop loop{host, document, mavo_ui::theme::Theme::dark(), {1280, 800}, 1.0};
    std::mutex mutex;
    std::condition_variable woken_cv;
    int presented = 0;
};

SyncStatus syncing() {
    SyncStatus status;
    status.kind = sync_kind::k_syncing;
    status.text = "Syncing";
    return status;
}

TEST(WindowWake, EachProducerOfNewsWakesTheSleepingWindowAndNothingElseDoes) {
    struct Producer {
        const char* name;
        // Runs on a thread of its own, as the producer does.
        std::function<void(SleepingWindow&)> send;
        std::function<bool(const SleepingWindow&)> shown;
    };
    const Producer producers[] = {
        {"a note from the fetch worker",
         [](SleepingWindow& w) {
             w.fetch.send(worker_note::Dislikes{"vid_1", 42});
         },
         [](const SleepingWindow& w) { return w.app.state().dislikes.contains("vid_1"); }},
        {"a picture the image store has loaded", [](SleepingWindow& w) { ASSERT_TRUE(w.images.release_one()); },
         [](const SleepingWindow& w) { return w.app.images()->cached_bytes() > 0; }},
        {"an update from the device-sync worker",
         [](SleepingWindow& w) { ASSERT_TRUE(w.devices.send.try_send(sync_update::Status{syncing()})); },
         [](const SleepingWindow& w) { return w.app.device_sync().status() == syncing(); }},
    };
    for (const Producer& producer : producers) {
        SCOPED_TRACE(producer.name);
        SleepingWindow window;
        window.run_frames();
        ASSERT_GT(window.app.images()->pending(), 0u) << "thumbnails are loading";
        EXPECT_EQ(window.timer(), std::nullopt) << "a search outstanding and pictures loading keep no timer";
        EXPECT_FALSE(window.host.wake_handle().take_pending()) << "nothing has news yet";

        std::thread([&] { producer.send(window); }).join();
        ASSERT_TRUE(window.woken()) << "the window is woken";
        window.run_frames();
        EXPECT_TRUE(producer.shown(window)) << "the woken frame takes the news";
        EXPECT_EQ(window.timer(), std::nullopt) << "and the window sleeps again";
    }
}

// The history's writer saves behind the window; what it learns there (here: that the save failed)
// wakes the sleeping window, which then says so.
TEST(WindowWake, TheHistoryWritersNewsWakesTheSleepingWindow) {
    test_support::TempDir dir;
    const std::filesystem::path path = dir.path() / "history" / "owner.automerge";
    SleepingWindow window;
    window.app = std::move(window.app).with_history(HistoryStore::open_at(path));
    window.run_frames();
    EXPECT_EQ(window.timer(), std::nullopt);
    EXPECT_FALSE(window.host.wake_handle().take_pending()) << "nothing has news yet";

    // A file where the history's folder belongs: the save behind the window fails.
    { std::ofstream(path.parent_path()) << "in the way"; }
    ASSERT_TRUE(window.app.apply_owner_history_action(OwnerHistoryAction::SetEntry{"vid_1", 1000, true, "m-1"}));
    ASSERT_TRUE(window.woken()) << "the writer's news wakes the window";
    window.run_frames();
    ASSERT_TRUE(window.app.state().history_notice);
    EXPECT_TRUE(window.app.state().history_notice->starts_with("Watch history could not be saved: "));
    EXPECT_EQ(window.timer(), std::nullopt) << "and the window sleeps again";
    std::filesystem::remove(path.parent_path());
}

// Rows on screen that the catalogue does not know are asked for only while the worker is free:
// its becoming free wakes the sleeping window, and that frame asks for them.
TEST(WindowWake, TheWorkerBecomingFreeWakesTheWindowToAskForTheRowsOnScreen) {
    SleepingWindow window(SleepingWindow::Page::LiveHistory);
    window.run_frames();
    EXPECT_EQ(window.fetch.take_requests(), std::vector<FetchRequest>{FetchRequest::trending()})
        << "the rows wait while the home feed is fetched";
    EXPECT_EQ(window.timer(), std::nullopt) << "and the window sleeps meanwhile";
    EXPECT_FALSE(window.host.wake_handle().take_pending());

    std::thread([&] { window.fetch.finish_requests(); }).join();
    ASSERT_TRUE(window.woken()) << "the worker becoming free wakes the window";
    window.run_frames();
    const std::vector<FetchRequest> asked = window.fetch.take_requests();
    ASSERT_FALSE(asked.empty()) << "the woken frame asks for the rows on screen";
    for (const FetchRequest& request : asked) EXPECT_EQ(request.kind, FetchKind::VideoFacts) << request.text;
    EXPECT_EQ(window.timer(), std::nullopt) << "and the window sleeps again while they are fetched";
}

// A loaded picture reaches the screen in the frame it wakes.
TEST(WindowWake, ALoadedThumbnailIsDrawnByTheFrameItWakes) {
    SleepingWindow window;
    window.run_frames();
    const int before = window.presented;
    ASSERT_TRUE(window.images.release_one());
    ASSERT_TRUE(window.woken());
    window.run_frames();
    EXPECT_EQ(window.presented, before + 1);
}

// More notes than one frame takes: the rest come with the next display frame, not the next event.
// (Notes that change nothing on screen, so no rebuild brings the next frame sooner.)
TEST(WindowWake, NotesBeyondWhatAFrameTakesAreTakenByTheNextDisplayFrame) {
    SleepingWindow window;
    window.run_frames();
    mavo::log::Capture log;
    for (int i = 0; i < 40; ++i) window.fetch.send(worker_note::Log{"note " + std::to_string(i)});
    ASSERT_TRUE(window.woken());
    window.run_frames();
    EXPECT_EQ(window.timer(), mavo_ui::launch::k_display_frame) << "eight notes still wait";
    window.run_frames();
    EXPECT_EQ(window.timer(), std::nullopt);
    size_t taken = 0;
    for (const auto& e : log.events()) taken += e.message == "reko worker note";
    EXPECT_EQ(taken, 40u);
}

}  // namespace
}  // namespace reko
