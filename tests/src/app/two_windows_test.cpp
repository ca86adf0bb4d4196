// Two windows on one profile, each the application in the window's own frame loop, saving its
// library behind its frames as the launch does. The user presses in one, then in the other: every
// press does what its control showed it would, and the file keeps every press.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/launch.h"
#include "library/library_view.h"
#include "platform/ui/app.h"
#include "platform/ui/launch/document_saver.h"
#include "platform/ui/launch/frame_loop.h"
#include "platform/ui/persist.h"
#include "tests/support/app/app_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/held_folder.h"
#include "tests/support/ui/screen_harness.h"

namespace reko {
namespace {

namespace fs = std::filesystem;
namespace ui = mavo_ui::widget;
using mavo_ui::persist::PersistedDocument;
using test_app::FakeFetch;

constexpr const char* k_video = "vid_3";
constexpr const char* k_creator = "ch_b";

enum class Control { Like, Queue, Subscribe };

// One window of the profile, on the watch page of a video whose creator it does not follow.
struct ProfileWindow {
    explicit ProfileWindow(const fs::path& file)
        : app(test_app::make_app(fetch)), store(PersistedDocument::open_at(file, options(disk))) {
        register_actions(host);
        app.state_mut().route = Route::watch(k_video);
        turn();
    }
    ~ProfileWindow() { disk->let_go(); }

    static mavo_ui::persist::Options options(const std::shared_ptr<mavo_ui::testing::HeldFolder>& disk) {
        mavo_ui::persist::Options options;
        options.lock_folder = disk->lock_folder();
        return options;
    }

    // One turn of the window's loop: a frame with whatever input came, the save behind it, and
    // the frames that are due at once after it; then the loop would wait for the next event.
    void turn() {
        bool again = true;
        while (again) {
            loop.run_frame(app, [](const mavo_ui::Scene&, std::span<const mavo_ui::Rect>) {});
            const bool news = saver.after_frame();
            again = loop.wants_another_frame() || news;
        }
    }

    // What the control shows now, from the model the page on screen was built from.
    bool shown(Control control) const {
        switch (control) {
            case Control::Like:
                return app.state().is_liked(k_video);
            case Control::Queue:
                return app.state().is_queued(k_video);
            case Control::Subscribe:
                return app.state().is_subscribed(k_creator);
        }
        return false;
    }

    // A quick click: the pointer comes, presses and lets go, all before the next frame.
    void click(Control control) {
        const std::string id = control == Control::Like    ? "like_btn"
                               : control == Control::Queue ? "queue_btn_vid_3"
                                                           : "subscribe_btn";
        const ui::Widget* button = testing::find_by_id(app, id);
        ASSERT_NE(button, nullptr) << id;
        const mavo_ui::Point at = button->bounds().center();
        loop.queue_input({ui::PointerMoved{at}, {}});
        loop.queue_input({ui::PointerButton{0, ui::ButtonState::Pressed}, {}});
        loop.queue_input({ui::PointerButton{0, ui::ButtonState::Released}, {}});
        turn();
    }

    void wait_for_save() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (store.saving_behind() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(store.saving_behind()) << "the save never ended";
    }
    // The save under way ends and wakes the window, whose next turn takes it in.
    void save_ends() {
        wait_for_save();
        turn();
    }
    // The same up to the save taken in: a click that comes now came before the frame that would
    // show what the save brought.
    void save_ends_unshown() {
        wait_for_save();
        loop.run_frame(app, [](const mavo_ui::Scene&, std::span<const mavo_ui::Rect>) {});
        (void)saver.after_frame();
    }

    // A busy machine: while held, the window's saves wait before they touch the folder.
    std::shared_ptr<mavo_ui::testing::HeldFolder> disk = mavo_ui::testing::HeldFolder::make(false);
    FakeFetch fetch;
    RekoApp app;
    mavo_ui::app::App host{"org.example.window"};
    PersistedDocument store;
    mavo_ui::launch::FrameLoop loop{host, store.document(), mavo_ui::theme::Theme::dark(), {1280, 800}, 1.0};
    mavo_ui::launch::DocumentSaver saver{store, true};
};

struct Press {
    int window;
    Control control;
};

enum class BSaves {
    // Each save ends before the next press.
    AtOnce,
    // Each of B's saves ends after A's next press: B takes that in, and shows it, before its own.
    AfterAsNextPress,
    // The same, but B's save ends just as B is pressed, before B has shown what it brought.
    AsBIsPressed,
};

// Windows A and B press in turn, on one video's like, queue and subscription. However late B's
// saves end, each press does what its control showed, the pressed control shows the other state,
// and the file keeps the last press of each.
TEST(TwoWindows, PressesInTurnAreAllKept) {
    const std::vector<Press> presses = {{0, Control::Like},  {1, Control::Like},      {0, Control::Queue},
                                        {1, Control::Queue}, {0, Control::Subscribe}, {1, Control::Subscribe}};
    for (const BSaves b_saves : {BSaves::AtOnce, BSaves::AfterAsNextPress, BSaves::AsBIsPressed}) {
        SCOPED_TRACE(int(b_saves));
        test_support::TempDir dir;
        const fs::path file = dir.path() / "library.automerge";
        ProfileWindow a(file);
        ProfileWindow b(file);
        const bool b_late = b_saves != BSaves::AtOnce;

        std::map<Control, bool> last;
        for (const Press& press : presses) {
            ProfileWindow& w = press.window == 0 ? a : b;
            SCOPED_TRACE(::testing::Message() << "window "
                                              << "AB"[press.window] << ", control " << int(press.control));
            const bool was = w.shown(press.control);
            if (&w == &b && b_saves == BSaves::AsBIsPressed) {
                // B's last save, held until now, ends with the click on its heels.
                b.disk->let_go();
                b.save_ends_unshown();
            }
            if (&w == &b && b_late) b.disk->hold();
            w.click(press.control);
            EXPECT_EQ(w.shown(press.control), !was) << "the pressed control shows its new state";
            last[press.control] = !was;
            if (&w == &a) {
                a.save_ends();
                if (b_saves == BSaves::AfterAsNextPress && b.store.saving_behind()) {
                    // B's save, held until now, merges the file with A's press in it.
                    b.disk->let_go();
                    b.save_ends();
                    EXPECT_EQ(b.shown(press.control), last[press.control]) << "B shows what it took in";
                }
            } else if (!b_late) {
                b.save_ends();
            }
        }
        b.disk->let_go();
        b.save_ends();

        PersistedDocument read = PersistedDocument::open_at(file);
        Catalogue saved = test_app::small_catalogue();
        ASSERT_TRUE(LibraryView().refresh(read.document(), saved));
        EXPECT_EQ(saved.is_liked(k_video), last[Control::Like]);
        EXPECT_EQ(saved.is_queued(k_video), last[Control::Queue]);
        EXPECT_EQ(saved.is_subscribed(k_creator), last[Control::Subscribe]);
    }
}

}  // namespace
}  // namespace reko
