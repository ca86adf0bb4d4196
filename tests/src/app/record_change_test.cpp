// A change to one record in the window's own frame loop: the long list of the page shows it in
// that record's row, and the rows of the other records stay the widgets they were.

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/app/app_fixture.h"
#include "tests/support/ui/screen_harness.h"
#include "app/launch.h"
#include "widgets/channel_avatar.h"
#include "platform/ui/app.h"
#include "platform/ui/launch/frame_loop.h"
#include "platform/ui/widget/windowed_list.h"

namespace reko {
namespace {

using test_app::FakeFetch;
using test_app::make_app;
namespace ui = mavo_ui::widget;
using ui::windowed_list::WindowedList;

constexpr size_t k_entries = 40;
constexpr size_t k_lines_in_view = 3;

std::string video_id(size_t i) { return fmt::format("v{:02}", i); }

// Forty creators with one upload each, all subscribed and queued; the history lists the same
// videos, except that its newest entry is a video the catalogue does not know yet.
Catalogue catalogue() {
    Catalogue c = Catalogue::empty();
    for (size_t i = 0; i < k_entries; ++i) {
        Channel creator;
        creator.id = fmt::format("c{:02}", i);
        creator.name = fmt::format("Creator {}", i);
        creator.handle = creator.id;
        c.channels.push_back(creator);
        c.subscriptions.push_back(creator.id);
        Video video;
        video.id = video_id(i);
        video.title = fmt::format("Upload {}", i);
        video.channel_id = creator.id;
        video.channel_name = creator.name;
        video.seed = video.id;
        video.views = 100 + i;
        video.published = "2 days ago";
        c.videos.push_back(video);
        c.queue.push_back(video.id);
        c.history.push_back(i == 0 ? std::string("w00") : video.id);
    }
    return c;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Whether one of the texts holds the text.
bool mentions(const std::vector<std::string>& texts, const std::string& text) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

struct Page {
    const char* name;
    Route route;
    const char* list;
    // Its rows show the creator's picture.
    bool avatars;
};

struct Change {
    const char* name;
    std::function<void(RekoApp&)> apply;
    // At most this many lines of the list are built for it, on each page: a removed upload moves
    // every later card of the Subscriptions grid to another line.
    std::array<size_t, 3> most_built;
    // Shown in the list afterwards (within a text), and no longer shown (a whole text).
    std::string shown;
    std::string gone;
    // The changed record's line is built again (a change that shows in its row).
    bool rebuilds = true;
    // The picture a creator's avatar in the list shows afterwards, where the rows show avatars.
    std::string avatar = {};
};

Video filled_in(std::string id, std::string title) {
    Video video;
    video.id = std::move(id);
    video.title = std::move(title);
    video.channel_id = "c00";
    video.channel_name = "Creator 0";
    video.seed = video.id;
    return video;
}

TEST(RecordChange, RebuildsOnlyTheRowsOfTheChangedRecord) {
    const std::vector<Page> pages = {
        {"Subscriptions", Route::subscriptions(), "video_grid", true},
        {"History", Route::history(), "history_list", false},
        {"Queue", Route::queue(), "queue_list", false},
    };
    const std::vector<Change> changes = {
        {"a record filled in",
         [](RekoApp& app) {
             app.state_mut().upsert_video(filled_in("v00", "Filled-in upload"));
             app.state_mut().videos.push_back(filled_in("w00", "Filled-in watch"));
         },
         {1, 1, 1},
         "Filled-in",
         ""},
        {"a like",
         [](RekoApp& app) { app.intents().push(Intent::ToggleLike{video_id(2)}); },
         {0, 0, 0},
         "Upload 2",
         "",
         false},
        {"a new view count",
         [](RekoApp& app) { app.state_mut().videos[2].views = 1'500'000; },
         {1, 1, 1},
         "1.5M views",
         "102 views • 2 days ago"},
        {"a new upload date",
         [](RekoApp& app) { app.state_mut().videos[2].published = "3 weeks ago"; },
         {1, 1, 1},
         "102 views • 3 weeks ago",
         ""},
        {"a creator's picture found",
         [](RekoApp& app) {
             ASSERT_TRUE(app.state_mut().fill_channel_avatar("c02", "Creator 2", "https://images.example/c02.jpg"));
         },
         {1, 1, 1},
         "Upload 2",
         "",
         // Only the cards show it; the picture they show is checked.
         false,
         "https://images.example/c02.jpg"},
        {"a watched mark",
         [](RekoApp& app) { app.state_mut().record_history(video_id(3)); },
         {1, 1, 1},
         "Upload 3",
         ""},
        {"a removed record",
         [](RekoApp& app) {
             auto& state = app.state_mut();
             std::erase(state.history, video_id(1));
             (void)state.queue.remove(video_id(1));
             state.videos.erase(state.videos.begin() + 1);
         },
         {k_lines_in_view, 1, 1},
         "Upload 2",
         "Upload 1"},
    };

    for (size_t p = 0; p < pages.size(); ++p) {
        const Page& page = pages[p];
        for (const Change& change : changes) {
            SCOPED_TRACE(fmt::format("{}, {}", page.name, change.name));
            FakeFetch fetch;
            RekoApp app = make_app(fetch, catalogue());
            mavo_ui::app::App host{"org.example.records"};
            register_actions(host);
            mavo::doc::Document doc;
            mavo_ui::launch::FrameLoop loop{host, doc, mavo_ui::theme::Theme::dark(), {1280, 800}, 1.0};
            const auto frame = [&] {
                loop.run_frame(app, [](const mavo_ui::Scene&, std::span<const mavo_ui::Rect>) {});
            };
            frame();
            app.intents().push(Intent::Navigate{page.route});
            loop.queue_input({ui::Wheel{}, {}});
            for (int i = 0; i < 6; ++i) frame();
            ASSERT_EQ(app.state().route, page.route);

            const auto* before = dynamic_cast<const WindowedList*>(testing::find_by_id(app, page.list));
            ASSERT_NE(before, nullptr);
            const size_t built_before = before->lines_built();
            ASSERT_GT(before->built_items().second, 4u) << "several rows are in view";

            change.apply(app);
            loop.queue_input({ui::Wheel{}, {}});
            frame();

            const auto* after = dynamic_cast<const WindowedList*>(testing::find_by_id(app, page.list));
            ASSERT_NE(after, nullptr);
            const size_t built = after == before ? after->lines_built() - built_before : after->lines_built();
            EXPECT_LE(built, change.most_built[p]);
            if (change.rebuilds) {
                EXPECT_GE(built, 1u) << "the changed row is built again";
            }

            const std::vector<std::string> texts = testing::texts_in(*after);
            EXPECT_TRUE(mentions(texts, change.shown)) << change.shown;
            if (!change.gone.empty()) {
                EXPECT_FALSE(contains(texts, change.gone)) << change.gone;
            }
            if (page.avatars && !change.avatar.empty()) {
                const auto avatars = testing::find_all<widgets::ChannelAvatar>(*after);
                EXPECT_TRUE(std::any_of(avatars.begin(), avatars.end(), [&](const widgets::ChannelAvatar* a) {
                    return a->url() == change.avatar;
                })) << "a row carried over keeps the picture it had";
            }
        }
    }
}

}  // namespace
}  // namespace reko
