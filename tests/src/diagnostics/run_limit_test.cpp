// The bound on a whole diagnostic run: yt-dlp runs cut to what is left, none started after it,
// and the modes wiring their yt-dlp through it.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "diagnostics/backend_probes.h"
#include "diagnostics/run_limit.h"
#include "fakes.h"

namespace reko::diagnostics {
namespace {

using namespace std::chrono_literals;
using test::CapturedOutput;
using test::ScriptedYtDlp;

// Records the time limit of every run it passes on to the scripted yt-dlp.
struct LimitRecorder {
    std::shared_ptr<std::vector<std::chrono::milliseconds>> limits =
        std::make_shared<std::vector<std::chrono::milliseconds>>();

    CommandRunner around(CommandRunner inner) const {
        return
            [limits = limits, inner = std::move(inner)](std::string_view program, const std::vector<std::string>& args,
                                                        const bounded_command::Limits& given) {
                limits->push_back(given.timeout);
                return inner(program, args, given);
            };
    }
};

TEST(RunLimit, EachRunIsCutToWhatIsLeftAndNoneStartsAfterwards) {
    LimitRecorder recorder;
    ScriptedYtDlp ytdlp;
    const RunLimit limit(10s);
    const CommandRunner bound = limit.bound(recorder.around(ytdlp.runner()));
    ASSERT_TRUE(bound("yt-dlp", {"--version"}, bounded_command::Limits{90s, 1024}));
    ASSERT_TRUE(bound("yt-dlp", {"--version"}, bounded_command::Limits{3s, 1024}));
    ASSERT_EQ(recorder.limits->size(), 2u);
    EXPECT_LE((*recorder.limits)[0], 10s);
    EXPECT_GT((*recorder.limits)[0], 5s);
    EXPECT_EQ((*recorder.limits)[1], 3s);

    const RunLimit spent(0ms);
    auto refused =
        spent.bound(recorder.around(ytdlp.runner()))("yt-dlp", {"--version"}, bounded_command::Limits{3s, 1024});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not started: the run's time limit of 0 s has passed");
    EXPECT_EQ(recorder.limits->size(), 2u);
    EXPECT_EQ(spent.cut(45s), 0ms);
}

// A creator listing may take 90 s on its own; in a run with less left it gets less.
TEST(RunLimit, AProbesYtDlpRunsShareTheRunsLimit) {
    ScriptedYtDlp ytdlp;
    Video first = test::video("aaaaaaaaaaa", "First", "UCaaaaaaaaaaaaaaaaaaaaaa", "Alpha", 10);
    ytdlp.search_json = test::ytdlp_listing({first});
    ytdlp.videos[first.id] = test::ytdlp_details_line(first);
    ytdlp.channels[first.channel_id] = test::ytdlp_channel_listing(test::channel(first.channel_id, "Alpha"), {});
    LimitRecorder recorder;
    DiagnosticSources sources = test::offline_sources(ytdlp);
    sources.ytdlp_runner = recorder.around(sources.ytdlp_runner);
    sources.run_limit = 20s;
    CapturedOutput captured;
    EXPECT_EQ(probe_ytdlp(sources, captured.io(), "q"), 0) << captured.err();
    ASSERT_EQ(recorder.limits->size(), 4u);  // version, search, details, creator
    for (auto given : *recorder.limits) EXPECT_LE(given, 20s);

    sources.run_limit = 0ms;
    CapturedOutput late;
    EXPECT_EQ(probe_ytdlp(sources, late.io(), "q"), 1);
    EXPECT_TRUE(late.err().ends_with(
        "Error: \"yt-dlp backend: yt-dlp not runnable: not started: the run's time limit of 0 s has passed\"\n"))
        << late.err();
}

}  // namespace
}  // namespace reko::diagnostics
