/*
 * Runs the launcher against a live display and checks what the window really shows. Probe widgets
 * record what they see into a shared Seen under its mutex, such as the title, the X11 name, the
 * centre pixel, the minimum size and the clipboard, and then push SDL_QUIT so run_with_args
 * returns. A helper thread waits on Seen's condition variable for the first frame and then fires
 * the wake handle, which proves a sleeping loop can be woken from outside. Behaviour that must end
 * the whole process is tested by forking and re-running this test binary on a disabled child test,
 * then judging the child only by its exit status and the files it leaves behind.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/launch/launch.h"
#include "platform/ui/persist.h"
#include "platform/ui/text_selection.h"
#include "platform/ui/widget/layout_helpers.h"
#include "x11_window.h"

namespace {

using namespace std::chrono_literals;
using namespace mavo_ui;
using namespace mavo_ui::widget;

// As 0xRRGGBB this is 0xc82814 (200 = 0xc8, 40 = 0x28, 20 = 0x14), the value the first test
// expects at the window's centre.
const Color k_fill = Color::rgb8(200, 40, 20);

// Returns the first window SDL knows among the ids 1 to 15, which in these tests is the launcher's
// only window, or nullptr while no window is open.
SDL_Window* the_window() {
    for (Uint32 id = 1; id < 16; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

// What the root saw, shared with the test thread.
struct Seen {
    // Guards every field below; the loop thread writes them and the test and helper threads read
    // them.
    std::mutex mutex;
    // Notified after each drawn frame and once run_with_args has returned, so the helper's waits
    // can end early.
    std::condition_variable changed;
    int frames_drawn = 0;
    // Set by the helper, under the mutex, just before it fires the wake handle, so sync can tell a
    // wake from an ordinary pass.
    bool wake_sent = false;
    // Set at most once, by the first sync after the wake; the test reads it to see whether the
    // wake reached the loop.
    bool woke = false;
    Rect bounds;
    std::string title;
    std::optional<std::string> net_wm_name;
    bool clipboard_copied = false;
    std::string clipboard;
    uint32_t centre_pixel = 0;
    int minimum_width = 0;
    int minimum_height = 0;
};

// A widget that takes the whole window.
class WindowLeaf : public Widget {
public:
    // A single leaf with the default style, registered against this widget so apply_layout
    // receives the solved box for it.
    NodeId build_layout(LayoutTree& tree, const Theme&, NodeRegistry& registry) override {
        const NodeId node = tree.new_leaf(layout::Style{});
        registry.register_node(node, *this);
        return node;
    }
    void apply_layout(const LayoutTree& tree, NodeId node, double x, double y) override {
        // Stores the node's solved box placed at the origin the parent passes in.
        bounds_ = rect_of(node_layout_or_zero(tree, node), x, y);
    }
    Rect bounds() const override { return bounds_; }

protected:
    Rect bounds_;
};

// Fills itself, never asks for another frame, and closes the window once woken from outside.
class WindowProbe : public WindowLeaf {
public:
    explicit WindowProbe(Seen& seen) : seen_(seen) {}

    std::string_view type_name() const override { return "window_test::WindowProbe"; }
    void sync(mavo::doc::Document&, const SyncCtx&) override {
        std::lock_guard lock(seen_.mutex);
        // Acts only after a frame has been drawn and the helper has asked for a wake, and only
        // once, so the work below happens in the pass the wake caused.
        if (seen_.frames_drawn == 0 || !seen_.wake_sent || seen_.woke) return;
        seen_.woke = true;
        if (SDL_Window* w = the_window()) {
            seen_.title = SDL_GetWindowTitle(w);
            seen_.net_wm_name = x11_net_wm_name(w);
            SDL_GetWindowMinimumSize(w, &seen_.minimum_width, &seen_.minimum_height);
            // Stays unset for a window that is not X11. For a 320 x 200 window the pixel read is
            // (160, 100).
            if (const auto picture = x11_window_picture(w))
                seen_.centre_pixel = picture->at(picture->width / 2, picture->height / 2);
        }
        // Copies while the window is open and reads the text back through SDL, so both the write
        // and the round trip are checked.
        seen_.clipboard_copied = text_selection::clipboard_copy("copied from the probe");
        if (char* text = SDL_GetClipboardText()) {
            seen_.clipboard = text;
            SDL_free(text);
        }
        // Ends the loop so run_with_args returns on the test thread.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    void draw(Scene& scene, const Affine& transform, TextRenderer&, const Theme&, const PaintCtx&) override {
        scene.fill_rect(transform, bounds_, k_fill);
    }
    // Clearing dirty_ leaves needs_redraw false after the first frame, so the loop has nothing to
    // draw and must sleep until it is woken.
    void mark_drawn() override {
        dirty_ = false;
        {
            std::lock_guard lock(seen_.mutex);
            ++seen_.frames_drawn;
            seen_.bounds = bounds_;
        }
        // Notified after the lock is released, so the woken thread does not block straight away on
        // the mutex.
        seen_.changed.notify_all();
    }
    bool needs_redraw() const override { return dirty_; }
    // Reports a dirty layout until apply_layout has given the widget a non-zero box.
    bool is_layout_dirty() const override { return bounds_.is_zero(); }
    std::optional<a11y::AccessNode> accessibility() const override {
        a11y::AccessNode node;
        node.role = a11y::role::k_window;
        // The test expects both the SDL title and _NET_WM_NAME to equal this name, not the app id.
        node.name = "Probe — Home";
        return node;
    }

private:
    Seen& seen_;
    bool dirty_ = true;
};

TEST(LaunchWindow, DrawsIntoTheWindowSleepsUntilWokenAndClosesWithSuccess) {
    Seen seen;
    std::optional<wake::WakeHandle> wake;
    bool plain_factory = false, args_factory = false;

    // Fields are given by position. No switch appears on the command line, so the plain factory is
    // the one expected to run. The test expects the window's minimum size to be 300 x 180.
    launch::LaunchDescription d{
        "org.example.probe",
        {"--demo"},
        {"--route"},
        {},
        [&]() -> launch::RootWidget {
            plain_factory = true;
            return std::make_unique<WindowProbe>(seen);
        },
        [&](const launch::LaunchArgs&) -> launch::RootWidget {
            args_factory = true;
            return std::make_unique<WindowProbe>(seen);
        },
        [&](app::App& app) { wake = app.wake_handle(); },
        [](const launch::LaunchArgs&) {
            return launch::WindowSize{320, 200};
        },
        [] { return true; },
        {},
        {1, 0, 1, 0},
        {300, 180},
        {},
        {},
    };

    // Wakes the loop once it has drawn and gone to sleep; closes it itself if that never works.
    std::atomic<bool> finished{false};
    // If no frame arrives within 20 s the helper returns without waking anything, and the
    // assertions on woke and the frame then fail.
    std::thread helper([&] {
        {
            std::unique_lock lock(seen.mutex);
            if (!seen.changed.wait_for(lock, 20s, [&] { return seen.frames_drawn > 0; })) return;
            seen.wake_sent = true;
        }
        wake->wake();
        // Waits for run_with_args to return. If it has not returned after 20 s, the helper pushes
        // SDL_QUIT so the test ends instead of hanging, and woke stays false.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::unique_lock lock(seen.mutex);
        seen.changed.wait_until(lock, deadline, [&] { return finished.load(); });
        if (!finished) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    });

    // Blocks this thread until the window closes, whether the probe or the helper closed it.
    auto result = launch::run_with_args(d, {"/usr/bin/probe"});
    {
        // Setting finished under the mutex means the helper cannot test its predicate between the
        // store and the notify and so miss the notify.
        std::lock_guard lock(seen.mutex);
        finished = true;
    }
    seen.changed.notify_all();
    helper.join();

    ASSERT_TRUE(result) << result.error().debug();
    EXPECT_TRUE(plain_factory);
    // The launcher takes the factory with arguments only when switches are given; none are given
    // here.
    EXPECT_FALSE(args_factory);
    EXPECT_TRUE(seen.woke) << "the wake handle did not wake the sleeping loop";
    EXPECT_EQ(seen.bounds, (Rect{0, 0, 320, 200}));
    EXPECT_EQ(seen.title, "Probe — Home");
    // What the window manager shows: the UTF-8 title, not the app id nor a Latin-1 reading of it.
    EXPECT_EQ(seen.net_wm_name, std::optional<std::string>("Probe — Home"));
    EXPECT_EQ(seen.centre_pixel, 0xc82814u);
    EXPECT_EQ(seen.minimum_width, 300);
    EXPECT_EQ(seen.minimum_height, 180);
    EXPECT_TRUE(seen.clipboard_copied);
    EXPECT_EQ(seen.clipboard, "copied from the probe");
    // Outside a window there is no clipboard to write to.
    EXPECT_FALSE(text_selection::clipboard_copy("after the window"));
}

TEST(LaunchWindow, SwitchesOnTheCommandLineChooseTheFactoryWithArguments) {
    Seen seen;
    std::optional<launch::LaunchArgs> given;
    launch::LaunchDescription d;
    d.app_id = "org.example.probe";
    d.boolean_switches = {"--demo"};
    d.valued_switches = {"--route"};
    // This factory returns an empty root. The test passes only because switches are present, which
    // routes the launch to factory_with_args.
    d.factory = [] { return launch::RootWidget(); };
    d.factory_with_args = [&](const launch::LaunchArgs& args) -> launch::RootWidget {
        given = args;
        // Close as soon as the loop starts waiting.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        // The event is queued before the root exists, so the loop ends at its first wait, with the
        // arguments already recorded.
        SDL_PushEvent(&quit);
        return std::make_unique<WindowProbe>(seen);
    };
    // "--route" is declared as valued, so it takes "queue" as its value; "--demo" is boolean and
    // stands on its own.
    auto result = launch::run_with_args(d, {"/usr/bin/probe", "--route", "queue", "--demo"});
    ASSERT_TRUE(result) << result.error().debug();
    ASSERT_TRUE(given);
    EXPECT_TRUE(given->has("--demo"));
    EXPECT_EQ(given->value("--route"), "queue");
}

// The screen of these tests is 1280 x 1024 (tests/support/with_display.sh).
TEST(LaunchWindow, ADefaultSizeBeyondTheScreenShrinksToItButAnAskedSizeStands) {
    struct Case {
        const char* what;
        launch::WindowSize preferred;
        std::vector<std::string> args;
        int width;
        int height;
    };
    // A default larger than the screen is cut back one side at a time: 3000 x 2000 becomes 1280 x
    // 1024, and 1000 x 1500 becomes 1000 x 1024. A size given with --size is kept even when it is
    // larger than the screen.
    const Case cases[] = {
        {"a default that fits", {800, 600}, {}, 800, 600},
        {"a default too tall and too wide", {3000, 2000}, {}, 1280, 1024},
        {"a default too tall only", {1000, 1500}, {}, 1000, 1024},
        {"a size asked for on the command line", {800, 600}, {"--size", "2000x1500"}, 2000, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int width = 0;
        int height = 0;
        Seen seen;
        launch::LaunchDescription d;
        d.app_id = "org.example.probe";
        // A --size on the command line wins over the case's default size.
        d.initial_window_size = [&](const launch::LaunchArgs& given) {
            return given.explicit_size().value_or(c.preferred);
        };
        auto opened = [&]() -> launch::RootWidget {
            // The test relies on the factory running with the window already open, so the size
            // read here is the one the window was opened at.
            if (SDL_Window* w = the_window()) SDL_GetWindowSize(w, &width, &height);
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            return std::make_unique<WindowProbe>(seen);
        };
        d.factory = opened;
        // Either factory may be the one chosen, so both read the size and close the window in the
        // same way.
        d.factory_with_args = [&](const launch::LaunchArgs&) { return opened(); };
        std::vector<std::string> args = {"/usr/bin/probe"};
        // The program path comes first, followed by the case's own arguments.
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = launch::run_with_args(d, args);
        ASSERT_TRUE(result) << result.error().debug();
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

// Sets an environment variable for the length of a scope, or unsets it (nullopt).
class ScopedEnv {
public:
    // name must outlive the object, because only the pointer is kept; the tests pass string
    // literals.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was unset before, in which case the destructor unsets it again.
    std::optional<std::string> old_;
};

TEST(LaunchWindow, NoWindowSystemToReachIsALaunchErrorNotAnInvisibleWindow) {
    // With no X11, Wayland or forced SDL driver left in the environment, SDL has no video back end
    // to open.
    const ScopedEnv display("DISPLAY", std::nullopt);
    const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    const ScopedEnv driver("SDL_VIDEODRIVER", std::nullopt);
    Seen seen;
    launch::LaunchDescription d;
    d.app_id = "org.example.probe";
    d.factory = [&]() -> launch::RootWidget {
        // Should a window open after all, it closes at once rather than run unseen.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        return std::make_unique<WindowProbe>(seen);
    };
    auto result = launch::run_with_args(d, {"/usr/bin/probe"});
    ASSERT_FALSE(result) << "a window ran with no window system";
    // Kind::Video marks the failure as the window system's, as opposed to a failure of the
    // factory.
    EXPECT_EQ(result.error().kind, launch::LaunchError::Kind::Video);
    EXPECT_FALSE(result.error().message.empty());
}

TEST(LaunchWindow, AFactoryThatBuildsNothingIsALaunchError) {
    launch::LaunchDescription d;
    d.app_id = "org.example.probe";
    // An empty root is reported as Kind::Factory before any loop runs.
    d.factory = [] { return launch::RootWidget(); };
    auto result = launch::run_with_args(d, {"/usr/bin/probe"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, launch::LaunchError::Kind::Factory);
}

// Whether the child process ends within the time given; it is not waited for.
bool ends_within(pid_t child, int milliseconds) {
    // A pidfd becomes readable when the process ends. Returns false if the pidfd cannot be opened.
    // The child is not reaped here, so the caller's waitpid still gets its status.
    const int exited = int(syscall(SYS_pidfd_open, child, 0));
    if (exited < 0) return false;
    pollfd gone{exited, POLLIN, 0};
    // True only when poll reports the fd ready; a timeout gives 0.
    const bool ended = poll(&gone, 1, milliseconds) == 1;
    close(exited);
    return ended;
}

// Tells the test that runs it (through a pipe named in the environment) that its frame began, and
// never ends that frame.
constexpr const char* k_frame_pipe_variable = "MAVO_TEST_ENDLESS_FRAME_FD";

class EndlessFrame : public WindowLeaf {
public:
    std::string_view type_name() const override { return "window_test::EndlessFrame"; }
    void draw(Scene&, const Affine&, TextRenderer&, const Theme&, const PaintCtx&) override {
        // The pipe's write end, inherited across exec, tells the parent that the frame has begun.
        if (const char* fd = std::getenv(k_frame_pipe_variable)) {
            const char began = 1;
            (void)!write(std::atoi(fd), &began, 1);
        }
        // An atomic increment is a side effect, so the compiler may not assume the loop ends and
        // remove it.
        std::atomic<uint64_t> spins{0};
        for (;;) spins.fetch_add(1, std::memory_order_relaxed);
    }
};

// Run by the test below in a process of its own; never ends by itself.
TEST(LaunchWindowChild, DISABLED_RunsAFrameThatNeverEnds) {
    // Disabled so that normal runs skip it; the parent runs it with
    // --gtest_also_run_disabled_tests.
    launch::LaunchDescription d;
    d.app_id = "org.example.endless";
    d.factory = [] { return launch::RootWidget(std::make_unique<EndlessFrame>()); };
    (void)launch::run_with_args(d, {"/usr/bin/endless"});
}

// A frame that never ends must not keep the program from ending when it is told to.
TEST(LaunchWindow, TheEndingSignalEndsTheProgramDuringAFrameThatNeverEnds) {
    int began[2];
    ASSERT_EQ(pipe(began), 0);
    // Set before the fork so the child, and the test binary it execs, inherit the descriptor's
    // number.
    const ScopedEnv pipe_fd(k_frame_pipe_variable, std::to_string(began[1]));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(began[0]);
        // Re-runs this same test binary, but only on the child test.
        execl("/proc/self/exe", "endless_frame", "--gtest_filter=LaunchWindowChild.DISABLED_RunsAFrameThatNeverEnds",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit skips the forked copy's exit handlers and gtest
        // teardown.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies before writing gives end-of-file at
    // once rather than a 60 s wait.
    close(began[1]);
    // Kills and reaps the child on every failure path so no stray process is left behind.
    const auto end_child = [&] {
        kill(child, SIGKILL);
        int ignored = 0;
        waitpid(child, &ignored, 0);
    };

    pollfd frame{began[0], POLLIN, 0};
    char byte = 0;
    // A child that exits without writing makes poll report a hang-up and read return 0, which is
    // treated as failure too.
    if (poll(&frame, 1, 60'000) != 1 || read(began[0], &byte, 1) != 1) {
        end_child();
        FAIL() << "the child never began its frame";
    }
    close(began[0]);
    // Sent while the child is spinning inside draw, so the loop never gets back to handle events.
    ASSERT_EQ(kill(child, SIGTERM), 0);

    if (!ends_within(child, 60'000)) {
        end_child();
        FAIL() << "the program did not end after SIGTERM";
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must die of SIGTERM itself, not exit with a status of its own.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

// What the process's window below wrote behind it goes to the file named here.
constexpr const char* k_closed_file_variable = "MAVO_TEST_CLOSED_FILE";

void note_in_closed_file(std::string_view line) {
    // Opens and appends on every call, so notes from successive calls accumulate. Does nothing
    // when the variable is unset.
    if (const char* path = std::getenv(k_closed_file_variable)) std::ofstream(path, std::ios::app) << line << '\n';
}

// Writes to the shared document in its first frame and closes the window then; notes when it is
// told the window closed, and when it is taken apart.
class ClosingProbe : public WindowLeaf {
public:
    // The parent expects this note to be absent: the process must end without destroying the root.
    ~ClosingProbe() override { note_in_closed_file("taken apart"); }
    std::string_view type_name() const override { return "window_test::ClosingProbe"; }
    void sync(mavo::doc::Document& document, const SyncCtx&) override {
        // std::exchange returns the old value, so only the first sync writes and closes; later
        // ones return at once.
        if (std::exchange(synced_, true)) return;
        (void)document.put(mavo::doc::ROOT, "written", mavo::doc::Scalar(true));
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    void draw(Scene&, const Affine&, TextRenderer&, const Theme&, const PaintCtx&) override {}
    void window_closed() override { note_in_closed_file("window closed"); }

private:
    bool synced_ = false;
};

// Run by the test below in a process of its own: the process's own window.
TEST(LaunchWindowChild, DISABLED_RunsTheProcessWindow) {
    launch::LaunchDescription d;
    d.app_id = "org.example.closing";
    d.factory = [] { return launch::RootWidget(std::make_unique<ClosingProbe>()); };
    // Opens the library for the app id, so what the root wrote to the document is saved there.
    d.open_persistence = [](std::string_view app_id) { return persist::open(app_id); };
    (void)launch::run(d);
    _exit(3);  // the window could not be opened
}

// Once the process's window has closed, what it holds is saved and the process ends there, with
// status 0: the root is told first, and is not taken apart only to end the process.
TEST(LaunchWindow, TheProcessWindowEndsTheProcessOnceWhatItHoldsIsSaved) {
    // mkdtemp fills in the XXXXXX in place, through data(), and creates the folder.
    std::string folder = (std::filesystem::temp_directory_path() / "process-window-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::filesystem::path dir = folder;
    // Points the child's saved data into the temporary folder. The parent looks up the same app's
    // library while the same environment is in force.
    const ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    const ScopedEnv closed(k_closed_file_variable, (dir / "closed").string());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/proc/self/exe", "process_window", "--gtest_filter=LaunchWindowChild.DISABLED_RunsTheProcessWindow",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The child must end by itself once its window closes; if it has not ended after 60 s it is
    // killed and the test fails.
    if (!ends_within(child, 60'000)) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        FAIL() << "the program did not end after its window closed";
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Status 0 means the launcher ended the process itself, since run returning would reach
    // _exit(3) instead.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    std::ifstream notes(dir / "closed");
    const std::string noted((std::istreambuf_iterator<char>(notes)), std::istreambuf_iterator<char>());
    // Only the close note: the root was told the window closed and was never destroyed.
    EXPECT_EQ(noted, "window closed\n");
    const auto path = persist::library_path("org.example.closing");
    ASSERT_TRUE(path);
    persist::PersistedDocument saved = persist::PersistedDocument::open_at(*path);
    const auto written = saved.document().get(mavo::doc::ROOT, "written");
    // Both levels must be present: the lookup found something, and it holds a value.
    ASSERT_TRUE(written && *written) << "the shared document was not saved";
    EXPECT_EQ(**written, mavo::doc::Value(true));
    // The error_code overload means a failed cleanup does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
