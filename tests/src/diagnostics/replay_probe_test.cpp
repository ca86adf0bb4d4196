// The site probes against the replay server of the recorded answers: our real client, over real
// HTTP on loopback, reading what the site really answered, held against the values an
// independent walk over the same answers found (expected.json beside them).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backend/live_backend.h"
#include "diagnostics/backend_probes.h"
#include "fakes.h"
#include "replay_site.h"

namespace reko::diagnostics {
namespace {

using nlohmann::json;
using test::CapturedOutput;
using test::ReplaySite;

// Reads expected.json once, on the first call. parse with exceptions turned off gives a discarded
// value for a missing or malformed file rather than throwing, and each test checks for that with
// is_object() before reading.
const json& expected() {
    static const json all = [] {
        std::ifstream in(std::string(REKO_SITE_RECORDINGS) + "/expected.json");
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(text.str(), nullptr, false);
    }();
    return all;
}

// get<std::string> throws if the recorded value is not a string, which fails the test at that
// point.
std::string text_of(const json& value) { return value.get<std::string>(); }

DiagnosticSources replayed(const ReplaySite& site) {
    ServiceHosts hosts = ServiceHosts::defaults();
    hosts.site = site.url();
    hosts.images = "http://127.0.0.1:9";
    mavo_site::ClientSettings settings;
    settings.timeout = std::chrono::seconds(10);
    DiagnosticSources sources = test::offline_sources({}, live_site_backend(hosts, settings));
    sources.hosts = hosts;
    return sources;
}

// The report is searched for fragments. Several end early, at "(" or "desc_len=", where the rest
// of the line holds values that expected.json does not give.
TEST(ReplayedSite, TheProbeReadsEveryCallOfTheRecordedSite) {
    ASSERT_TRUE(expected().is_object()) << "expected.json not found under " << REKO_SITE_RECORDINGS;
    ReplaySite site;
    ASSERT_FALSE(site.url().empty()) << site.failure();
    CapturedOutput captured;
    // The recorded search answer is expected whatever the query is.
    EXPECT_EQ(probe_live(replayed(site), captured.io(), "anything"), 0) << captured.err();

    const json& search = expected()["search-1"]["videos"];
    const json& first = search["first3"][0];
    const json& details = expected()["next-1"]["details"];
    const json& uploads = expected()["channel-videos-1"];
    const json& trending = expected()["trending-1"]["videos"];
    const std::string out = captured.out();
    for (const std::string& line : std::vector<std::string>{
             fmt::format("probe: {} REAL results from the video site:\n", search["count"].get<size_t>()),
             fmt::format("   1. [{}] {}  — {} (", text_of(first["id"]), text_of(first["title"]),
                         text_of(first["channel_name"])),
             fmt::format("  title={} channel={} views={} likes={} desc_len=", text_of(details["title"]),
                         text_of(details["channel_name"]), details["views"].get<uint64_t>(),
                         details["likes"].get<uint64_t>()),
             fmt::format("probe: channel_videos [{}] …\n", text_of(first["channel_id"])),
             fmt::format("  {} (", text_of(uploads["channel"]["name"])),
             fmt::format("; {} uploads; first: {}\n", uploads["videos"]["count"].get<size_t>(),
                         text_of(uploads["videos"]["first3"][0]["title"])),
             fmt::format("  {} videos; first: {}\n", trending["count"].get<size_t>(),
                         text_of(trending["first3"][0]["title"])),
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << out;
    }
    // stderr holding only the construction line shows that no call failed.
    EXPECT_EQ(captured.err(), "probe: constructing the live sitekit backend…\n");
}

TEST(ReplayedSite, TheTrendingProbeComposesTheRecordedPopularFeedAndReportsTheRefusedList) {
    ASSERT_TRUE(expected().is_object()) << "expected.json not found under " << REKO_SITE_RECORDINGS;
    // In 2026 the site refuses the dedicated list (HTTP 400).
    ReplaySite site({"trending=trending-3.json"});
    ASSERT_FALSE(site.url().empty()) << site.failure();
    CapturedOutput captured;
    EXPECT_EQ(probe_trending(replayed(site), captured.io()), 0) << captured.err();
    // Each topic is expected to hold this recording's count, so the composed total is six times
    // it: 20 per topic would give 120.
    const size_t per_topic = expected()["search-filtered-1"]["videos"]["count"].get<size_t>();
    const std::string out = captured.out();
    EXPECT_NE(out.find("  dedicated endpoint FAILED (as expected, it is retired): trending: HTTP status 400 "
                       "(INVALID_ARGUMENT)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(fmt::format("        news: {} popular videos; top: [{}] {} (", per_topic,
                                   text_of(expected()["search-filtered-1"]["videos"]["first3"][0]["id"]),
                                   text_of(expected()["search-filtered-1"]["videos"]["first3"][0]["title"]))),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(fmt::format("probe-trending: composed feed draws on {} real popular videos across 6 topics.\n",
                                   6 * per_topic)),
              std::string::npos)
        << out;
}

// Answers of other years and shapes through the same probe: a live stream counts its viewers and
// a scheduled one the people waiting, a creator is named from a topic's header, a watch answer of
// only the site's notice fails with that notice, and an age-gated creator with the site's words.
TEST(ReplayedSite, TheProbeReportsOtherShapesAsTheSiteSaysThem) {
    // routes replace recorded answers as name=file pairs. out and err are fragments, each expected
    // somewhere in its stream; an empty err list checks nothing, rather than requiring an empty
    // stderr.
    struct Case {
        std::vector<std::string> routes;
        std::vector<std::string> out;
        std::vector<std::string> err;
    };
    const Case cases[] = {
        {{"channel=more/channel-agerestricted-2026.json", "next=more/next-live-2026.json"},
         {"  title=lofi hip hop radio 📚 beats to relax/study to channel=Lofi Girl watching=10226 likes=5366 "},
         {"  channel_videos failed: channel: Sign in to view this channel\n"}},
        {{"next=more/next-scheduled-2024.json"},
         {"  title=Home Team | PBD Podcast | Ep. 241 channel=PBD Podcast waiting=6 likes=7 "},
         {}},
        {{"next=more/next-unavailable-2026.json", "channel=more/channel-topic-2026.json"},
         {"  Music (125000000 subs, verified=false); 24 uploads;"},
         {"  video_details failed: This video isn't available any more\n",
          "  related failed: This video isn't available any more\n"}},
    };
    for (const Case& c : cases) {
        // The first route names the failing case in the trace.
        SCOPED_TRACE(c.routes.front());
        ReplaySite site(c.routes);
        ASSERT_FALSE(site.url().empty()) << site.failure();
        CapturedOutput captured;
        // The status stays 0 even when calls fail and are reported on stderr, as in the third
        // case.
        EXPECT_EQ(probe_live(replayed(site), captured.io(), "anything"), 0) << captured.err();
        for (const std::string& line : c.out) EXPECT_NE(captured.out().find(line), std::string::npos) << captured.out();
        for (const std::string& line : c.err) EXPECT_NE(captured.err().find(line), std::string::npos) << captured.err();
    }
}

}  // namespace
}  // namespace reko::diagnostics
