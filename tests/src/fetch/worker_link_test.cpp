// The app's link to the worker: the bounded request queue and its refusals, the worker's thread,
// and how the worker ends.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "backend/ytdlp.h"
#include "fakes.h"
#include "fetch/listing_lane.h"
#include "tests/support/fake_program.h"
#include "tests/support/loopback_server.h"
#include "tests/support/stalling_services.h"
#include "tests/support/temp_dir.h"

namespace reko::test_fetch {
namespace {

using namespace std::chrono_literals;

// A main backend whose search holds the worker until the test lets it go, and which tells when
// the worker has dropped it.
class HoldingBackend : public ScriptedBackend {
public:
    struct Shared {
        Signal searching;
        Signal release;
        Signal dropped;
    };
    explicit HoldingBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~HoldingBackend() override { shared_->dropped.raise(); }

    BackendResult<CataloguePage> search(std::string_view) const override {
        shared_->searching.raise();
        shared_->release.wait(30s);
        return videos_page({});
    }

private:
    std::shared_ptr<Shared> shared_;
};

FetchWorkerSetup holding_setup(const std::shared_ptr<HoldingBackend::Shared>& shared) {
    auto setup = scripted_setup(std::nullopt, std::nullopt);
    setup.probe_ytdlp = [shared]() -> BackendResult<std::unique_ptr<Backend>> {
        return std::unique_ptr<Backend>(std::make_unique<HoldingBackend>(shared));
    };
    return setup;
}

std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

TEST(FetchWorkerLink, The33rdRequestIsRefusedWhileTheWorkerIsBusy) {
    auto shared = std::make_shared<HoldingBackend::Shared>();
    auto link = api::spawn_fetch_worker(holding_setup(shared));
    ASSERT_FALSE(link.submit(FetchRequest::search("held")).has_value());
    ASSERT_TRUE(shared->searching.wait(10s));

    for (int i = 0; i < 32; ++i) ASSERT_FALSE(link.submit(FetchRequest::video("v" + std::to_string(i)))) << i;
    auto refused = link.submit(FetchRequest::stream("late"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, FetchRequest::stream("late"));
    shared->release.raise();
}

TEST(FetchWorkerLink, RefusalsShowByKind) {
    const std::string text(k_fetch_refused_text);
    EXPECT_EQ(text, "Too many requests are pending. Please try again.");

    Catalogue base;
    base.search_text = "lofi";
    base.search_loading = true;
    base.home_loading = true;

    Catalogue trending = base;
    show_fetch_refusal(trending, FetchRequest::trending());
    EXPECT_FALSE(trending.home_loading);
    EXPECT_EQ(trending.home_error, text);
    EXPECT_TRUE(trending.notices.empty());
    EXPECT_TRUE(trending.search_loading);

    Catalogue current_search = base;
    show_fetch_refusal(current_search, FetchRequest::search("lofi"));
    EXPECT_FALSE(current_search.search_loading);
    EXPECT_EQ(current_search.search_error, text);
    EXPECT_TRUE(current_search.home_loading);

    // The user has typed another query since: the old one's refusal shows nothing.
    Catalogue stale_search = base;
    show_fetch_refusal(stale_search, FetchRequest::search("lof"));
    EXPECT_TRUE(stale_search.search_loading);
    EXPECT_FALSE(stale_search.search_error.has_value());
    EXPECT_TRUE(stale_search.notices.empty());

    for (const FetchRequest& r : {FetchRequest::stream("v1"), FetchRequest::video("v1"), FetchRequest::channel("c1"),
                                  FetchRequest::playlist("PL1"), FetchRequest::community_data("v1", Settings{})}) {
        Catalogue model = base;
        show_fetch_refusal(model, r);
        EXPECT_EQ(model.notices, std::vector<std::string>{text});
        EXPECT_TRUE(model.search_loading);
        EXPECT_TRUE(model.home_loading);
    }
}

TEST(FetchWorkerLink, WorkerRunsNamedAndEndsOnceTheLinkIsDropped) {
    auto shared = std::make_shared<HoldingBackend::Shared>();
    {
        auto link = api::spawn_fetch_worker(holding_setup(shared));
        ASSERT_FALSE(link.submit(FetchRequest::search("held")).has_value());
        ASSERT_TRUE(shared->searching.wait(10s));
        auto names = thread_names();
        EXPECT_NE(std::find(names.begin(), names.end(), "reko-fetch"), names.end());
        EXPECT_FALSE(shared->dropped.wait(0ms));
        shared->release.raise();
    }
    // The request in hand is finished, its notes go nowhere, and the next receive ends it.
    EXPECT_TRUE(shared->dropped.wait(10s));
}

TEST(FetchWorkerLink, NotesAreTakenWithoutWaitingAndAtMostTheLimit) {
    auto shared = std::make_shared<HoldingBackend::Shared>();
    auto link = api::spawn_fetch_worker(holding_setup(shared));
    ASSERT_FALSE(link.submit(FetchRequest::search("held")).has_value());
    ASSERT_TRUE(shared->searching.wait(10s));
    // Start-up sent a log and a status before taking the search.
    auto first = link.take_notes(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<worker_note::Log>(first[0]));
    EXPECT_EQ(describe(link.take_notes(32)), std::vector<std::string>{"Status connecting… not-live"});
    EXPECT_TRUE(link.take_notes(32).empty());
    shared->release.raise();
}

TEST(FetchWorkerLanes, AStreamIsAnsweredWhileEveryCommunityServiceHangs) {
    // Holding every call for longer than the test: the services hang until it lets them go.
    test_support::StallingServices services(std::chrono::minutes(5));
    ScriptedBackend main;
    main.name_text = "yt-dlp";
    main.video_answer = CataloguePage{catalogue_page::Video{video("v1")}};
    main.stream_answer = PlaybackSource{"https://cdn.test/v.mp4", "mp4; avc1", "720p", 1280, 720, true, 30};
    auto setup = scripted_setup(main, std::nullopt);
    setup.hosts.sponsorblock = setup.hosts.dearrow = setup.hosts.dislikes = services.url();
    // Longer than the test: the services hang for as long as the test keeps them.
    setup.http_timeout = std::chrono::minutes(5);
    RunningWorker worker(std::move(setup));
    const Settings settings;

    worker.submit(FetchRequest::community_data("v1", settings));
    ASSERT_TRUE(services.wait_asked(3, 30s));
    worker.submit(FetchRequest::video("v1"));
    worker.submit(FetchRequest::stream("v1"));
    EXPECT_TRUE(worker.wait_for("Stream v1", 30s));
    EXPECT_TRUE(worker.wait_for("VideoDetails v1", 30s));

    // The next video from Up next, the last one's calls still hanging.
    worker.submit(FetchRequest::community_data("v2", settings));
    worker.submit(FetchRequest::video("v2"));
    worker.submit(FetchRequest::stream("v2"));
    EXPECT_TRUE(worker.wait_for("Stream v2", 30s));
    for (const char* community :
         {"Segments", "Branding", "Dislikes", "Log SponsorBlock", "Log DeArrow", "Log Dislikes"})
        EXPECT_FALSE(worker.saw(community)) << community;
    services.release();
}

// A home listing that runs to its limit, and a search that answers at once.
class SlowHomeBackend : public ScriptedBackend {
public:
    explicit SlowHomeBackend(std::shared_ptr<HoldingBackend::Shared> shared) : shared_(std::move(shared)) {
        search_answer = videos_page({test_fetch::video("found")});
    }
    BackendResult<CataloguePage> trending() const override {
        shared_->searching.raise();
        shared_->release.wait(60s);
        return videos_page({test_fetch::video("home")});
    }

private:
    std::shared_ptr<HoldingBackend::Shared> shared_;
};

TEST(FetchWorkerLanes, ASearchDoesNotWaitForTheHomeListing) {
    auto shared = std::make_shared<HoldingBackend::Shared>();
    auto setup = scripted_setup(std::nullopt, std::nullopt);
    setup.probe_ytdlp = [shared]() -> BackendResult<std::unique_ptr<Backend>> {
        return std::unique_ptr<Backend>(std::make_unique<SlowHomeBackend>(shared));
    };
    RunningWorker worker(std::move(setup));
    worker.submit(FetchRequest::trending());
    ASSERT_TRUE(shared->searching.wait(30s));
    worker.submit(FetchRequest::search("q"));
    EXPECT_TRUE(worker.wait_for("SearchResults q videos=[found]", 30s));
    EXPECT_FALSE(worker.saw("Feed"));
    shared->release.raise();
    EXPECT_TRUE(worker.wait_for("Feed [home]", 30s));
}

// A main backend whose creator listings for the ids named hang until the test lets them go;
// every other listing, a video's details, its stream and a search answer at once. What the
// threads share outlives the test: a let-go listing may end after it.
class HangingListings : public ScriptedBackend {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<std::string> hanging;
        std::vector<std::string> asked;
        int running = 0;
        int most_running = 0;
        bool released = false;

        bool wait_asked(const std::string& id, std::chrono::milliseconds limit) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, limit, [&] { return std::ranges::find(asked, id) != asked.end(); });
        }
        void release() {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    };

    explicit HangingListings(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
        name_text = "yt-dlp";
        video_answer = CataloguePage{catalogue_page::Video{test_fetch::video("v2")}};
        stream_answer = PlaybackSource{"https://cdn.test/v2.mp4", "mp4; avc1", "720p", 1280, 720, true, 30};
        search_answer = videos_page({test_fetch::video("found")});
    }

    BackendResult<CataloguePage> channel(std::string_view id) const override {
        std::unique_lock lock(shared_->mutex);
        shared_->asked.emplace_back(id);
        shared_->most_running = std::max(shared_->most_running, ++shared_->running);
        shared_->changed.notify_all();
        if (shared_->hanging.contains(std::string(id)))
            shared_->changed.wait_for(lock, std::chrono::minutes(2), [&] { return shared_->released; });
        --shared_->running;
        Channel creator;
        creator.id = std::string(id);
        return CataloguePage{catalogue_page::Channel{creator, {}}};
    }

private:
    std::shared_ptr<Shared> shared_;
};

FetchWorkerSetup hanging_listings_setup(const std::shared_ptr<HangingListings::Shared>& shared) {
    auto setup = scripted_setup(std::nullopt, std::nullopt);
    setup.probe_ytdlp = [shared]() -> BackendResult<std::unique_ptr<Backend>> {
        return std::unique_ptr<Backend>(std::make_unique<HangingListings>(shared));
    };
    return setup;
}

TEST(FetchWorkerLanes, TheNextVideoAndASearchDoNotWaitForACreatorListingThatNeverAnswers) {
    auto shared = std::make_shared<HangingListings::Shared>();
    shared->hanging = {"c-hangs"};
    RunningWorker worker(hanging_listings_setup(shared));
    // Opening a video asked for its creator, whose listing never answers.
    worker.submit(FetchRequest::channel("c-hangs"));
    ASSERT_TRUE(shared->wait_asked("c-hangs", 30s));

    // The next video from Up next, and then a search.
    worker.new_page();
    worker.submit(FetchRequest::video("v2"));
    worker.submit(FetchRequest::stream("v2"));
    EXPECT_TRUE(worker.wait_for("Stream v2", 30s));
    EXPECT_TRUE(worker.wait_for("VideoDetails v2", 30s));
    worker.new_page();
    worker.submit(FetchRequest::search("q"));
    EXPECT_TRUE(worker.wait_for("SearchResults q videos=[found]", 30s));
    EXPECT_FALSE(worker.saw("ChannelPage c-hangs"));
    shared->release();
}

TEST(FetchWorkerLanes, AListingOfAPageTheUserLeftIsAbandoned) {
    auto shared = std::make_shared<HangingListings::Shared>();
    shared->hanging = {"c-hangs"};
    RunningWorker worker(hanging_listings_setup(shared));
    worker.submit(FetchRequest::channel("c-hangs"));
    ASSERT_TRUE(shared->wait_asked("c-hangs", 30s));
    worker.submit(FetchRequest::channel("c-waits"));

    // The user opens a creator page: the lane goes on with it at once, and the listings the page
    // before asked for no longer keep the worker busy (the window asks for rows on screen only
    // while the worker is free).
    worker.new_page();
    worker.submit(FetchRequest::channel("c-opened"));
    EXPECT_TRUE(worker.wait_for("ChannelPage c-opened", 30s));
    EXPECT_TRUE(worker.wait_until_free(30s));
    {
        std::lock_guard lock(shared->mutex);
        EXPECT_EQ(shared->asked, (std::vector<std::string>{"c-hangs", "c-opened"})) << "the waiting one is let go";
        EXPECT_EQ(shared->running, 1) << "the abandoned listing runs out on its own";
    }
    shared->release();
    // Its answer still goes in: it is true all the same.
    EXPECT_TRUE(worker.wait_for("ChannelPage c-hangs", 30s));
}

TEST(FetchWorkerLanes, OnlyAFewAbandonedListingsRunAtOnce) {
    auto shared = std::make_shared<HangingListings::Shared>();
    shared->hanging = {"c0", "c1", "c2", "c3"};
    RunningWorker worker(hanging_listings_setup(shared));
    for (const char* id : {"c0", "c1", "c2", "c3"}) {
        worker.new_page();
        worker.submit(FetchRequest::channel(id));
        // The last is waited for by nobody once the next page comes: it may never be asked.
        if (std::string_view(id) != "c3") {
            ASSERT_TRUE(shared->wait_asked(id, 30s)) << id;
        }
    }
    worker.new_page();
    worker.submit(FetchRequest::channel("c-last"));
    shared->release();
    EXPECT_TRUE(worker.wait_for("ChannelPage c-last", 30s));
    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->most_running, static_cast<int>(k_abandoned_listings) + 1);
}

bool wait_readable(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

// Ending the program while the worker waits on a yt-dlp child must neither crash nor leave the
// child running.
TEST(FetchWorkerExitDeathTest, EndingTheProgramMidRequestEndsTheChild) {
    test_support::TempDir dir;
    auto fifo = dir.path() / "started";
    auto pid_file = dir.path() / "child.pid";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test_support::FakeProgram ytdlp("yt-dlp",
                                    "if [ \"$1\" = --version ]; then echo 2024.01.01; exit 0; fi\n"
                                    "echo $$ > '" +
                                        pid_file.string() +
                                        "'\n"
                                        "echo $$ > '" +
                                        fifo.string() +
                                        "'\n"
                                        "exec sleep 60");

    EXPECT_EXIT(
        {
            int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            auto setup = scripted_setup(std::nullopt, std::nullopt);
            setup.probe_ytdlp = [hosts = setup.hosts]() -> BackendResult<std::unique_ptr<Backend>> {
                auto b = YtDlpBackend::detect(hosts);
                if (!b) return mavo::err(b.error());
                return std::unique_ptr<Backend>(std::make_unique<YtDlpBackend>(std::move(*b)));
            };
            auto link = api::spawn_fetch_worker(std::move(setup));
            (void)link.submit(FetchRequest::search("lofi"));
            if (!wait_readable(reader, 20s)) std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    std::ifstream in(pid_file);
    pid_t child = 0;
    ASSERT_TRUE(in >> child);
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd < 0) {
        EXPECT_EQ(errno, ESRCH);  // already gone and reaped
        return;
    }
    EXPECT_TRUE(wait_readable(pidfd, 20s)) << "yt-dlp child " << child << " outlived the program";
    ::close(pidfd);
}

TEST(FetchWorkerExitDeathTest, EndingTheProgramMidHttpRequestIsClean) {
    EXPECT_EXIT(
        {
            Signal asked;
            test_support::Gate never;
            test_support::LoopbackServer slow([&](httplib::Server& s) {
                s.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
                    asked.raise();
                    never.wait(60s);
                    res.set_content("[]", "application/json");
                });
            });
            auto setup = scripted_setup(std::nullopt, std::nullopt);
            setup.hosts.sponsorblock = slow.url();
            auto link = api::spawn_fetch_worker(std::move(setup));
            (void)link.submit(FetchRequest::community_data("v1", Settings{}));
            if (!asked.wait(20s)) std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace reko::test_fetch
