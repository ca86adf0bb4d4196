// What a mode's report does when it cannot be written, and what outside text may not do to the
// terminal it is written to.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "diagnostics/backend_probes.h"
#include "diagnostics/diagnostic_modes.h"
#include "fakes.h"

namespace reko::diagnostics {
namespace {

using test::CapturedOutput;
using test::FakeSite;
using test::video;

const std::string k_alpha = "UCaaaaaaaaaaaaaaaaaaaaaa";

FakeSite site_answering(std::string title, std::string channel_name = "Alpha") {
    FakeSite site;
    site.search_answer =
        CataloguePage{catalogue_page::Videos{{video("aaaaaaaaaaa", std::move(title), k_alpha, channel_name, 5)}}};
    site.trending_answer = CataloguePage{catalogue_page::Videos{}};
    return site;
}

// A stream whose every write fails the way the device would make it fail.
struct BrokenStream {
    std::FILE* file = nullptr;
    int closed_fd = -1;

    static BrokenStream full_device() { return {std::fopen("/dev/full", "w"), -1}; }
    // A stream whose descriptor was closed under it, as when the program is started with 1>&-.
    static BrokenStream closed_descriptor() {
        int fds[2];
        if (::pipe(fds) != 0) return {};
        ::close(fds[0]);
        std::FILE* file = ::fdopen(fds[1], "w");
        ::close(fds[1]);
        return {file, fds[1]};
    }
    // A pipe whose reader has gone, as when the report is piped into a program that ends early.
    static BrokenStream reader_gone() {
        int fds[2];
        if (::pipe(fds) != 0) return {};
        ::close(fds[0]);
        return {::fdopen(fds[1], "w"), -1};
    }

    ~BrokenStream() {
        if (!file) return;
        if (closed_fd >= 0) {
            // Give the number back something to close, so fclose cannot close another file.
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, closed_fd);
            ::close(null);
        }
        std::fclose(file);
    }
};

TEST(ModeOutput, AReportThatCannotBeWrittenEndsWithAnErrorAndStatusOne) {
    const struct {
        const char* name;
        BrokenStream (*stream)();
        std::string title;
        std::string error;
    } cases[] = {
        {"full device", &BrokenStream::full_device, "A title",
         "Error: \"could not write to standard output: No space left on device\"\n"},
        // A line longer than the stream's buffer is written at once, in the middle of the mode.
        {"full device, long title", &BrokenStream::full_device, std::string(6000, 'x'),
         "Error: \"could not write to standard output: No space left on device\"\n"},
        {"closed descriptor", &BrokenStream::closed_descriptor, "A title",
         "Error: \"could not write to standard output: it is closed\"\n"},
        // Not ended by the signal of a broken pipe: the write fails like any other.
        {"reader gone", &BrokenStream::reader_gone, "A title",
         "Error: \"could not write to standard output: Broken pipe\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrokenStream broken = c.stream();
        ASSERT_NE(broken.file, nullptr);
        CapturedOutput captured;
        const DiagnosticSources sources = test::offline_sources({}, test::factory_of(site_answering(c.title)));
        const int status = run_diagnostic_mode(mode::Probe{"q"}, sources, ModeOutput{broken.file, captured.io().err});
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(captured.err().ends_with(c.error)) << captured.err();
    }
}

TEST(ModeOutput, AWrittenReportEndsWithTheModesOwnStatus) {
    CapturedOutput captured;
    const DiagnosticSources sources =
        test::offline_sources({}, test::factory_of(site_answering(std::string(6000, 'x'))));
    EXPECT_EQ(run_diagnostic_mode(mode::Probe{"q"}, sources, captured.io()), 0) << captured.err();
    EXPECT_NE(captured.out().find(std::string(6000, 'x')), std::string::npos);
    EXPECT_EQ(captured.err().find("Error"), std::string::npos) << captured.err();
}

// Whoever uploads a video controls its title: an escape sequence in it must not retitle or clear
// the terminal the report is printed on, nor may a line break in it fake a line of the report.
TEST(ModeOutput, ControlCharactersFromTheSiteNeverReachTheTerminal) {
    FakeSite site = site_answering("Title\x1B]0;owned\x07 and \x1B[2J\nprobe: fake line\x9B\u202Edaer\u2028\u200B",
                                   "Chan\x7Fnel\u2066");
    site.channel_answers.emplace(k_alpha, mavo::err(BackendError("channel: \x1B[31mred\x1B[0m")));
    CapturedOutput captured;
    EXPECT_EQ(probe_live(test::offline_sources({}, test::factory_of(site)), captured.io(), "q\x1B[2J"), 0);
    const std::string all = captured.out() + captured.err();
    for (char control : {'\x1B', '\x07', '\x7F'}) EXPECT_EQ(all.find(control), std::string::npos) << int(control);
    for (std::string_view format : {"\u202E", "\u2028", "\u200B", "\u2066"})
        EXPECT_EQ(all.find(format), std::string::npos) << format;
    EXPECT_EQ(all.find("\xC2\x9B"), std::string::npos);
    EXPECT_NE(captured.out().find(
                  "Title\uFFFD and \uFFFD\uFFFDprobe: fake line\uFFFD\uFFFDdaer\uFFFD\uFFFD  — Chan\uFFFDnel\uFFFD"),
              std::string::npos)
        << captured.out();
    EXPECT_NE(captured.err().find("  channel_videos failed: channel: \uFFFDred\uFFFD\n"), std::string::npos)
        << captured.err();
}

// Joined emoji and Persian words print whole; the invisible characters around them do not.
TEST(ModeOutput, TitlesWithJoinersPrintWhole) {
    const std::string joined =
        "\U0001F3F4\u200D\u2620\uFE0F and \U0001F647\U0001F3FB\u200D\u2640\uFE0F \u0645\u06CC\u200C\u062E\u0648";
    FakeSite site = site_answering(joined + " \u2060hid\u00ADden\U000E0041\u200D", "Chan");
    CapturedOutput captured;
    EXPECT_EQ(probe_live(test::offline_sources({}, test::factory_of(site)), captured.io(), "q"), 0);
    EXPECT_NE(captured.out().find(joined + " \uFFFDhid\uFFFDden\uFFFD\uFFFD  — Chan"), std::string::npos)
        << captured.out();
}

}  // namespace
}  // namespace reko::diagnostics
