/*
 * Checks that a video's queue binding counts as available for every video the catalogue still
 * holds, even past the end of the lists published in the action tree, and that it is not available
 * once the catalogue has dropped the video. The tree built by append_action_resources answers only
 * for what it lists. VideoAwareAvailability wraps that tree together with the catalogue, and the
 * tests compare the two answers for the same bindings.
 */
#include <gtest/gtest.h>

#include <string>

#include "action_tree/bindings.h"
#include "action_tree/resource_tree.h"
#include "app/availability.h"
#include "sample/catalogue.h"

namespace reko {
namespace {

// A feed longer than the published tree's 100-entry lists.
Catalogue long_feed(int count) {
    Catalogue catalogue = sample::catalogue();
    // The first sample video serves as a template. Each copy gets the id "v" plus its index, so a
    // feed of 150 holds ids v0 to v149, and each binding targets a different entry.
    Video base = catalogue.videos.front();
    // Clearing first makes the feed hold exactly count videos, whatever the sample catalogue held.
    catalogue.videos.clear();
    for (int i = 0; i < count; ++i) {
        Video v = base;
        v.id = "v" + std::to_string(i);
        catalogue.videos.push_back(v);
    }
    return catalogue;
}

TEST(Availability, QueueButtonsBeyondThePublishedListStayAvailable) {
    const Catalogue catalogue = long_feed(150);
    const auto roots = actions::append_action_resources(catalogue, actions::DeviceSyncView{});
    const mavo_actions::ResourceAvailability tree(roots);
    const VideoAwareAvailability app(tree, catalogue);

    struct Case {
        std::string video_id;
        bool in_tree;
    };
    // v99 is the last index inside a 100-entry list and v100 the first outside it. For v100 and
    // v149 the bare tree says no, while the wrapper must still say yes.
    const Case cases[] = {{"v0", true}, {"v99", true}, {"v100", false}, {"v149", false}};
    for (const auto& c : cases) {
        auto binding = actions::video_queue_binding(catalogue, c.video_id);
        ASSERT_TRUE(binding.has_value()) << c.video_id;
        EXPECT_EQ(tree.is_available(*binding), c.in_tree) << c.video_id;
        EXPECT_TRUE(app.is_available(*binding)) << c.video_id;
    }
}

TEST(Availability, AVideoTheCatalogueNoLongerHoldsIsNotRevived) {
    const Catalogue before = long_feed(150);
    // The binding is made against 150 videos but checked against 110, which hold only v0 to v109,
    // so v120 exists only in the old catalogue.
    auto binding = actions::video_queue_binding(before, "v120");
    ASSERT_TRUE(binding.has_value());

    const Catalogue after = long_feed(110);
    const auto roots = actions::append_action_resources(after, actions::DeviceSyncView{});
    const mavo_actions::ResourceAvailability tree(roots);
    EXPECT_FALSE(VideoAwareAvailability(tree, after).is_available(*binding));
}

}  // namespace
}  // namespace reko
