/*
 * Tests the per-video resource built by build_video_resource and its comment children, along with
 * the comment_key and comment_label helpers they rely on. A video resource exists only for a known
 * id, offers actions that flip the stored like and queue state, exposes open, history, download
 * and share operations, and carries comments only when the caller asks. Comment resources are
 * addressed by comment_key, and their like and reply actions read and write state under that same
 * key, so the expected keys here tie the helpers together.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "action_tree/video_resource.h"
#include "model/text_format.h"
#include "platform/base/json.h"
#include "tree_fixture.h"

namespace {

using mavo_actions::ActionArgs;
using mavo_actions::Resource;
using reko::Catalogue;
using reko::actions::build_video_resource;
using reko::actions::comment_key;
using reko::actions::comment_label;
using namespace reko::test;
using A = reko::RekoAction;
using O = reko::RekoOperation;

TEST(VideoResource, UnknownIdHasNone) {
    Catalogue catalogue;
    catalogue.videos = {video("a")};
    // Neither an unknown id nor a different letter case of a known id finds the record, whether or
    // not comments were requested.
    EXPECT_FALSE(build_video_resource(catalogue, "b", true).has_value());
    EXPECT_FALSE(build_video_resource(catalogue, "A", false).has_value());
}

TEST(VideoResource, ActionsOfferTheOppositeOfTheCurrentState) {
    struct Case {
        bool liked;
        bool queued;
        std::string queue_label;
    };
    // Both states flip together across the two cases; each action must offer the opposite of what
    // the catalogue holds, and the queue label follows the queue state.
    for (const Case& c : std::vector<Case>{{false, false, "Add to queue"}, {true, true, "Remove from queue"}}) {
        Catalogue catalogue;
        catalogue.videos = {video("v", "Vid")};
        if (c.liked) catalogue.likes = {"v"};
        if (c.queued) catalogue.queue = {"v"};
        const std::optional<Resource> resource = build_video_resource(catalogue, "v", false);
        ASSERT_TRUE(resource.has_value());
        EXPECT_EQ(resource->address(), "reko.video:v");
        EXPECT_EQ(resource->kind(), "reko.video");
        EXPECT_EQ(action_names(*resource),
                  (std::vector<std::string>{"open", "like", "queue", "mark-watched", "download", "share"}));

        const auto& like = action(*resource, "like");
        EXPECT_EQ(like.label(), "Like video");
        EXPECT_EQ(like.description(), "Set the like state for this video");
        EXPECT_EQ(document_action(like), A(A::SetVideoLiked{"v", !c.liked}));
        EXPECT_EQ(like.contract().idempotency, 1);

        const auto& queue = action(*resource, "queue");
        EXPECT_EQ(queue.label(), c.queue_label);
        EXPECT_EQ(queue.description(), "Set membership in the shared watch queue");
        EXPECT_EQ(document_action(queue), A(A::SetQueueMembership{"v", !c.queued}));
        EXPECT_EQ(queue.marker(), 1);
        // The queue contract is compared whole, and the marker is 1 for queue.
        EXPECT_EQ(queue.contract(), (mavo_actions::ActionContract{{}, 1, 2, 0, 1, 3}));
    }
}

TEST(VideoResource, OperationsDownloadAndShare) {
    Catalogue catalogue;
    catalogue.videos = {video("v")};
    const Resource resource = *build_video_resource(catalogue, "v", false);

    EXPECT_EQ(operation(action(resource, "open")), O(O::OpenVideo{"v"}));
    const auto& watched = action(resource, "mark-watched");
    EXPECT_EQ(watched.label(), "Mark watched");
    EXPECT_EQ(watched.description(), "Add this video to owner-local, device-synchronised watch history");
    EXPECT_EQ(operation(watched), O(O::RecordHistory{"v"}));

    const auto& download = action(resource, "download");
    EXPECT_EQ(operation(download), O(O::Download{"v"}));
    // Download is listed with its operation but marked unavailable with a code and message, while
    // open stays available.
    ASSERT_TRUE(download.unavailability().has_value());
    EXPECT_EQ(download.unavailability()->code, "download_storage_unavailable");
    EXPECT_EQ(download.unavailability()->message, "Reko has no host-granted download storage capability");
    EXPECT_TRUE(action(resource, "open").is_available());

    const auto& share = action(resource, "share");
    EXPECT_EQ(share.label(), "Copy share link");
    EXPECT_EQ(operation(share), O(O::Share{"v"}));
    EXPECT_EQ(share.contract(), (mavo_actions::ActionContract{{"clipboard", "sharing"}, 0, 0, 0, 1, 3}));
}

TEST(VideoResource, CommentsOnlyWhenAskedAndAtMostFifty) {
    Catalogue catalogue;
    catalogue.videos = {video("v")};
    // 60 comments, ten past the cap.
    for (int i = 0; i < 60; ++i) catalogue.videos[0].comments.push_back(comment("A", "c" + std::to_string(i)));
    // Passing false omits comments entirely, whatever the video holds.
    EXPECT_TRUE(build_video_resource(catalogue, "v", false)->children().empty());
    const Resource with = *build_video_resource(catalogue, "v", true);
    ASSERT_EQ(with.children().size(), 50u);
    // The last kept child is the comment at index 49, so the cap keeps the first fifty in order.
    EXPECT_EQ(with.children().back().address(), "reko.comment:" + comment_key("v", catalogue.videos[0].comments[49]));
}

TEST(CommentKey, HashesEveryIdentifyingFieldInOrder) {
    struct Case {
        reko::Comment comment;
        std::string key;
    };
    // Initials are overridden so the key covers a value different from the one the fixture derives
    // from the author.
    reko::Comment ada = comment("Ada", "First!", "2 days ago");
    ada.initials = "AL";
    reko::Comment later = ada;
    later.time_ago = "3 days ago";
    reko::Comment liked_more = ada;
    liked_more.likes = 99;  // not part of the key
    // Changing time_ago changes the key while changing likes does not, so only identifying fields
    // feed it; a default comment still gets a key, and each key starts with the video id and "#".
    const std::vector<Case> cases = {
        {ada, "vid_a#c6da87c25a2ee145"},
        {later, "vid_a#76b9f57ffbeec51a"},
        {liked_more, "vid_a#c6da87c25a2ee145"},
        {reko::Comment{}, "vid_a#43704d6561ddc251"},
    };
    for (const Case& c : cases) EXPECT_EQ(comment_key("vid_a", c.comment), c.key);
    // Moving a byte from one field to the next changes the key: the separators keep them apart.
    reko::Comment shifted = ada;
    // "Ada"+"AL" and "Ad"+"aAL" both join to "AdaAL", so a plain concatenation would collide; the
    // keys must differ anyway.
    shifted.author = "Ad";
    shifted.initials = "aAL";
    EXPECT_NE(comment_key("vid_a", shifted), comment_key("vid_a", ada));
}

// Repeats piece the given number of times, used to build texts of a known character count from a
// two-byte letter.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(CommentLabel, CollapsesWhiteSpaceAndShortensLongTexts) {
    const std::string forty_eight(48, 'a');
    const std::string forty_nine(49, 'b');
    struct Case {
        std::string author;
        std::string text;
        std::string label;
    };
    // Whitespace runs collapse to one space and ends are trimmed; an empty author drops the author
    // prefix. The limit applies to the text alone: 48 characters fit, 49 are cut to 45 plus "…".
    const std::vector<Case> cases = {
        {"Ada", "  so \n\n  good\t ", "Ada: so good"},
        {"", "anonymous", "anonymous"},
        {"Ada", forty_eight, "Ada: " + forty_eight},
        {"Ada", forty_nine, "Ada: " + std::string(45, 'b') + "…"},
        // Characters, not bytes: 49 two-byte letters are cut to 45 of them.
        {"", repeat("é", 49), repeat("é", 45) + "…"},
        {"Bell\x07", "hi", "Bell : hi"},
    };
    // The last case shows a control character in the author becoming a space, as tree labels do.
    for (const Case& c : cases) EXPECT_EQ(comment_label(comment(c.author, c.text)), c.label) << c.text;
}

TEST(CommentResource, LikeFollowsTheStoredStateUnderTheCommentKey) {
    Catalogue catalogue;
    catalogue.videos = {video("v")};
    catalogue.videos[0].comments = {comment("Ada", "one"), comment("Bob", "two")};
    const std::string first = comment_key("v", catalogue.videos[0].comments[0]);
    const std::string second = comment_key("v", catalogue.videos[0].comments[1]);
    // The first comment is stored as liked and the second explicitly as not liked, so like must
    // unlike the first and like the second.
    catalogue.comment_likes = {{first, true}, {second, false}};

    const Resource video = *build_video_resource(catalogue, "v", true);
    struct Case {
        std::string key;
        std::string label;
        bool liked_after;
    };
    for (const Case& c : std::vector<Case>{{first, "Unlike comment", false}, {second, "Like comment", true}}) {
        const Resource& resource = child(video, "reko.comment:" + c.key);
        EXPECT_EQ(resource.kind(), "reko.comment");
        EXPECT_EQ(action_names(resource), (std::vector<std::string>{"like", "reply"}));
        EXPECT_EQ(action(resource, "like").label(), c.label);
        EXPECT_EQ(document_action(action(resource, "like")), A(A::SetCommentLiked{c.key, c.liked_after}));
    }
}

TEST(CommentResource, ReplyResolvesTheTypedTextIntoAnActiveReply) {
    Catalogue catalogue;
    catalogue.videos = {video("vid_a")};
    reko::Comment ada = comment("Ada", "First!", "2 days ago");
    ada.initials = "AL";
    catalogue.videos[0].comments = {ada};
    const Resource video_resource = *build_video_resource(catalogue, "vid_a", true);
    // The address reuses the key from the comment_key case, since the video id and comment fields
    // match.
    const Resource& resource = child(video_resource, "reko.comment:vid_a#c6da87c25a2ee145");
    const auto& reply = action(resource, "reply");
    EXPECT_EQ(reply.label(), "Reply to comment");
    EXPECT_EQ(reply.marker(), 1);
    ASSERT_TRUE(reply.params().has_value());
    ASSERT_EQ(reply.params()->size(), 1u);
    EXPECT_EQ(reply.params()->front().name(), "value");
    EXPECT_EQ(reply.params()->front().label(), "Reply");
    EXPECT_EQ(reply.params()->front().placeholder(), "your reply…");
    EXPECT_TRUE(reply.params()->front().is_required());

    struct Case {
        mavo::json::Json args;
        std::string text;
    };
    // An empty argument object still builds a reply, with empty text, under the same comment key.
    for (const Case& c : std::vector<Case>{{{{"value", "thanks"}}, "thanks"}, {mavo::json::Json::object(), ""}}) {
        auto payload = reply.build_json(ActionArgs(c.args));
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(payload->kind, reko::k_reko_action_kind);
        auto decoded = reko::reko_action_from_json(payload->json);
        ASSERT_TRUE(decoded.has_value());
        const std::string key = "vid_a#c6da87c25a2ee145";
        EXPECT_EQ(*decoded, A(A::SetCommentReply{key, reko::reply_id(key, c.text), c.text, true})) << c.text;
    }
    // Pins reply_id for one input, so a change to how it is derived shows here and not only as a
    // mismatch above.
    EXPECT_EQ(reko::reply_id("vid_a#c6da87c25a2ee145", "thanks"), "reply-f4695b33e9c6302b");
}

}  // namespace
