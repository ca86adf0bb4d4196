// The media-engine probe end to end: a stream resolved by yt-dlp or, failing that, by a loopback
// Invidious instance, played through the real decoder for the probe's fixed time.

#include <gtest/gtest.h>

#include <optional>

#include "diagnostics/engine_probe.h"
#include "fakes.h"
#include "tests/support/media/media_fixtures.h"
#include "tests/support/loopback_server.h"

namespace reko::diagnostics {
namespace {

using test::CapturedOutput;
using test::ScriptedYtDlp;

const std::string k_demo(k_demo_video_id);

DiagnosticSources quiet(DiagnosticSources sources) {
    sources.media_engine = media_test::quiet_engine;
    return sources;
}

// The one run of the probe's full 20 s in the suite: the loop keeps polling after the 3 s clip
// has ended and still reports the pictures it saw.
TEST(EngineProbe, PlaysAResolvedClipForItsFullTimeAndCountsDistinctPictures) {
    media_test::ClipServer clips{{{"/clip.webm", media_test::moving_clip()}}};
    ScriptedYtDlp ytdlp;
    ytdlp.streams[k_demo] = test::ytdlp_stream_line(clips.url("/clip.webm") + "?expire=1");
    DiagnosticSources sources = quiet(test::offline_sources(ytdlp));
    ASSERT_EQ(sources.engine_run, std::chrono::seconds(20));

    // The probe's clock runs with the real one until the third picture and the duration are out,
    // then jumps the whole run ahead: the probe must still play until its clock says 20 s passed.
    CapturedOutput captured;
    std::optional<std::chrono::steady_clock::time_point> first_read;
    std::chrono::steady_clock::time_point last_read;
    bool seen_enough = false;
    sources.clock = [&] {
        if (!seen_enough) {
            const std::string out = captured.out();
            seen_enough =
                out.find("  frame 3:") != std::string::npos && out.find("duration known") != std::string::npos;
        }
        last_read =
            std::chrono::steady_clock::now() + (seen_enough ? sources.engine_run : std::chrono::milliseconds(0));
        if (!first_read) first_read = last_read;
        return last_read;
    };
    EXPECT_EQ(probe_engine(sources, captured.io(), k_demo), 0) << captured.err();
    ASSERT_TRUE(first_read.has_value());
    EXPECT_GE(last_read - *first_read, std::chrono::seconds(20));

    const auto lines = captured.out_lines();
    ASSERT_GE(lines.size(), 6u) << captured.out();
    EXPECT_EQ(lines[0], "probe-engine: resolved mp4; avc1; url(host)=" + clips.url("/clip.webm"));
    EXPECT_EQ(lines[1], "probe-engine: engine real_decode=true (decode compiled=true)");
    std::vector<std::string> frame_lines;
    for (const auto& line : lines) {
        if (line.starts_with("  frame ")) frame_lines.push_back(line);
    }
    ASSERT_EQ(frame_lines.size(), 3u) << captured.out();
    EXPECT_TRUE(frame_lines[0].starts_with("  frame 1: 160x120 pts=")) << frame_lines[0];
    EXPECT_TRUE(frame_lines[2].starts_with("  frame 3: 160x120 pts=")) << frame_lines[2];
    EXPECT_NE(captured.out().find("probe-engine: duration known = "), std::string::npos);
    const std::string& summary = lines[lines.size() - 2];
    EXPECT_TRUE(summary.find(" DISTINCT frames; final pos=") != std::string::npos &&
                summary.find("dur=Some(") != std::string::npos)
        << summary;
    EXPECT_TRUE(lines.back().starts_with("probe-engine: REAL playback through the media engine — ")) << lines.back();
    EXPECT_EQ(captured.err(), "probe-engine: constructing the yt-dlp backend…\n");
}

// yt-dlp has no stream; the Invidious instance serves bytes for a range request, but they are no
// video, so no picture ever comes.
TEST(EngineProbe, NoPictureFromAnInvidiousStreamEndsWithStatusThree) {
    test_support::LoopbackServer invidious{[](httplib::Server& s) {
        s.Get("/latest_version", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4096, 'x'), "video/mp4");
        });
    }};
    DiagnosticSources sources = quiet(test::offline_sources(ScriptedYtDlp{}));
    sources.hosts.invidious = {invidious.url()};
    sources.engine_run = std::chrono::seconds(2);

    CapturedOutput captured;
    EXPECT_EQ(probe_engine(sources, captured.io(), k_demo), 3);
    const auto lines = captured.out_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "probe-engine: resolved 720p; url(host)=" + invidious.url("/latest_version"));
    EXPECT_TRUE(lines.back().starts_with("probe-engine: 0 DISTINCT frames; final pos=")) << lines.back();
    // A duration never learned reads like every other unknown value, not as "Nonems".
    EXPECT_NE(lines.back().find(" dur=<none> buffering="), std::string::npos) << lines.back();
    EXPECT_EQ(captured.out().find("  frame "), std::string::npos);
    // Whether the engine's own error arrives within the run depends on the machine's load.
    const std::string last = captured.err().substr(captured.err().rfind('\n', captured.err().size() - 2) + 1);
    EXPECT_TRUE(
        last == "probe-engine: the media engine produced NO frame (errored=true) — reported honestly, not faked.\n" ||
        last == "probe-engine: the media engine produced NO frame (errored=false) — reported honestly, not faked.\n")
        << captured.err();
}

TEST(EngineProbe, EndsWithAnErrorWhenNothingCanBePlayed) {
    ScriptedYtDlp missing;
    missing.installed = false;
    const struct {
        ScriptedYtDlp ytdlp;
        std::string err_tail;
    } cases[] = {
        {missing, "Error: \"yt-dlp backend: yt-dlp not runnable: No such file or directory\"\n"},
        {ScriptedYtDlp{}, "Error: \"no directly-playable stream resolved\"\n"},
    };
    for (const auto& c : cases) {
        CapturedOutput captured;
        EXPECT_EQ(probe_engine(quiet(test::offline_sources(c.ytdlp)), captured.io(), k_demo), 1);
        EXPECT_TRUE(captured.err().ends_with(c.err_tail)) << captured.err();
        EXPECT_EQ(captured.out(), "");
    }
}

}  // namespace
}  // namespace reko::diagnostics
