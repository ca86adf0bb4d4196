#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/draw/scene.h"
#include "platform/ui/format.h"
#include "tests/support/image_bytes.h"
#include "tests/support/ui/screen_harness.h"
#include "widgets/channel_avatar.h"
#include "widgets/flex.h"
#include "widgets/image_box.h"
#include "widgets/thumbnail.h"

namespace {

using mavo_ui::Color;
using mavo_ui::Scene;
using reko::testing::Window;
using reko::widgets::ChannelAvatar;
using reko::widgets::Flex;
using reko::widgets::FlexSize;
using reko::widgets::ImageBox;
using reko::widgets::ImageStore;
using reko::widgets::Thumbnail;
namespace ui = mavo_ui::widget;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Within a few levels per channel, for pixels blended at shape edges.
bool near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 4 && std::abs(a.g - b.g) <= 4 && std::abs(a.b - b.b) <= 4;
}

Rgb rgb8(Color c) { return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))}; }

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The one widget inside a column of the given width at the window's top-left corner.
template <class W>
struct Placed {
    Window window{400, 300, ui::Theme::dark()};
    Flex root = Flex::column();
    W* widget = nullptr;

    Placed(W w, float width) {
        Flex holder = Flex::column();
        holder.width = FlexSize::Px{width};
        holder = std::move(holder).child(std::move(w));
        root = std::move(root).child(std::move(holder));
        widget = static_cast<W*>(root.children_mut()[0]->children_mut()[0].get());
        window.layout(root);
    }

    Scene draw() {
        Scene scene;
        widget->draw(scene, mavo_ui::Affine::identity(), window.frame.text_renderer(), window.frame.theme(), {});
        return scene;
    }
};

// A store whose loader answers every address with the same picture and counts the calls.
struct PictureStore {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    ImageStore store;

    PictureStore(int width, int height)
        : store([calls = calls, bytes = reko::test_support::encode_png(
                                    width, height, reko::test_support::solid_rgba(width, height, 10, 200, 30))](
                    const std::string&) -> std::optional<std::vector<uint8_t>> {
              ++*calls;
              return bytes;
          }) {}
};

// Syncs until the widget's picture has arrived or the store has nothing left to load.
template <class W>
void sync_until_loaded(Placed<W>& placed, const ImageStore& store) {
    placed.window.frame.sync(placed.root);
    ASSERT_TRUE(store.block_until_idle(std::chrono::seconds(10)));
    placed.window.frame.sync(placed.root);
}

TEST(PlaceholderColors, FollowTheKeysHash) {
    struct Case {
        std::string key;
        Rgb a;
        Rgb b;
    };
    const std::vector<Case> cases = {
        {"abc", {70, 48, 166}, {92, 36, 107}},
        {"", {164, 166, 48}, {63, 107, 36}},
    };
    for (const Case& c : cases) {
        const auto [a, b] = reko::widgets::placeholder_colors(c.key);
        EXPECT_EQ(rgb8(a), c.a) << c.key;
        EXPECT_EQ(rgb8(b), c.b) << c.key;
        EXPECT_EQ(a.a, 1.0f);
    }
}

TEST(PlaceholderColors, SameKeySameColoursOnScreen) {
    Placed<Thumbnail> first(Thumbnail("seed-7", 60), 300);
    Placed<Thumbnail> second(Thumbnail("seed-7", 3600), 300);
    const Scene a = first.draw();
    const Scene b = second.draw();
    ASSERT_FALSE(a.items().empty());
    ASSERT_FALSE(b.items().empty());
    EXPECT_TRUE(a.items()[0].gradient);
    EXPECT_EQ(a.items()[0].color, b.items()[0].color);
    EXPECT_EQ(a.items()[0].end_color, b.items()[0].end_color);
}

TEST(Thumbnail, CornerRadiusIsHalfTheShorterSideUpToTwelve) {
    struct Case {
        float width;
        float height;
        double radius;
    };
    for (const Case& c : std::vector<Case>{{100, 16, 8}, {300, 169, 12}, {20, 169, 10}}) {
        Thumbnail thumbnail("k", 10);
        thumbnail.height = c.height;
        Placed<Thumbnail> placed(std::move(thumbnail), c.width);
        ASSERT_EQ(placed.widget->bounds().width(), c.width);
        const Scene scene = placed.draw();
        ASSERT_FALSE(scene.items().empty());
        EXPECT_EQ(scene.items()[0].shape, Scene::ShapeKind::RoundedRect);
        EXPECT_DOUBLE_EQ(scene.items()[0].radius, c.radius) << c.width << "x" << c.height;
    }
}

TEST(Thumbnail, ZeroWidthPaintsNothingNotEvenTheBadge) {
    Placed<Thumbnail> placed(Thumbnail("k", 90), 0);
    EXPECT_TRUE(placed.draw().items().empty());
}

TEST(ImageBox, ZeroHeightPaintsNothing) {
    Placed<ImageBox> placed(ImageBox("k", 0, 8), 200);
    EXPECT_TRUE(placed.draw().items().empty());
}

TEST(ImageBox, PlaceholderIsDimmedGradient) {
    Placed<ImageBox> placed(ImageBox("banner", 80, 14), 200);
    const Scene scene = placed.draw();
    ASSERT_EQ(scene.items().size(), 2u);
    EXPECT_TRUE(scene.items()[0].gradient);
    EXPECT_DOUBLE_EQ(scene.items()[0].radius, 14);
    EXPECT_EQ(scene.items()[1].color, Color::black().with_alpha8(30));
}

TEST(Thumbnail, NoDurationDrawsNoTimecode) {
    // A playlist's picture carries its own "12 videos" badge in that corner; a "0:00" would
    // overlap it.
    Placed<Thumbnail> placed(Thumbnail("playlist", 0), 300);
    EXPECT_TRUE(placed.draw().texts().empty());
}

TEST(Thumbnail, BadgeShowsTimecodeOrLive) {
    struct Case {
        uint32_t duration;
        bool live;
        std::string label;
        Color background;
    };
    const std::vector<Case> cases = {
        {1, false, "0:01", Color::black().with_alpha8(200)},
        {3725, false, "1:02:05", Color::black().with_alpha8(200)},
        {3725, true, "LIVE", Color::rgb8(204, 0, 0)},
        {0, true, "LIVE", Color::rgb8(204, 0, 0)},
    };
    for (const Case& c : cases) {
        Thumbnail thumbnail("k", c.duration);
        thumbnail.live = c.live;
        Placed<Thumbnail> placed(std::move(thumbnail), 300);
        const Scene scene = placed.draw();
        ASSERT_EQ(scene.texts().size(), 1u);
        EXPECT_EQ(scene.texts()[0]->text(), c.label);

        // The badge hugs the bottom-right corner: right edge 8 px in, top 26 px above the bottom.
        const mavo_ui::Rect b = placed.widget->bounds();
        const auto badge = std::find_if(scene.items().begin(), scene.items().end(), [&](const Scene::Item& item) {
            return item.kind == Scene::Kind::Fill && item.color == c.background && item.radius == 4;
        });
        ASSERT_NE(badge, scene.items().end()) << c.label;
        EXPECT_DOUBLE_EQ(badge->rect.x1, b.x1 - 8);
        EXPECT_DOUBLE_EQ(badge->rect.y0, b.y1 - 26);
        EXPECT_DOUBLE_EQ(badge->rect.height(), 17);
    }
}

TEST(Thumbnail, ProgressBarCoversTheWatchedShare) {
    struct Case {
        float progress;
        double at;  // fraction of the width where the bar is sampled
        bool red;
    };
    const std::vector<Case> cases = {{0, 0.1, false}, {0.5, 0.25, true}, {0.5, 0.75, false}, {1, 0.97, true}};
    for (const Case& c : cases) {
        Thumbnail thumbnail("k", 10);
        thumbnail.progress = c.progress;
        Placed<Thumbnail> placed(std::move(thumbnail), 300);
        placed.window.frame.draw(placed.root);
        const mavo_ui::Rect b = placed.widget->bounds();
        const Color px = placed.window.frame.pixel(int(b.x0 + c.at * b.width()), int(b.y1) - 2);
        EXPECT_EQ(near(rgb8(px), Rgb{255, 0, 51}), c.red) << c.progress << " at " << c.at << " " << rgb8(px);
    }
}

TEST(Thumbnail, ShowsThePictureOnceTheStoreHasIt) {
    PictureStore pictures(64, 36);
    Placed<Thumbnail> placed(Thumbnail("k", 10).with_source(pictures.store, "https://img.example/a.png"), 300);
    placed.widget->mark_drawn();
    sync_until_loaded(placed, pictures.store);

    ASSERT_TRUE(placed.widget->image().has_value());
    EXPECT_TRUE(placed.widget->needs_redraw());
    const Scene scene = placed.draw();
    EXPECT_EQ(scene.images().size(), 1u);
    EXPECT_FALSE(
        std::any_of(scene.items().begin(), scene.items().end(), [](const Scene::Item& i) { return i.gradient; }));

    // A held picture is never asked for again.
    const int calls = *pictures.calls;
    placed.window.frame.sync(placed.root);
    EXPECT_EQ(*pictures.calls, calls);
}

TEST(Thumbnail, NeverAsksWithoutAddressOrStore) {
    PictureStore pictures(8, 8);
    Placed<Thumbnail> no_address(Thumbnail("k", 10).with_source(pictures.store, ""), 300);
    Placed<Thumbnail> no_store(Thumbnail("k", 10).with_source(std::nullopt, "https://img.example/a.png"), 300);
    sync_until_loaded(no_address, pictures.store);
    sync_until_loaded(no_store, pictures.store);
    EXPECT_EQ(*pictures.calls, 0);
    EXPECT_FALSE(no_address.widget->image());
    EXPECT_FALSE(no_store.widget->image());
}

TEST(ChannelAvatar, InitialsNameTheAccessNode) {
    struct Case {
        std::string name;
        std::string initials;
    };
    for (const Case& c : std::vector<Case>{{"", "?"}, {"ada lovelace byron", "AL"}, {"Élan vital", "ÉV"}}) {
        ChannelAvatar avatar(std::nullopt, "", c.name, 36);
        EXPECT_EQ(avatar.initials(), c.initials);
        const auto node = avatar.accessibility();
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role, 31);
        EXPECT_EQ(node->name, c.initials);
    }
}

TEST(ChannelAvatar, PictureCoversTheCircleCentred) {
    PictureStore pictures(200, 100);
    Placed<ChannelAvatar> placed(ChannelAvatar(pictures.store, "https://img.example/face.png", "Ann", 40), 300);
    sync_until_loaded(placed, pictures.store);
    ASSERT_TRUE(placed.widget->image().has_value());

    const mavo_ui::Rect b = placed.widget->bounds();
    ASSERT_EQ(b.width(), 40);
    // The 200 x 100 picture is decoded just large enough to cover the 40 x 40 circle.
    EXPECT_EQ(placed.widget->image()->width(), 80u);
    EXPECT_EQ(placed.widget->image()->height(), 40u);
    const Scene scene = placed.draw();
    const auto image = std::find_if(scene.items().begin(), scene.items().end(),
                                    [](const Scene::Item& i) { return i.kind == Scene::Kind::Image; });
    ASSERT_NE(image, scene.items().end());
    EXPECT_DOUBLE_EQ(image->transform.xx, 1.0);
    EXPECT_DOUBLE_EQ(image->transform.yy, 1.0);
    EXPECT_DOUBLE_EQ(image->transform.x0, b.x0 - 20);
    EXPECT_DOUBLE_EQ(image->transform.y0, b.y0);

    const Scene::Item& clip = scene.items().front();
    EXPECT_EQ(clip.kind, Scene::Kind::PushClip);
    EXPECT_EQ(clip.shape, Scene::ShapeKind::Circle);
    EXPECT_DOUBLE_EQ(clip.radius, 20);
    EXPECT_EQ(scene.open_clips(), 0u);
}

TEST(ImageWidgets, DirtyUntilDrawnAndLaidOutOnceBoundsExist) {
    Thumbnail fresh("k", 1);
    EXPECT_TRUE(fresh.is_layout_dirty());
    EXPECT_TRUE(fresh.needs_redraw());

    Placed<Thumbnail> placed(Thumbnail("k", 1), 300);
    EXPECT_FALSE(placed.widget->is_layout_dirty());
    placed.widget->mark_drawn();
    EXPECT_FALSE(placed.widget->needs_redraw());
    // Laying out at the same place keeps it clean; a new place needs a redraw.
    placed.window.layout(placed.root);
    EXPECT_FALSE(placed.widget->needs_redraw());
    placed.window.frame.state().set_viewport(400, 300);
    static_cast<Flex&>(*placed.root.children_mut()[0]).width = FlexSize::Px{250};
    placed.window.layout(placed.root);
    EXPECT_TRUE(placed.widget->needs_redraw());
}

}  // namespace
