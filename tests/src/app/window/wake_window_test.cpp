// The application in a real window: a note that the fetch worker sends while the window sleeps
// is taken without any input reaching the window.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/launch.h"
#include "platform/base/log.h"
#include "platform/ui/launch/launch.h"
#include "platform/ui/persist.h"
#include "tests/support/app/app_fixture.h"

namespace reko {
namespace {

using namespace std::chrono_literals;

constexpr auto k_patience = 30s;
constexpr std::string_view k_note = "a note from the worker";

// What the window's loop logs, as the test thread waits on it.
struct LoopLog {
    std::mutex mutex;
    std::condition_variable changed;
    bool presented = false;
    bool asleep = false;  // waiting for an event, with no timer
    bool note_taken = false;

    void see(const mavo::log::Event& e) {
        {
            std::lock_guard lock(mutex);
            if (e.message == "first frame presented") presented = true;
            // Only a wait after the first frame counts: the window has shown what it has.
            if (e.message == "waiting")
                for (const auto& f : e.fields)
                    if (f.name == "timeout_ms") asleep = presented && f.value == "none";
            if (e.message == "reko worker note")
                for (const auto& f : e.fields)
                    if (f.name == "note" && f.value == k_note) note_taken = true;
        }
        changed.notify_all();
    }
    template <class Condition>
    bool wait_for(Condition condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, k_patience, condition);
    }
};

TEST(AppWindow, ANoteFromTheWorkerWakesTheSleepingWindowWithoutInput) {
    setenv("MAVO_LOG", "trace", 1);
    mavo::log::install_console();
    LoopLog log;
    const mavo::log::Sink previous = mavo::log::set_sink([&](const mavo::log::Event& e) { log.see(e); });

    test_app::FakeFetch fetch;
    mavo_ui::launch::LaunchDescription d = launch_description();
    d.open_persistence = [](std::string_view) { return mavo_ui::persist::PersistedDocument::in_memory(); };
    d.factory = [&]() -> mavo_ui::launch::RootWidget {
        auto app = std::make_unique<RekoApp>(test_app::make_app(fetch));
        // The worker exists from the start, as in a live window.
        app->submit_fetch(FetchRequest::search("alpha"));
        return app;
    };

    bool asleep = false;
    bool taken = false;
    std::thread worker([&] {
        asleep = log.wait_for([&] { return log.asleep; });
        if (asleep) {
            fetch.send(worker_note::Log{std::string(k_note)});
            taken = log.wait_for([&] { return log.note_taken; });
        }
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    const auto ran = mavo_ui::launch::run_with_args(d, {"/usr/bin/reko"});
    worker.join();
    mavo::log::set_sink(previous);

    ASSERT_TRUE(ran) << ran.error().debug();
    ASSERT_TRUE(asleep) << "the window went to sleep after its first frame";
    EXPECT_TRUE(taken) << "the note was taken while nothing but the worker spoke to the window";
}

}  // namespace
}  // namespace reko
