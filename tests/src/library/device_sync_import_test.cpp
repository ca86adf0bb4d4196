// What a device sends, sorted into what the library and the history take, and what a device is
// told of the library.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library/device_sync_import.h"

namespace reko {
namespace {

using Strings = std::vector<std::string>;

Channel creator(std::string id, std::string handle) {
    Channel c;
    c.id = std::move(id);
    c.name = "Name of " + c.id;
    c.handle = std::move(handle);
    return c;
}

const std::string k_id = "UC0123456789abcdefghij_-";  // a channel id: "UC" and 22 more
const std::string k_other_id = "UCzyxwvutsrqponmlkjihgf9";

std::vector<std::string> watched_links(size_t count) {
    std::vector<std::string> links;
    for (size_t i = 0; i < count; ++i) links.push_back(fmt::format("https://www.youtube.com/watch?v=vid{:05}", i));
    return links;
}

// The cut of a batch comes after the "already there" test, and every batch goes on where the
// last one stopped, so a long list all gets in, in the device's order.
TEST(PulledImport, EverythingTheDeviceSentComesOutInItsOrderBatchByBatch) {
    Strings subscriptions;
    for (size_t i = 0; i < 250; ++i) subscriptions.push_back(fmt::format("https://www.youtube.com/@creator{:03}", i));
    const Strings watched = watched_links(250);
    Catalogue library;
    // The first 100 of each are there already: a cut before the test would bring nothing new.
    for (size_t i = 0; i < 100; ++i)
        library.subscriptions.push_back(fmt::format("https://youtube.com/@creator{:03}", i));
    const auto recorded = [](std::string_view id) { return id < "vid00100"; };

    PulledImport import;
    import.add(subscriptions, watched, 1'000'000);
    Strings links;
    std::vector<PulledWatch> watches;
    // How many each batch brought: a batch takes 100 off the queue, the first of them all there.
    std::vector<size_t> link_batches;
    std::vector<size_t> watch_batches;
    while (!import.empty()) {
        Strings batch = import.next_subscriptions(library, 100);
        link_batches.push_back(batch.size());
        for (std::string& link : batch) links.push_back(std::move(link));
        std::vector<PulledWatch> watch_batch = import.next_watches(recorded, 100);
        watch_batches.push_back(watch_batch.size());
        for (PulledWatch& watch : watch_batch) watches.push_back(std::move(watch));
    }
    EXPECT_EQ(link_batches, (std::vector<size_t>{0, 100, 50}));
    EXPECT_EQ(watch_batches, (std::vector<size_t>{0, 100, 50}));
    ASSERT_EQ(links.size(), 150u);
    EXPECT_EQ(links.front(), "https://youtube.com/@creator100") << "links go in on the canonical host";
    EXPECT_EQ(links.back(), "https://youtube.com/@creator249");
    ASSERT_EQ(watches.size(), 150u);
    EXPECT_EQ(watches.front(), (PulledWatch{"vid00100", 1'000'000 - 100}));
    EXPECT_EQ(watches.back(), (PulledWatch{"vid00249", 1'000'000 - 249}));
}

// A device that sends its whole lists on every pass, faster than they are taken in, adds only
// what is not already waiting; and what waits has a ceiling whatever a device sends.
TEST(PulledImport, WhatWaitsIsHeldOnceAndUpToItsCeiling) {
    const Strings subscriptions = {"https://www.youtube.com/@one", "https://youtube.com/@two"};
    const Strings watched = watched_links(3);
    PulledImport import;
    for (int pass = 0; pass < 5; ++pass) import.add(subscriptions, watched, 1'000);
    const Catalogue library;
    const auto recorded = [](std::string_view) { return false; };
    EXPECT_EQ(import.next_subscriptions(library, 100).size(), 2u);
    EXPECT_EQ(import.next_watches(recorded, 100).size(), 3u);
    EXPECT_TRUE(import.empty());
    // Once taken in, the same items may wait again.
    import.add(subscriptions, watched, 2'000);
    EXPECT_EQ(import.next_watches(recorded, 100).size(), 3u);

    PulledImport flooded;
    flooded.add({}, watched_links(k_most_waiting_pulled + 10), 1'000'000);
    size_t waiting = 0;
    while (!flooded.empty()) waiting += flooded.next_watches(recorded, k_import_slice).size();
    EXPECT_EQ(waiting, k_most_waiting_pulled);
}

TEST(PulledImport, LeavesOutWhatIsThereAlreadyInAnyFormOfItsName) {
    Catalogue library;
    library.channels = {creator("ch_alpha", "@Alpha"), creator(k_other_id, k_other_id)};
    library.subscriptions = {"ch_alpha", k_id, "https://youtube.com/channel/" + k_other_id};
    struct Case {
        const char* what;
        std::string pulled;
        bool taken;
    };
    const Case cases[] = {
        {"a creator subscribed by id, sent by its address", "https://www.youtube.com/channel/" + k_id, false},
        {"a creator subscribed by id, sent by its handle in other letters", "https://m.youtube.com/@alpha", false},
        {"a creator subscribed by address, sent by another host",
         "https://youtube.com/channel/" + k_other_id + "/videos", false},
        {"a new creator", "https://www.youtube.com/@new", true},
        {"no link to the site", "ftp://example.org/@x", false},
        {"a link too long to be one", "https://www.youtube.com/@" + std::string(300, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PulledImport import;
        const Strings pulled = {c.pulled};
        import.add(pulled, {}, 0);
        EXPECT_EQ(import.next_subscriptions(library, 10).size(), c.taken ? 1u : 0u);
        EXPECT_TRUE(import.empty());
    }

    // Twice in one pass, or again in the next pass before the first is in: once.
    PulledImport import;
    const Strings twice = {"https://www.youtube.com/@new", "https://youtube.com/@new"};
    import.add(twice, {}, 0);
    import.add(twice, {}, 0);
    EXPECT_EQ(import.next_subscriptions(library, 10), Strings{"https://youtube.com/@new"});

    // A later pass sharing items with an earlier one, taken in or still waiting: each once.
    PulledImport overlapping;
    overlapping.add({"https://www.youtube.com/@new", "https://www.youtube.com/@first"}, {}, 0);
    overlapping.add({"https://youtube.com/@first", "https://www.youtube.com/@new", "https://www.youtube.com/@later"},
                    {}, 0);
    EXPECT_EQ(overlapping.next_subscriptions(library, 1), Strings{"https://youtube.com/@new"});
    EXPECT_EQ(overlapping.next_subscriptions(library, 10),
              (Strings{"https://youtube.com/@first", "https://youtube.com/@later"}));
    EXPECT_TRUE(overlapping.empty());
}

// What a long library holds is read a bounded part a call, so no call of an import step reads it
// whole; no link is taken before all of it is read (the last entry counts as much as the first).
TEST(PulledImport, ALongLibraryIsReadAPartACallBeforeALinkIsTaken) {
    Catalogue library;
    for (size_t i = 0; i < 1'000; ++i) library.subscriptions.push_back(fmt::format("https://youtube.com/@c{:04}", i));
    library.channels = {creator(k_id, "@c0500")};
    PulledImport import;
    const Strings pulled = {"https://www.youtube.com/@C0999", "https://www.youtube.com/channel/" + k_id,
                            "https://www.youtube.com/@new"};
    import.add(pulled, {}, 0);
    size_t calls = 1;
    Strings taken = import.next_subscriptions(library, 10);
    for (; taken.empty() && calls < 100; ++calls) taken = import.next_subscriptions(library, 10);
    EXPECT_EQ(calls, (library.subscriptions.size() + library.channels.size() + k_present_read_per_step - 1) /
                         k_present_read_per_step);
    EXPECT_EQ(taken, Strings{"https://youtube.com/@new"});

    // A change the import did not make: read again, as far as a call reads.
    import.add({"https://www.youtube.com/@c0001", "https://www.youtube.com/@newer"}, {}, 0);
    import.library_changed();
    EXPECT_TRUE(import.next_subscriptions(library, 10).empty());
    for (calls = 1; (taken = import.next_subscriptions(library, 10)).empty() && calls < 100; ++calls) {}
    EXPECT_EQ(taken, Strings{"https://youtube.com/@newer"});
}

// A call reads a bounded part of what a device sent, whatever it holds: a long run of what is no
// link (too long, not the site's) is passed over a part a call, and what follows it still comes out.
TEST(PulledImport, ACallReadsABoundedPartOfWhatWasSentWhateverItHolds) {
    constexpr size_t k_run = 3 * k_pulled_read_per_step + 5;
    const struct {
        const char* name;
        std::string passed_over;
    } runs[] = {
        {"too long", "https://www.youtube.com/watch?v=" + std::string(k_longest_pulled_item, 'x')},
        {"no link", "ftp://elsewhere.example/x"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        Strings subscriptions = {"https://www.youtube.com/@first"};
        Strings watched = {"https://www.youtube.com/watch?v=first"};
        subscriptions.insert(subscriptions.end(), k_run, run.passed_over);
        watched.insert(watched.end(), k_run, run.passed_over);
        subscriptions.push_back("https://www.youtube.com/@last");
        watched.push_back("https://www.youtube.com/watch?v=last");
        PulledImport import;
        import.add(subscriptions, watched, 1'000);
        const Catalogue library;
        const auto recorded = [](std::string_view) { return false; };

        // The first call takes the first item; the run is passed over a full part a call after it.
        const size_t expected_calls = 1 + (k_run + 1 + k_pulled_read_per_step - 1) / k_pulled_read_per_step;
        Strings links;
        size_t calls = 0;
        for (; import.subscriptions_waiting() && calls < 100; ++calls)
            for (std::string& link : import.next_subscriptions(library, 1)) links.push_back(std::move(link));
        EXPECT_EQ(links, (Strings{"https://youtube.com/@first", "https://youtube.com/@last"}));
        EXPECT_EQ(calls, expected_calls);
        Strings videos;
        for (calls = 0; import.watches_waiting() && calls < 100; ++calls)
            for (PulledWatch& watch : import.next_watches(recorded, 1)) videos.push_back(std::move(watch.video_id));
        EXPECT_EQ(videos, (Strings{"first", "last"}));
        EXPECT_EQ(calls, expected_calls);
        EXPECT_TRUE(import.empty());
    }
}

TEST(PulledImport, AWatchedVideoGoesInOnceUnlessTheHistoryHoldsIt) {
    const Strings watched = {
        " https://www.youtube.com/watch?v=vid_x ",            // trimmed
        "https://youtube.com/watch?v=vid_seen",               // the history holds it
        "https://youtu.be/vid_y?t=30",                        // the short form
        "https://m.youtube.com/watch?feature=share&v=vid_x",  // the same video again
        "",                                                   // no link at all
        "https://youtube.com/watch?v=bad\tid",                // not a video id
        "vid_bare",                                           // an id, not a link
        "https://youtube.com/shorts/vid_z",
    };
    PulledImport import;
    import.add({}, watched, 5'000);
    const auto recorded = [](std::string_view id) { return id == "vid_seen"; };
    EXPECT_EQ(import.next_watches(recorded, 100),
              (std::vector<PulledWatch>{{"vid_x", 5'000}, {"vid_y", 5'000 - 2}, {"vid_z", 5'000 - 7}}));
    EXPECT_TRUE(import.empty());
}

TEST(SubscriptionLinks, EachFormOfACreatorsNameGoesOutAsTheSitesOwnAddress) {
    Catalogue library;
    library.channels = {creator("ch_alpha", "@alpha"), creator(k_other_id, k_other_id),
                        creator("ch_url", "https://m.youtube.com/@beta"), creator("ch_nameless", "")};
    library.subscriptions = {"ch_alpha",
                             k_other_id,
                             "ch_url",
                             k_id,
                             "https://youtube.com/channel/" + k_id,  // the same creator again
                             "@gamma",
                             "https://youtube.com/@delta",
                             "ch_nameless",
                             "UCtooshort"};
    EXPECT_EQ(subscription_links(library), (Strings{
                                               "https://www.youtube.com/@alpha",
                                               "https://www.youtube.com/channel/" + k_other_id,
                                               "https://www.youtube.com/@beta",
                                               "https://www.youtube.com/channel/" + k_id,
                                               "https://www.youtube.com/@gamma",
                                               "https://www.youtube.com/@delta",
                                           }));
}

TEST(ImportSummary, SaysWhatCameInAndNothingWhenNothingDid) {
    EXPECT_EQ(import_summary(0, 0), std::nullopt);
    EXPECT_EQ(import_summary(1, 0), "Device sync added 1 subscription.");
    EXPECT_EQ(import_summary(0, 2), "Device sync added 2 watched videos to your history.");
    EXPECT_EQ(import_summary(2500, 1), "Device sync added 2500 subscriptions and 1 watched video to your history.");
}

}  // namespace
}  // namespace reko
