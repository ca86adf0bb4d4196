// The yt-dlp backend against a fake yt-dlp first on PATH that records its arguments and prints
// a fixture: the exact command line of every operation, and how its output becomes records.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "backend/site_pages.h"
#include "backend/ytdlp.h"
#include "platform/ui/format.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace reko {
namespace {

using mavo::json::Json;
using namespace std::chrono_literals;

// Host the backend builds every site URL from, as the expected argument lists show; k_images is
// the host behind the fallback thumbnail `/vi/<id>/hqdefault.jpg`.
constexpr std::string_view k_site = "https://site.test";
constexpr std::string_view k_images = "https://img.test";
// 2024-03-05 as days since 1970-01-01.
constexpr int64_t k_2024_03_05 = 19787;

// Both hosts point at the test domains, so every URL the tests expect derives from k_site or
// k_images.
ServiceHosts test_hosts() {
    ServiceHosts hosts;
    hosts.site = std::string(k_site);
    hosts.images = std::string(k_images);
    return hosts;
}

// Returns the whole file as one string; recorded_args splits it into lines.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncating means each write fully replaces the earlier fixture, status or stderr text. Binary
// mode keeps bytes such as "\r\n" exactly as given.
void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fake yt-dlp: "--version" prints a version; any other run writes its arguments one per line
// to `args` and prints `fixture` (and `stderr`), exiting with the status in `status`.
struct FakeYtDlp {
    // Declared before the paths below, because members are initialised in declaration order and
    // each path needs `dir` to exist.
    test_support::TempDir dir;
    std::filesystem::path args = dir.path() / "args";
    std::filesystem::path fixture = dir.path() / "fixture";
    std::filesystem::path status = dir.path() / "status";
    std::filesystem::path stderr_text = dir.path() / "stderr";
    // The script prints the version padded with spaces so that detect's trimming is tested. Every
    // other run overwrites `args` with one argument per line, prints the fixture, and copies
    // `stderr` only if that file exists. It exits with the number in `status`, or 0 when that file
    // is absent.
    test_support::FakeProgram program{"yt-dlp",
                                      "if [ \"$1\" = --version ]; then printf ' 2024.08.06 \\n'; exit 0; fi\n"
                                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                          args.string() +
                                          "'\n"
                                          "cat '" +
                                          fixture.string() +
                                          "'\n"
                                          "[ -f '" +
                                          stderr_text.string() + "' ] && cat '" + stderr_text.string() +
                                          "' >&2\n"
                                          "exit $(cat '" +
                                          status.string() + "' 2>/dev/null || echo 0)"};
    // Limits of every run made through the recording runner, in order. Index 0 is always detect's
    // `--version` probe, so an operation's run lands at index 1.
    std::vector<bounded_command::Limits> limits;

    // "{}" gives each operation parseable output when a test sets no fixture. Listings then
    // succeed with no entries, while resolve_stream fails because the printed value holds no URL.
    FakeYtDlp() { write_file(fixture, "{}"); }

    // The runner records each run's limits and forwards the call to bounded_command::run
    // unchanged. Detect gets a fixed "today" so published ages are stable. Each call runs detect
    // again, adding another entry to `limits`.
    YtDlpBackend backend() {
        CommandRunner recording = [this](std::string_view command, const std::vector<std::string>& a,
                                         const bounded_command::Limits& l) {
            limits.push_back(l);
            return bounded_command::run(command, a, l);
        };
        auto b = YtDlpBackend::detect(test_hosts(), recording, [] { return k_2024_03_05; });
        EXPECT_TRUE(b.has_value()) << b.error();
        return std::move(*b);
    }

    // Holds only the arguments of the latest run, since each run rewrites the file.
    std::vector<std::string> recorded_args() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(args));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// The `--print` template video() must pass: eleven fields, each rendered as JSON by `%(...)j` and
// joined by tabs. VideoFromPrintedFields feeds a line in this order.
const std::string k_video_template =
    "%(id)j\t%(title)j\t%(channel)j\t%(channel_id)j\t%(uploader_id)j\t%(view_count)j\t%(like_count)j\t%(duration)j\t"
    "%(upload_date)j\t%(description)j\t%(is_live)j";
// Nine tab-joined JSON fields; StreamFromPrintedFields writes its fixture line in this order.
const std::string k_stream_template =
    "%(url)j\t%(width)j\t%(height)j\t%(fps)j\t%(format_note)j\t%(resolution)j\t%(ext)j\t%(vcodec)j\t%(acodec)j";

// The fake prints " 2024.08.06 " plus a newline; the version must come back trimmed, and name()
// must prefix "yt-dlp ". The probe runs under a 3 s timeout and a 65536-byte output cap.
TEST(YtDlpBackend, DetectKeepsTheTrimmedVersionAndNamesItself) {
    FakeYtDlp fake;
    auto backend = fake.backend();
    EXPECT_EQ(backend.version(), "2024.08.06");
    EXPECT_EQ(backend.name(), "yt-dlp 2024.08.06");
    ASSERT_EQ(fake.limits.size(), 1u);
    EXPECT_EQ(fake.limits[0].timeout, 3s);
    EXPECT_EQ(fake.limits[0].max_output_bytes, 65536u);
}

// Each case swaps in a one-line script and calls detect without a runner, so the default
// bounded_command path is used. The 70000 bytes of output exceed the 65536-byte cap.
TEST(YtDlpBackend, DetectFailures) {
    struct Case {
        const char* what;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"non-zero exit", "exit 2", "yt-dlp --version failed"},
        {"killed", "kill -9 $$", "ended by signal SIGKILL"},
        {"endless output", "head -c 70000 /dev/zero", "output exceeded 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::FakeProgram program("yt-dlp", c.body);
        auto b = YtDlpBackend::detect(test_hosts());
        ASSERT_FALSE(b.has_value());
        EXPECT_EQ(b.error().message(), c.expected);
    }

    // Points the run at a path that cannot start. Only the start of the message is compared,
    // because the text after it comes from the failed start.
    CommandRunner missing = [](std::string_view, const std::vector<std::string>& a, const bounded_command::Limits& l) {
        return bounded_command::run("/nonexistent/yt-dlp", a, l);
    };
    auto b = YtDlpBackend::detect(test_hosts(), missing);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().message().rfind("yt-dlp not runnable: could not start /nonexistent/yt-dlp", 0), 0u)
        << b.error().message();
}

// Pins each operation's argv and timeout. Index 1 of `limits` is the operation, after detect at
// index 0. Each operation's output is capped at 8 MiB.
TEST(YtDlpBackend, EachOperationRunsItsExactCommandLine) {
    struct Case {
        const char* what;
        std::function<bool(const YtDlpBackend&)> call;
        std::vector<std::string> args;
        std::chrono::seconds limit;
    };
    // Channel, trending and playlist listings share this argv: one JSON document, a flat playlist,
    // at most 30 entries, and "--" so the URL is never read as an option.
    auto listing = [](std::string url) {
        return std::vector<std::string>{"-J", "--flat-playlist", "--no-warnings", "--playlist-end", "30", "--", url};
    };
    // Search puts its query behind the "ytsearch30:" prefix and after "--", so a query such as "-o
    // /tmp/x" stays data. Channel input is normalised to `<host>/channel/<UC id>/videos` or
    // `<host>/@handle/videos`, adding a missing "@" and dropping a trailing slash. A link on the
    // other accepted host keeps that host and gains "/videos". The timeouts are search 30 s,
    // trending 30 s, playlist 60 s, channel 90 s, and video and stream 45 s.
    const Case cases[] = {
        {"search",
         [](const YtDlpBackend& b) { return b.search("lofi").has_value(); },
         {"-J", "--flat-playlist", "--no-warnings", "--", "ytsearch30:lofi"},
         30s},
        {"search starting with a dash",
         [](const YtDlpBackend& b) { return b.search("-o /tmp/x").has_value(); },
         {"-J", "--flat-playlist", "--no-warnings", "--", "ytsearch30:-o /tmp/x"},
         30s},
        {"channel by id", [](const YtDlpBackend& b) { return b.channel("UCabc_-1").has_value(); },
         listing("https://site.test/channel/UCabc_-1/videos"), 90s},
        {"channel by handle", [](const YtDlpBackend& b) { return b.channel("@lofi.girl").has_value(); },
         listing("https://site.test/@lofi.girl/videos"), 90s},
        {"channel by bare handle", [](const YtDlpBackend& b) { return b.channel("lofi").has_value(); },
         listing("https://site.test/@lofi/videos"), 90s},
        {"channel by page URL",
         [](const YtDlpBackend& b) { return b.channel("https://site.test/@lofi/videos/").has_value(); },
         listing("https://site.test/@lofi/videos"), 90s},
        {"channel by canonical link",
         [](const YtDlpBackend& b) { return b.channel("https://youtube.com/@lofi").has_value(); },
         listing("https://youtube.com/@lofi/videos"), 90s},
        {"trending", [](const YtDlpBackend& b) { return b.trending().has_value(); },
         listing("https://site.test/feed/trending"), 30s},
        {"playlist", [](const YtDlpBackend& b) { return b.playlist("PLx-1_y").has_value(); },
         listing("https://site.test/playlist?list=PLx-1_y"), 60s},
        {"playlist by URL",
         [](const YtDlpBackend& b) { return b.playlist("https://site.test/playlist?list=PL1").has_value(); },
         listing("https://site.test/playlist?list=PL1"), 60s},
        {"video",
         [](const YtDlpBackend& b) { return b.video("-dQw4w9WgXc").has_value(); },
         {"--no-warnings", "--no-playlist", "--print", k_video_template, "--", "https://site.test/watch?v=-dQw4w9WgXc"},
         45s},
        {"stream",
         [](const YtDlpBackend& b) { return !b.resolve_stream("abc").has_value(); },
         {"--no-warnings", "--no-playlist", "-f", std::string(YtDlpBackend::k_stream_format), "--print",
          k_stream_template, "--", "https://site.test/watch?v=abc"},
         45s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeYtDlp fake;
        auto backend = fake.backend();
        EXPECT_TRUE(c.call(backend));
        EXPECT_EQ(fake.recorded_args(), c.args);
        ASSERT_EQ(fake.limits.size(), 2u);
        EXPECT_EQ(fake.limits[1].timeout, c.limit);
        EXPECT_EQ(fake.limits[1].max_output_bytes, 8u * 1024 * 1024);
    }
    // Pins the stream format selector's length, so any edit to that string shows up here.
    EXPECT_EQ(YtDlpBackend::k_stream_format.size(), 107u);
}

// Every refused input must fail with "not an id of the video site", and `limits` must keep only
// detect's entry, proving nothing ran. The refusals cover path characters, spaces, query
// characters, a 65-character id, an empty id, foreign or look-alike hosts, credentials in the URL,
// another scheme, and an option-shaped handle.
TEST(YtDlpBackend, IdsThatCouldLeaveTheSiteOrBecomeOptionsRunNothing) {
    struct Case {
        const char* what;
        std::function<BackendResult<CataloguePage>(const YtDlpBackend&)> call;
    };
    const Case cases[] = {
        {"video with a slash", [](const YtDlpBackend& b) { return b.video("../x"); }},
        {"video with a space", [](const YtDlpBackend& b) { return b.video("a b"); }},
        {"video with a query", [](const YtDlpBackend& b) { return b.video("a&list=x"); }},
        {"overlong video id", [](const YtDlpBackend& b) { return b.video(std::string(65, 'a')); }},
        {"empty video id", [](const YtDlpBackend& b) { return b.video(""); }},
        {"channel on another host", [](const YtDlpBackend& b) { return b.channel("https://evil.test/@x"); }},
        {"channel on a look-alike host",
         [](const YtDlpBackend& b) { return b.channel("https://site.test.evil.test/@x"); }},
        {"channel with credentials", [](const YtDlpBackend& b) { return b.channel("https://site.test@evil.test/@x"); }},
        {"channel over another scheme", [](const YtDlpBackend& b) { return b.channel("httpx://site.test/@x"); }},
        {"handle with a path", [](const YtDlpBackend& b) { return b.channel("@a/../../evil"); }},
        {"option as a handle", [](const YtDlpBackend& b) { return b.channel("--exec=rm"); }},
        {"UC id with a path", [](const YtDlpBackend& b) { return b.channel("UC/../x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeYtDlp fake;
        auto backend = fake.backend();
        auto answer = c.call(backend);
        ASSERT_FALSE(answer.has_value());
        EXPECT_NE(answer.error().message().find("not an id of the video site"), std::string::npos);
        EXPECT_EQ(fake.limits.size(), 1u) << "yt-dlp was run";
    }
    // Playlist and stream refusals are checked only for failure and for no run, not for their
    // message.
    FakeYtDlp fake;
    auto backend = fake.backend();
    EXPECT_FALSE(backend.playlist("https://evil.test/playlist?list=PL1").has_value());
    EXPECT_FALSE(backend.playlist("PL 1").has_value());
    EXPECT_FALSE(backend.resolve_stream("a/b").has_value());
    EXPECT_EQ(fake.limits.size(), 1u);
}

// The Related query is answered locally: an empty Videos page, with yt-dlp never started.
TEST(YtDlpBackend, RelatedIsAlwaysEmptyAndRunsNothing) {
    FakeYtDlp fake;
    auto backend = fake.backend();
    auto answer = backend.fetch(catalogue_query::Related{"abc"});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, CataloguePage{catalogue_page::Videos{}});
    EXPECT_EQ(fake.limits.size(), 1u);
}

// A non-zero exit reports "yt-dlp failed: " followed by yt-dlp's ERROR line, without the WARNING
// line before it. Output that is not one JSON value reports "yt-dlp JSON parse: ". Only each
// prefix is compared, so the parser's detail text is free.
TEST(YtDlpBackend, RunFailuresKeepYtDlpsOwnReason) {
    struct Case {
        const char* what;
        std::string fixture;
        std::string stderr_text;
        std::string status;
        std::string expected;
    };
    const Case cases[] = {
        {"non-zero exit", "", "WARNING: slow\nERROR: [site] abc: Video unavailable\r\n", "1",
         "yt-dlp failed: ERROR: [site] abc: Video unavailable"},
        {"non-zero exit, silent", "", "", "1", "yt-dlp failed: "},
        {"not JSON", "<html>", "", "0", "yt-dlp JSON parse: "},
        {"trailing garbage", "{} {}", "", "0", "yt-dlp JSON parse: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeYtDlp fake;
        // Writing an empty stderr file still makes the script copy it, which adds nothing to
        // stderr.
        write_file(fake.fixture, c.fixture);
        write_file(fake.stderr_text, c.stderr_text);
        write_file(fake.status, c.status);
        auto answer = fake.backend().search("x");
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().message().substr(0, c.expected.size()), c.expected);
    }
}

// Of four entries, the one without an id and the one with an empty id are dropped, leaving two
// videos.
TEST(YtDlpBackend, ListingEntriesBecomeVideos) {
    FakeYtDlp fake;
    write_file(fake.fixture, R"({"entries": [
        {"id": "a1", "fulltitle": "Full", "uploader": "Up", "uploader_id": "@up", "view_count": 1200,
         "duration": 212.9, "upload_date": "20240305", "is_live": true,
         "thumbnails": [{"url": "https://t.test/a.jpg", "width": 120, "height": 90, "preference": -5},
                        {"url": "https://t.test/b.jpg", "width": 120, "height": 90},
                        {"url": "file:///etc/passwd", "width": 1920, "height": 1080}]},
        {"title": "no id"},
        {"id": "", "title": "empty id"},
        {"id": "a2", "title": "T2", "channel": "Chan", "channel_id": "UC2", "duration": "long", "view_count": -4,
         "is_live": "yes"}
    ]})");
    // All the fixture entries go through search, so each video's category is "Search".
    auto answer = fake.backend().search("x");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const auto& videos = std::get<catalogue_page::Videos>(*answer).videos;
    ASSERT_EQ(videos.size(), 2u);

    // Entry a1 has no channel_id, so uploader_id stands in for both the id and the seed. The 212.9
    // s duration truncates to 212. An upload_date equal to today reads "today".
    const Video& a = videos[0];
    EXPECT_EQ(a.title, "Full");
    EXPECT_EQ(a.channel_id, "@up");
    EXPECT_EQ(a.channel_name, "Up");
    EXPECT_EQ(a.channel_seed, "@up");
    EXPECT_EQ(a.views, 1200u);
    EXPECT_EQ(a.duration, 212u);
    EXPECT_EQ(a.published, "today");
    EXPECT_TRUE(a.live);
    EXPECT_EQ(a.thumbnail_url, "https://t.test/b.jpg");
    EXPECT_EQ(a.category, "Search");
    EXPECT_EQ(a.seed, "a1");
    EXPECT_TRUE(a.channel_avatar_url.empty());

    // A string duration, a negative view count and an is_live of "yes" all read as 0 or false.
    // With no thumbnails, the URL falls back to the images host plus the id.
    const Video& b = videos[1];
    EXPECT_EQ(b.channel_id, "UC2");
    EXPECT_EQ(b.channel_name, "Chan");
    EXPECT_EQ(b.duration, 0u);
    EXPECT_EQ(b.views, 0u);
    EXPECT_FALSE(b.live);
    EXPECT_EQ(b.thumbnail_url, "https://img.test/vi/a2/hqdefault.jpg");
}

// Calls the mapping function directly, with the images host and a fixed today, and no fake
// program.
TEST(YtDlpBackend, VideoFieldDefaults) {
    const YtDlpMapping mapping{k_images, k_2024_03_05};
    struct Case {
        const char* entry;
        uint32_t duration;
        std::string channel_name;
        std::string channel_seed;
    };
    // Durations that are negative or do not fit in uint32_t, such as 1e12 or 2^70, give 0. The
    // largest uint32_t value is kept, and 59.99 truncates to 59. The name falls back from channel
    // to uploader to uploader_id to "Unknown"; an empty channel counts as missing. The seed is
    // uploader_id, else the video id.
    const Case cases[] = {
        {R"({"id":"v","duration":-5})", 0, "Unknown", "v"},
        // Lengths no video has show nothing, rather than a clamped one.
        {R"({"id":"v","duration":1e12})", 0, "Unknown", "v"},
        {R"({"id":"v","duration":1180591620717411303424})", 0, "Unknown", "v"},  // 2^70
        {R"({"id":"v","duration":4294967295})", 4294967295u, "Unknown", "v"},
        {R"({"id":"v","duration":59.99,"uploader_id":"@h"})", 59, "@h", "@h"},
        {R"({"id":"v","duration":null,"channel":"","uploader":"U"})", 0, "U", "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Video v = ytdlp_video_from_json(*mavo::json::parse(c.entry), "Trending", mapping);
        EXPECT_EQ(v.duration, c.duration);
        EXPECT_EQ(v.channel_name, c.channel_name);
        EXPECT_EQ(v.channel_seed, c.channel_seed);
        EXPECT_EQ(v.category, "Trending");
    }
}

// format::relative takes seconds, hence days × 86400. A day 364 days back, counted across a leap
// day, still reads as an age.
TEST(YtDlpBackend, UploadDatesReadAsAges) {
    const std::string days_364 = mavo_ui::format::relative(364 * 86400);
    const std::string days_from_leap_day = mavo_ui::format::relative(5 * 86400);
    struct Case {
        std::string_view date;
        int64_t today;
        std::string expected;
    };
    // Ages run from today up to 364 days back. At 365 days, or any day after today, the output is
    // the formatted date. Impossible days give "", including month 13, day 0, a 30th of February
    // and a 29th of February in a non-leap year. A century year not divisible by 400 counts as
    // non-leap. Signed input also gives "". The 7-digit and dashed forms come back unchanged,
    // while "Feb 30, 2024" gives "".
    const Case cases[] = {
        {"20240305", k_2024_03_05, "today"},
        {"20240304", k_2024_03_05, "1 day ago"},
        {"20230307", k_2024_03_05, days_364},  // across the leap day of 2024
        {"20240305", k_2024_03_05 + 364, days_364},
        {"20240305", k_2024_03_05 + 365, "Mar 5, 2024"},
        {"20240306", k_2024_03_05, "Mar 6, 2024"},  // the future is a date, not an age
        {"19991231", k_2024_03_05, "Dec 31, 1999"},
        {"20240229", k_2024_03_05, days_from_leap_day},
        {"20200229", k_2024_03_05, "Feb 29, 2020"},
        // Days that do not exist show no date at all.
        {"20241305", k_2024_03_05, ""},
        {"20240300", k_2024_03_05, ""},
        {"20240230", k_2024_03_05, ""},
        {"20230229", k_2024_03_05, ""},
        {"21000229", k_2024_03_05, ""},
        {"20240431", k_2024_03_05, ""},
        {"99999999", k_2024_03_05, ""},
        {"Feb 30, 2024", k_2024_03_05, ""},
        {"2024035", k_2024_03_05, "2024035"},
        // A signed number is no day at all.
        {"-1000101", k_2024_03_05, ""},
        {"+20240305", k_2024_03_05, ""},
        {"-20240305", k_2024_03_05, ""},
        {"2024-03-05", k_2024_03_05, "2024-03-05"},
        {"", k_2024_03_05, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ytdlp_published_text(c.date, c.today), c.expected) << c.date;
}

// The creator comes from the page's top-level fields: id, channel, uploader_id,
// channel_follower_count and channel_is_verified.
TEST(YtDlpBackend, ChannelListingGivesTheCreatorAndItsUploads) {
    FakeYtDlp fake;
    write_file(fake.fixture, R"({
        "id": "UCx", "channel": "Lofi", "uploader_id": "@lofi", "channel_follower_count": 1500,
        "channel_is_verified": true, "description": "beats",
        "thumbnails": [
            {"url": "https://t.test/small.jpg", "width": 88, "height": 88},
            {"url": "https://t.test/big.jpg", "width": 900, "height": 900},
            {"url": "https://t.test/same.jpg", "width": 900, "height": 880},
            {"url": "https://t.test/wide.jpg", "width": 2560, "height": 424},
            {"url": "https://t.test/tall.jpg", "width": 900, "height": 1200}
        ],
        "entries": [
            {"id": "u1", "title": "one"},
            {"id": "u2", "title": "two", "channel": "Someone", "channel_id": "UCother"}
        ]
    })");
    auto answer = fake.backend().channel("UCx");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const auto& page = std::get<catalogue_page::Channel>(*answer);
    EXPECT_EQ(page.channel.id, "UCx");
    EXPECT_EQ(page.channel.name, "Lofi");
    EXPECT_EQ(page.channel.handle, "@lofi");
    EXPECT_EQ(page.channel.subscribers, 1500u);
    EXPECT_TRUE(page.channel.verified);
    // The expected avatar shows that 900x880 counts as square alongside 900x900, and the later one
    // wins. The larger tall image is not picked. The banner is the very wide 2560x424 image.
    EXPECT_EQ(page.channel.avatar_url, "https://t.test/same.jpg");  // later of the equally wide squares
    EXPECT_EQ(page.channel.banner_url, "https://t.test/wide.jpg");
    ASSERT_EQ(page.uploads.size(), 2u);
    // Uploads take the page's channel id, even when an entry such as u2 names another channel_id.
    // u2 still keeps its own channel name.
    EXPECT_EQ(page.uploads[0].channel_id, "UCx");
    EXPECT_EQ(page.uploads[0].channel_seed, "UCx");
    EXPECT_EQ(page.uploads[0].channel_name, "Lofi");
    EXPECT_EQ(page.uploads[0].category, "Channel");
    EXPECT_EQ(page.uploads[1].channel_id, "UCx");
    EXPECT_EQ(page.uploads[1].channel_name, "Someone");
}

TEST(YtDlpBackend, TaggedAvatarAndBannerWinOverShapes) {
    // Thumbnails tagged "avatar_uncropped" and "banner_uncropped" win over shape. The tagged
    // banner here has an empty URL, so the banner falls back to the wide 1060x175 image.
    auto creator = ytdlp_channel_from_json(*mavo::json::parse(R"({
        "channel_id": "UCy", "title": "T",
        "thumbnails": [
            {"id": "avatar_uncropped", "url": "https://t.test/avatar.jpg"},
            {"id": "banner_uncropped", "url": ""},
            {"url": "https://t.test/square.jpg", "width": 900, "height": 900},
            {"url": "https://t.test/banner.jpg", "width": 1060, "height": 175}
        ]})"));
    // The id falls back to channel_id, the name to title, and the handle to the id when no
    // uploader_id exists.
    EXPECT_EQ(creator.id, "UCy");
    EXPECT_EQ(creator.name, "T");
    EXPECT_EQ(creator.handle, "UCy");
    EXPECT_EQ(creator.avatar_url, "https://t.test/avatar.jpg");
    EXPECT_EQ(creator.banner_url, "https://t.test/banner.jpg");

    // With no thumbnails, both URLs are empty rather than falling back to any host.
    auto bare = ytdlp_channel_from_json(*mavo::json::parse(R"({"id": "UCz"})"));
    EXPECT_EQ(bare.handle, "UCz");
    EXPECT_EQ(bare.avatar_url, "");
    EXPECT_EQ(bare.banner_url, "");
}

// With no id in the JSON, the id and seed come from the argument. With no playlist_count, the
// count is the number of entries. The thumbnail is taken from the first entry.
TEST(YtDlpBackend, PlaylistPage) {
    FakeYtDlp fake;
    write_file(fake.fixture, R"({"playlist_title": "Mix", "uploader": "Up", "uploader_id": "@up",
        "entries": [{"id": "p1", "thumbnails": [{"url": "https://t.test/p1.jpg"}]}, {"id": "p2"}]})");
    auto answer = fake.backend().playlist("PL9");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->playlist.id, "PL9");
    EXPECT_EQ(answer->playlist.seed, "PL9");
    EXPECT_EQ(answer->playlist.title, "Mix");
    EXPECT_EQ(answer->playlist.channel_id, "@up");
    EXPECT_EQ(answer->playlist.channel_name, "Up");
    EXPECT_EQ(answer->playlist.thumbnail_url, "https://t.test/p1.jpg");
    EXPECT_EQ(answer->playlist.video_count, 2u);
    EXPECT_EQ(answer->playlist.video_ids, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(answer->videos[1].category, "Playlist");

    // Rewriting the fixture and calling backend() again reruns detect on the same fake. An id in
    // the JSON overrides the argument, playlist_count 250 wins over zero entries, and no entries
    // means no thumbnail.
    write_file(fake.fixture, R"({"id": "PLreal", "title": "T", "playlist_count": 250, "entries": []})");
    answer = fake.backend().playlist("PL9");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->playlist.id, "PLreal");
    EXPECT_EQ(answer->playlist.video_count, 250u);
    EXPECT_EQ(answer->playlist.thumbnail_url, "");
}

TEST(YtDlpBackend, VideoFromPrintedFields) {
    FakeYtDlp fake;
    // The "\t" inside the description is a JSON escape, so it does not split fields. Only the
    // first line is read.
    write_file(fake.fixture,
               "\"abc\"\t\"Title\"\t\"Chan\"\t\"UCc\"\t\"@c\"\t1234\t56\t61.5\t\"20240305\"\t\"line\\tone\"\ttrue\n"
               "ignored second line\n");
    auto answer = fake.backend().video("abc");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const Video& v = std::get<catalogue_page::Video>(*answer).video;
    EXPECT_EQ(v.id, "abc");
    EXPECT_EQ(v.title, "Title");
    EXPECT_EQ(v.channel_name, "Chan");
    EXPECT_EQ(v.channel_id, "UCc");
    EXPECT_EQ(v.views, 1234u);
    EXPECT_EQ(v.likes, 56u);
    // 61.5 s truncates to 61. The thumbnail falls back to the images host, because the printed
    // fields carry none.
    EXPECT_EQ(v.duration, 61u);
    EXPECT_EQ(v.published, "today");
    EXPECT_EQ(v.description, "line\tone");
    EXPECT_TRUE(v.live);
    EXPECT_EQ(v.category, "Video");
    EXPECT_EQ(v.thumbnail_url, "https://img.test/vi/abc/hqdefault.jpg");
    EXPECT_EQ(v.channel_avatar_url, "");
}

TEST(YtDlpBackend, PrintLinePiecesMapToFieldsAndMissingOnesAreNull) {
    // Pieces split on tabs and are each parsed as JSON; a piece that does not parse becomes null.
    // "\r\n" ends the line, so "\"x\"" parses cleanly and "second\t2" is ignored. Fields without a
    // piece are null. An empty line still yields every key, each null.
    const std::array<std::string_view, 4> fields = {"a", "b", "c", "d"};
    auto values = ytdlp_parse_print_line("1\tnot json\t\"x\"\r\nsecond\t2", fields);
    EXPECT_EQ(values.at("a"), Json(1));
    EXPECT_TRUE(values.at("b").is_null());
    EXPECT_EQ(values.at("c"), Json("x"));
    EXPECT_TRUE(values.at("d").is_null());
    for (const auto& [k, v] : ytdlp_parse_print_line("", fields)) EXPECT_TRUE(v.is_null()) << k;
}

TEST(YtDlpBackend, StreamFromPrintedFields) {
    FakeYtDlp fake;
    // Format is "ext; vcodec", quality is format_note, and has_audio follows acodec. The 29.97 fps
    // rounds to 30.
    write_file(fake.fixture,
               "\"https://cdn.test/"
               "v.mp4\"\t1280\t720\t29.97\t\"720p\"\t\"1280x720\"\t\"mp4\"\t\"avc1.64001F\"\t\"mp4a.40.2\"\n");
    auto source = fake.backend().resolve_stream("abc");
    ASSERT_TRUE(source.has_value()) << source.error();
    EXPECT_EQ(*source, (PlaybackSource{"https://cdn.test/v.mp4", "mp4; avc1.64001F", "720p", 1280, 720, true, 30}));

    // A short line: everything missing reads as its default.
    write_file(fake.fixture, "\"https://cdn.test/v.mp4\"\t640\n");
    source = fake.backend().resolve_stream("abc");
    ASSERT_TRUE(source.has_value()) << source.error();
    EXPECT_EQ(*source, (PlaybackSource{"https://cdn.test/v.mp4", "; ", "", 640, 0, false, 1}));
}

TEST(YtDlpBackend, StreamFieldRules) {
    struct Case {
        const char* fields;
        uint8_t fps;
        bool has_audio;
        std::string quality;
    };
    // fps rounds to nearest, so 2.5 gives 3, and values above 255 cap at 255. Zero, negative and
    // non-number fps read as 1. An acodec of "none", "" or absent means no audio. Quality uses
    // format_note, then resolution when the note is empty or missing, else "".
    const Case cases[] = {
        {R"({"fps": 29.97, "acodec": "opus", "format_note": "1080p"})", 30, true, "1080p"},
        {R"({"fps": 0, "acodec": "none", "resolution": "640x360"})", 1, false, "640x360"},
        {R"({"fps": 300, "acodec": ""})", 255, false, ""},
        {R"({"fps": 2.5, "format_note": "", "resolution": "audio only"})", 3, false, "audio only"},
        {R"({"fps": -7})", 1, false, ""},
        {R"({"fps": "60"})", 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        std::map<std::string, Json> fields;
        Json parsed = *mavo::json::parse(c.fields);
        for (auto& [k, v] : parsed.items()) fields.emplace(k, v);
        // None of the cases carries "url", so emplace always adds this https URL.
        fields.emplace("url", "https://cdn.test/v.mp4");
        auto source = ytdlp_stream_from_fields(fields, "abc");
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->fps, c.fps);
        EXPECT_EQ(source->has_audio, c.has_audio);
        EXPECT_EQ(source->quality, c.quality);
    }
    for (const char* url : {"", "file:///tmp/v.mp4", "rtmp://cdn.test/live"}) {
        auto source = ytdlp_stream_from_fields({{"url", Json(url)}}, "abc");
        ASSERT_FALSE(source.has_value()) << url;
        EXPECT_EQ(source.error().message(),
                  "no directly-playable https format for abc (DRM-only or extraction changed)");
    }
}

}  // namespace
}  // namespace reko
