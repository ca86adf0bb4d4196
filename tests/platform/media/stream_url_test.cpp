#include <gtest/gtest.h>

#include "platform/media/engine.h"
#include "platform/media/stream_url.h"
#include "tests/support/media/media_fixtures.h"

namespace {

using media::engine::MediaEngine;
using media::engine::PlaybackState;

struct UrlCase {
    std::string url;
    bool accepted;
};

TEST(StreamUrl, OnlyHttpAndHttpsAddressesWithAHostAreAccepted) {
    const UrlCase cases[] = {
        {"https://media.example.org/v/clip.webm?sig=a%20b", true},
        {"http://127.0.0.1:8080/clip", true},
        {"HTTPS://Example.org/clip", true},
        {"https://user@example.org/clip", true},
        {"file:///etc/passwd", false},
        {"FILE:///tmp/clip.webm", false},
        {"ftp://example.org/clip", false},
        {"rtsp://example.org/stream", false},
        {"data:video/webm;base64,AAAA", false},
        {"/tmp/clip.webm", false},
        {"example.org/clip.webm", false},
        {"https://", false},
        {"https:///clip", false},
        {"https://user@/clip", false},
        {"https://:443/clip", false},
        {"http:/example.org/clip", false},
        {"https://example.org/a b", false},
        {"https://example.org/a\nb", false},
        {"https://example.org/\x7f", false},
        {"", false},
        {"https://example.org/" + std::string(media::engine::k_max_stream_url_bytes, 'a'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(media::engine::is_stream_url(c.url), c.accepted) << c.url;
}

class RefusedUrl : public ::testing::TestWithParam<bool> {
protected:
    MediaEngine engine = GetParam() ? media_test::quiet_engine() : MediaEngine::new_synthesized();
};

TEST_P(RefusedUrl, IsReportedWithoutStartingAnything) {
    auto opened = engine.open("file:///etc/hostname");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), media::engine::k_refused_url_text);

    auto events = engine.poll();
    const media::engine::event::Error* error = nullptr;
    for (const auto& e : events) {
        if (auto* found = std::get_if<media::engine::event::Error>(&e)) error = found;
    }
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text, media::engine::k_refused_url_text);
    EXPECT_EQ(engine.playback_state(), PlaybackState::Failed);

    engine.play();
    EXPECT_TRUE(engine.poll().empty());
    EXPECT_FALSE(engine.latest_frame().has_value());
    EXPECT_FALSE(engine.duration_ms().has_value());
}

INSTANTIATE_TEST_SUITE_P(Engines, RefusedUrl, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "Real" : "Synthesized"; });

}  // namespace
