// What one frame of a full-screen 1080p video costs the UI thread: the player recording its
// picture and controls into the scene, and the scene rasterised into a 1920 × 1080 frame.

#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/doc/document.h"
#include "platform/media/video_player.h"
#include "platform/ui/draw/offscreen_frame.h"
#include "platform/ui/draw/scene.h"
#include "platform/ui/widget/state.h"

namespace {

using mavo_ui::widget::video_player::VideoPlayer;

constexpr int k_width = 1920;
constexpr int k_height = 1080;

// A player laid out at 1080p over a synthesized stream that is not synced again, so every
// iteration draws the same decoded picture: paused with its controls, or playing with the
// controls hidden.
struct Stage {
    mavo_ui::TextRenderer text;
    mavo_ui::theme::Theme theme = mavo_ui::theme::Theme::dark();
    mavo_ui::widget::State state{float(k_width), float(k_height)};
    mavo::doc::Document document;
    VideoPlayer player = VideoPlayer::with_engine(media::engine::MediaEngine::new_synthesized());

    explicit Stage(bool controls) {
        state.build(player, theme, text);
        (void)state.compute();
        state.apply(player);
        (void)player.open("https://media.example/clip.mp4");
        player.seek_to_ms(45'000);
        player.set_sponsor_marks(
            {{0.1f, 0.2f, mavo_ui::Color::hex(0x00d400)}, {0.8f, 0.9f, mavo_ui::Color::hex(0x00ffff)}});
        if (!controls) {
            player.play();
            player.sync(document, {mavo_ui::widget::Clock::now() + std::chrono::seconds(10)});
        } else {
            player.sync(document, {});
        }
    }

    void draw(mavo_ui::Scene& scene) {
        scene.clear();
        player.draw(scene, mavo_ui::Affine::identity(), text, theme, mavo_ui::widget::PaintCtx{});
    }
};

void BM_PlayerIntoScene(benchmark::State& state) {
    Stage stage(state.range(0) != 0);
    mavo_ui::Scene scene;
    for (auto _ : state) {
        stage.draw(scene);
        benchmark::DoNotOptimize(scene.items().data());
    }
    state.counters["images"] = double(scene.images().size());
    state.counters["items"] = double(scene.items().size());
}
BENCHMARK(BM_PlayerIntoScene)->ArgName("controls")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlayerIntoSceneAndRaster(benchmark::State& state) {
    Stage stage(state.range(0) != 0);
    mavo_ui::Scene scene;
    mavo_ui::OffscreenFrame frame(k_width, k_height);
    for (auto _ : state) {
        stage.draw(scene);
        frame.render(scene);
    }
}
BENCHMARK(BM_PlayerIntoSceneAndRaster)->ArgName("controls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
