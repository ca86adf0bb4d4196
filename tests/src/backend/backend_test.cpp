/*
 * Checks the base Backend's shared behaviour through RecordingBackend, which implements only the
 * required operations and logs each call as text such as "search lofi" or "channel c1". The tests
 * drive fetch, subscription_feed and the optional operations' defaults, then compare the call log
 * and the ids on the returned pages. api::interleave_round_robin and the debug_string forms are
 * checked directly. A RecordingBackend starts with no channels, so any channel id not put into its
 * map fails with "no channel <id>".
 */
#include "backend/backend.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace reko {
namespace {

namespace page = catalogue_page;
namespace query = catalogue_query;

// Only the id is set; every other field keeps its default.
Video video(std::string id) {
    Video v;
    v.id = std::move(id);
    return v;
}

// Keeps the input order, so tests can compare whole sequences of ids.
std::vector<std::string> ids(const std::vector<Video>& videos) {
    std::vector<std::string> out;
    for (const Video& v : videos) out.push_back(v.id);
    return out;
}

// On an error result, or a page other than Videos, this records a test failure and yields no ids
// instead of crashing; the failed page's debug_string goes into the message.
std::vector<std::string> page_ids(const BackendResult<CataloguePage>& result) {
    EXPECT_TRUE(result.has_value());
    if (!result) return {};
    const auto* videos = std::get_if<page::Videos>(&*result);
    EXPECT_NE(videos, nullptr) << debug_string(*result);
    return videos ? ids(videos->videos) : std::vector<std::string>{};
}

// Implements only the six required operations and records every call it gets.
class RecordingBackend : public Backend {
public:
    std::string_view name() const override { return "recording"; }
    BackendResult<CataloguePage> search(std::string_view q) const override { return answer("search", q); }
    // Always succeeds with a one-video page whose id echoes the argument, so the log alone shows
    // that a Video query reached this operation.
    BackendResult<CataloguePage> video(std::string_view id) const override {
        calls.push_back("video " + std::string(id));
        return CataloguePage{page::Video{reko::video(std::string(id))}};
    }
    BackendResult<CataloguePage> channel(std::string_view id) const override {
        calls.push_back("channel " + std::string(id));
        auto it = channels.find(std::string(id));
        // Unknown ids fail here. The error-passing and subscription-feed tests rely on this for
        // the "failing" and "missing" creators.
        if (it == channels.end()) return mavo::err(BackendError("no channel " + std::string(id)));
        return it->second;
    }
    BackendResult<CataloguePage> related(std::string_view id) const override { return answer("related", id); }
    BackendResult<CataloguePage> trending() const override { return answer("trending", ""); }

    // Pages that channel() returns by id. A test may store a non-Channel page here to see how
    // callers treat it.
    std::map<std::string, CataloguePage> channels;
    // It is mutable because every operation is const yet must append to the log.
    mutable std::vector<std::string> calls;

private:
    // Logs op alone when arg is empty, so trending logs "trending" and not "trending ". The answer
    // is a one-video page whose id is that same log text, so a result shows which operation
    // produced it.
    BackendResult<CataloguePage> answer(const char* op, std::string_view arg) const {
        std::string call = std::string(op) + (arg.empty() ? "" : " " + std::string(arg));
        calls.push_back(call);
        return CataloguePage{page::Videos{{reko::video(call)}}};
    }
};

// Uploads become videos in the given order, which the feed test reads back.
CataloguePage channel_page(std::string id, std::vector<std::string> uploads) {
    page::Channel p;
    p.channel.id = std::move(id);
    for (auto& u : uploads) p.uploads.push_back(video(std::move(u)));
    return p;
}

// Each case gets a fresh backend so its log holds only that query's calls. A subscription feed of
// one creator must turn into exactly one channel call.
TEST(Backend, FetchRoutesEachQueryToItsOperation) {
    const struct {
        CatalogueQuery query;
        const char* call;
    } cases[] = {
        {query::Search{"lofi"}, "search lofi"}, {query::Video{"v1"}, "video v1"},
        {query::Channel{"c1"}, "channel c1"},   {query::Related{"v2"}, "related v2"},
        {query::Trending{}, "trending"},        {query::SubscriptionFeed{{"c2"}}, "channel c2"},
    };
    for (const auto& c : cases) {
        RecordingBackend b;
        b.channels["c1"] = channel_page("c1", {"u"});
        b.channels["c2"] = channel_page("c2", {"u"});
        auto result = b.fetch(c.query);
        EXPECT_TRUE(result) << debug_string(c.query);
        EXPECT_EQ(b.calls, std::vector<std::string>{c.call}) << debug_string(c.query);
    }
}

// The expected text is exactly what channel() builds, so fetch must neither wrap nor rewrite the
// error.
TEST(Backend, FetchPassesErrorsThroughUnchanged) {
    RecordingBackend b;
    auto result = b.fetch(query::Channel{"missing"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), BackendError("no channel missing"));
}

// Only "good" and "other" have uploads. The failing creator, the empty one and the Videos page
// stored under a channel id are all dropped. The rest are taken one per creator in turn: g1, o1,
// then g2.
TEST(Backend, SubscriptionFeedInterleavesCreatorsWithUploadsOnly) {
    RecordingBackend b;
    b.channels["empty"] = channel_page("empty", {});
    b.channels["good"] = channel_page("good", {"g1", "g2"});
    b.channels["other"] = channel_page("other", {"o1"});
    b.channels["not_a_channel"] = CataloguePage{page::Videos{{video("stray")}}};

    const std::vector<std::string> feed = {"failing", "empty", "good", "not_a_channel", "other"};
    EXPECT_EQ(page_ids(b.subscription_feed(feed)), (std::vector<std::string>{"g1", "o1", "g2"}));
    EXPECT_EQ(b.calls.size(), 5u);  // every creator is asked, in order
    EXPECT_EQ(b.calls.front(), "channel failing");
}

// With no uploads anywhere the feed is an error. An empty subscription list through fetch instead
// gives an empty Videos page and makes no calls.
TEST(Backend, SubscriptionFeedFailsOnlyWhenNoCreatorHasUploads) {
    RecordingBackend b;
    b.channels["empty"] = channel_page("empty", {});
    const std::vector<std::string> feed = {"failing", "empty"};
    auto result = b.subscription_feed(feed);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "no uploads across subscriptions");

    auto none = b.fetch(query::SubscriptionFeed{});
    EXPECT_EQ(page_ids(none), std::vector<std::string>{});
    EXPECT_EQ(b.calls.size(), 2u);  // the empty feed asked nobody
}

// RecordingBackend overrides none of these, so the results are the base defaults: playlist and
// stream resolution refuse, comments succeed empty, and popular_search answers as search does.
TEST(Backend, DefaultsForOptionalOperations) {
    RecordingBackend b;
    auto playlist = b.playlist("pl");
    ASSERT_FALSE(playlist);
    EXPECT_EQ(playlist.error().message(), "this backend cannot resolve playlists");

    auto stream = b.resolve_stream("v");
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().message(), "this backend cannot resolve a playback source");

    auto comments = b.comments("v");
    ASSERT_TRUE(comments);
    EXPECT_TRUE(comments->empty());

    EXPECT_EQ(page_ids(b.popular_search("news")), std::vector<std::string>{"search news"});
}

// Each round takes the next item from every list that still has one and skips exhausted lists.
// Duplicates are kept, empty lists add nothing, and no lists give an empty result.
TEST(Backend, InterleaveTakesOneFromEachListInTurn) {
    auto lists = [](std::vector<std::vector<std::string>> names) {
        std::vector<std::vector<Video>> out;
        for (auto& list : names) {
            out.emplace_back();
            for (auto& n : list) out.back().push_back(video(n));
        }
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(ids(api::interleave_round_robin(lists({{"a1", "a2", "a3"}, {"b1"}, {"c1", "c2"}}))),
              (Names{"a1", "b1", "c1", "a2", "c2", "a3"}));
    EXPECT_EQ(ids(api::interleave_round_robin(lists({{}, {"x", "x"}, {"x"}}))), (Names{"x", "x", "x"}));
    EXPECT_TRUE(api::interleave_round_robin({}).empty());
}

// The last query checks that quotes and newlines inside an argument come out escaped.
TEST(Backend, DebugFormsForLogNotes) {
    const struct {
        CatalogueQuery query;
        const char* text;
    } cases[] = {
        {query::Search{"lofi"}, R"(Search("lofi"))"},
        {query::Video{"v"}, R"(Video("v"))"},
        {query::Channel{"c"}, R"(Channel("c"))"},
        {query::Related{"r"}, R"(Related("r"))"},
        {query::Trending{}, "Trending"},
        {query::SubscriptionFeed{{"a", "b"}}, R"(SubscriptionFeed(["a", "b"]))"},
        {query::SubscriptionFeed{}, "SubscriptionFeed([])"},
        {query::Search{"say \"hi\"\n"}, R"(Search("say \"hi\"\n"))"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_string(c.query), c.text);

    const BackendError error("search: timed out");
    EXPECT_EQ(debug_string(error), R"(BackendError("search: timed out"))");
    // The gtest printer shows the bare message, while debug_string wraps it in BackendError(...).
    EXPECT_EQ(::testing::PrintToString(error), "search: timed out");

    CataloguePage channel = channel_page("c", {});
    // Only the start and end are pinned, which leaves the Channel's middle fields free to change.
    EXPECT_TRUE(debug_string(channel).starts_with("Channel { channel: Channel { id: \"c\""));
    EXPECT_TRUE(debug_string(channel).ends_with(", uploads: [] }"));
    EXPECT_EQ(debug_string(CataloguePage{page::Videos{}}), "Videos([])");
}

}  // namespace
}  // namespace reko
