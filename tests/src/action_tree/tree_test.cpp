/*
 * Tests the whole action tree that append_action_resources builds from a catalogue: one
 * application root with navigation, library, settings and device-sync branches, and the entries
 * and actions under each. Every test fills a catalogue in memory, builds the tree once and walks
 * it with the fixture's child and action lookups, decoding fixed payloads back into operations or
 * document actions to compare. Cases cover the hundred-entry cap on lists, search results, label
 * cleaning and truncation, entries whose ids have no record, settings that offer the opposite or
 * next value, and the current-video resource added on a watch route.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "action_tree/resource_tree.h"
#include "tree_fixture.h"

namespace {

using mavo_actions::Resource;
using reko::Catalogue;
using reko::Route;
using reko::actions::append_action_resources;
using reko::actions::DeviceSyncView;
using reko::actions::find_child_resource;
using namespace reko::test;
using A = reko::RekoAction;
using O = reko::RekoOperation;

// Every test expects exactly one root; the fallback returns an empty resource named none so
// lookups on it fail with messages instead of crashing.
Resource root_of(const Catalogue& catalogue, const DeviceSyncView& sync = {}) {
    std::vector<Resource> roots = append_action_resources(catalogue, sync);
    EXPECT_EQ(roots.size(), 1u);
    return roots.empty() ? Resource("none", "none", "none") : roots.front();
}

// Library lists sit two levels down, under the library branch of the root.
const Resource& library_list(const Resource& root, std::string_view address) {
    return child(child(root, "reko.library"), address);
}

TEST(ResourceTree, EmptyCatalogueHasEveryCollectionAndNoEntries) {
    const Resource root = root_of(Catalogue::empty());
    EXPECT_EQ(root.address(), "reko.app");
    EXPECT_EQ(root.kind(), "reko.application");
    EXPECT_EQ(root.label(), "Reko");
    // The order is part of the check: with no current video the root lists navigation, library,
    // settings and device-sync in this order.
    EXPECT_EQ(addresses(root),
              (std::vector<std::string>{"reko.navigation", "reko.library", "reko.settings", "reko.device-sync"}));

    const Resource& library = child(root, "reko.library");
    EXPECT_EQ(library.label(), "Known library");
    EXPECT_EQ(addresses(library),
              (std::vector<std::string>{"reko.videos", "reko.creators", "reko.playlists", "reko.subscriptions",
                                        "reko.queue", "reko.history", "reko.search-results", "reko.downloads"}));
    // Every library list is a collection, and with an empty catalogue none has entries.
    for (const Resource& list : library.children()) {
        EXPECT_EQ(list.kind(), "reko.collection") << list.address();
        EXPECT_TRUE(list.children().empty()) << list.address();
    }
    EXPECT_EQ(child(library, "reko.search-results").label(), "Search results");
    // With no download storage the downloads list says so in its label and offers no actions at
    // all.
    EXPECT_EQ(child(library, "reko.downloads").label(), "Downloads (none available)");
    EXPECT_TRUE(child(library, "reko.downloads").actions().empty());
    // History offers clear even when it is empty.
    EXPECT_EQ(action_names(child(library, "reko.history")), std::vector<std::string>{"clear"});

    const Resource& settings = child(root, "reko.settings");
    EXPECT_EQ(action_names(settings),
              (std::vector<std::string>{"autoplay", "comments", "sponsorblock", "dearrow", "dislikes"}));
    // Settings children are the quality entry followed by one entry per sponsor category in a
    // fixed order, present even though the catalogue stores no category modes.
    EXPECT_EQ(addresses(settings),
              (std::vector<std::string>{
                  "reko.setting:preferred-quality", "reko.setting:sponsor-category:sponsor",
                  "reko.setting:sponsor-category:selfpromo", "reko.setting:sponsor-category:interaction",
                  "reko.setting:sponsor-category:intro", "reko.setting:sponsor-category:outro",
                  "reko.setting:sponsor-category:preview", "reko.setting:sponsor-category:music_offtopic",
                  "reko.setting:sponsor-category:filler"}));
}

TEST(ResourceTree, NavigationOpensTheRailPagesAndTogglesTheRail) {
    const Resource root = root_of(Catalogue::empty());
    const Resource& navigation = child(root, "reko.navigation");
    struct Case {
        std::string name;
        std::string label;
        O operation;
    };
    const std::vector<Case> cases = {
        {"home", "Open Home", O::Navigate{Route::home()}},
        {"trending", "Open Trending", O::Navigate{Route::trending()}},
        {"subscriptions", "Open subscriptions", O::Navigate{Route::subscriptions()}},
        {"queue", "Open shared watch queue", O::Navigate{Route::queue()}},
        {"history", "Open watch history", O::Navigate{Route::history()}},
        {"settings", "Open settings", O::Navigate{Route::settings()}},
        {"toggle-sidebar", "Show or hide navigation", O::ToggleSidebar{}},
    };
    // Comparing by index also checks the order of the navigation actions, not just their presence.
    ASSERT_EQ(navigation.actions().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& spec = navigation.actions()[i];
        EXPECT_EQ(spec.name(), cases[i].name);
        EXPECT_EQ(spec.label(), cases[i].label);
        EXPECT_EQ(operation(spec), cases[i].operation) << cases[i].name;
        // Every navigation action, the sidebar toggle included, is classed as an interface
        // operation.
        EXPECT_EQ(spec.operation_class(), mavo_actions::OperationClass::Interface) << cases[i].name;
    }
}

TEST(ResourceTree, ListsStopAtOneHundredEntries) {
    Catalogue catalogue;
    // 150 entries per list, 50 past the cap; queue, history and subscriptions point at ids that
    // have records.
    for (int i = 0; i < 150; ++i) {
        const std::string id = "v" + std::to_string(i);
        catalogue.videos.push_back(video(id));
        catalogue.channels.push_back(channel("c" + std::to_string(i), "Creator"));
        catalogue.playlists.push_back(playlist("p" + std::to_string(i), "List"));
        catalogue.queue.push_back(id);
        catalogue.history.push_back(id);
        catalogue.subscriptions.push_back("c" + std::to_string(i));
    }
    const Resource root = root_of(catalogue);
    for (std::string_view list :
         {"reko.videos", "reko.creators", "reko.playlists", "reko.subscriptions", "reko.queue", "reko.history"}) {
        const Resource& resource = library_list(root, list);
        ASSERT_EQ(resource.children().size(), 100u) << list;
        // The last kept child must be entry 99, so the cap keeps the first hundred in catalogue
        // order rather than the last; which suffix applies depends on the list.
        EXPECT_TRUE(resource.children().back().address().ends_with(":v99") ||
                    resource.children().back().address().ends_with(":c99") ||
                    resource.children().back().address().ends_with(":p99"))
            << list << " ends at " << resource.children().back().address();
    }
}

TEST(ResourceTree, SearchResultsLookAtTheFirstHundredIdsAndSkipUnknownOnes) {
    Catalogue catalogue;
    // The label trims the surrounding spaces, giving "Search results: jazz".
    catalogue.search_text = "  jazz  ";
    catalogue.videos = {video("known", "Known video"), video("late", "Past the limit")};
    catalogue.playlists = {playlist("pl", "Known list")};
    catalogue.channels = {channel("ch", "Known creator")};
    // "gone" and the 98 "missingN" ids have no video record; with "known" that makes 100 ids, so
    // "late" is the 101st and is dropped although its record exists.
    catalogue.search_video_ids = {"known", "gone"};
    for (int i = 0; i < 98; ++i) catalogue.search_video_ids.push_back("missing" + std::to_string(i));
    catalogue.search_video_ids.push_back("late");  // the 101st id
    // "nope" has no playlist record and is skipped; "pl" still shows although 101 video ids come
    // first, so the hundred-id limit is not shared with videos.
    catalogue.search_playlist_ids = {"nope", "pl"};
    catalogue.search_channel_ids = {"ch"};

    const Resource root = root_of(catalogue);
    const Resource& results = library_list(root, "reko.search-results");
    EXPECT_EQ(results.label(), "Search results: jazz");
    // Results come as videos, then playlists, then creators, each under a search-result address
    // that names the kind.
    EXPECT_EQ(addresses(results),
              (std::vector<std::string>{"reko.search-result:video:known", "reko.search-result:playlist:pl",
                                        "reko.search-result:channel:ch"}));
    struct Case {
        std::string address;
        std::string label;
        std::string action_label;
        O operation;
    };
    for (const Case& c : std::vector<Case>{
             {"reko.search-result:video:known", "Known video", "Open video", O::OpenVideo{"known"}},
             {"reko.search-result:playlist:pl", "Known list", "Open playlist", O::OpenPlaylist{"pl"}},
             {"reko.search-result:channel:ch", "Known creator", "Open creator", O::OpenChannel{"ch"}},
         }) {
        const Resource& entry = child(results, c.address);
        EXPECT_EQ(entry.kind(), "reko.search-result");
        EXPECT_EQ(entry.label(), c.label);
        EXPECT_EQ(action(entry, "open").label(), c.action_label);
        EXPECT_EQ(operation(action(entry, "open")), c.operation) << c.address;
    }
}

TEST(ResourceTree, BlankSearchTextOffersNoResults) {
    Catalogue catalogue;
    catalogue.videos = {video("a")};
    catalogue.search_video_ids = {"a"};
    // Whitespace-only search text counts as no search: the plain label and no entries, even though
    // a matching id is stored.
    catalogue.search_text = " \t ";
    const Resource root = root_of(catalogue);
    const Resource& results = library_list(root, "reko.search-results");
    EXPECT_EQ(results.label(), "Search results");
    EXPECT_TRUE(results.children().empty());
}

TEST(ResourceTree, LabelsLoseControlCharactersAndStopAt160Characters) {
    const std::string long_title(200, 'x');
    struct Case {
        std::string title;
        std::string label;
    };
    // Each control character, including the next-line character and DEL, becomes one space; 160
    // characters are kept whole, and anything longer is cut to 160 with "…" appended, e.g. 161
    // characters give 160 plus the ellipsis.
    const std::vector<Case> cases = {
        {"tab\there", "tab here"},
        {"next\u0085line", "next line"},
        {"bell\x07 and del\x7f", "bell  and del "},
        {std::string(160, 'y'), std::string(160, 'y')},
        {long_title, std::string(160, 'x') + "…"},
        {std::string(161, 'y'), std::string(160, 'y') + "…"},
    };
    for (const Case& c : cases) {
        Catalogue catalogue;
        // The same title goes through three different lists, so each builder must apply the same
        // cleaning.
        catalogue.videos = {video("v", c.title)};
        catalogue.queue = {"v"};
        catalogue.channels = {channel("c", c.title)};
        const Resource root = root_of(catalogue);
        EXPECT_EQ(child(library_list(root, "reko.videos"), "reko.video:v").label(), c.label);
        EXPECT_EQ(child(library_list(root, "reko.queue"), "reko.queue:v").label(), c.label);
        EXPECT_EQ(child(library_list(root, "reko.creators"), "reko.channel:c").label(), c.label);
    }
}

TEST(ResourceTree, EntriesWithoutRecordsKeepTheirIdAndOnlyWhatNeedsNoRecord) {
    Catalogue catalogue;
    catalogue.videos = {video("known", "Known")};
    catalogue.channels = {channel("ch", "Creator")};
    // "lost" has no video record while "known" does, so the queue holds one bare entry beside a
    // full one.
    catalogue.queue = {"lost", "known"};
    catalogue.history = {"lost"};
    catalogue.subscriptions = {"@elsewhere", "ch"};
    const Resource root = root_of(catalogue);

    struct Case {
        std::string list;
        std::string address;
        std::string kind;
        std::string label;
        std::vector<std::string> actions;
    };
    // Entries without a record get a fixed phrase plus the id as label and only the actions that
    // need just the id; with a record, open is added after the list's own action, while history
    // offers open even for a bare id.
    const std::vector<Case> cases = {
        {"reko.queue", "reko.queue:lost", "reko.queue-entry", "Queued video lost", {"remove"}},
        {"reko.queue", "reko.queue:known", "reko.queue-entry", "Known", {"remove", "open"}},
        {"reko.history", "reko.history:lost", "reko.history-entry", "Watched video lost", {"open", "remove"}},
        {"reko.subscriptions",
         "reko.subscription:@elsewhere",
         "reko.subscription",
         "Subscribed creator @elsewhere",
         {"unsubscribe"}},
        {"reko.subscriptions", "reko.subscription:ch", "reko.subscription", "Creator", {"unsubscribe", "open"}},
    };
    for (const Case& c : cases) {
        const Resource& entry = child(library_list(root, c.list), c.address);
        EXPECT_EQ(entry.kind(), c.kind) << c.address;
        EXPECT_EQ(entry.label(), c.label) << c.address;
        EXPECT_EQ(action_names(entry), c.actions) << c.address;
    }

    const Resource& queue = library_list(root, "reko.queue");
    EXPECT_EQ(document_action(action(child(queue, "reko.queue:lost"), "remove")),
              A(A::SetQueueMembership{"lost", false}));
    const Resource& history = library_list(root, "reko.history");
    EXPECT_EQ(operation(action(child(history, "reko.history:lost"), "open")), O(O::OpenVideo{"lost"}));
    // History removal is an operation, while queue removal and unsubscribe are document actions.
    EXPECT_EQ(operation(action(child(history, "reko.history:lost"), "remove")), O(O::RemoveHistory{"lost"}));
    const Resource& subscriptions = library_list(root, "reko.subscriptions");
    EXPECT_EQ(document_action(action(child(subscriptions, "reko.subscription:@elsewhere"), "unsubscribe")),
              A(A::SetSubscription{"@elsewhere", false}));
    // The unsubscribe of a known creator carries idempotency 1 like the bare one.
    EXPECT_EQ(action(child(subscriptions, "reko.subscription:ch"), "unsubscribe").contract().idempotency, 1);
}

TEST(ResourceTree, ClearingHistoryIsDestructiveAndDescribed) {
    const Resource root = root_of(Catalogue::empty());
    const Resource& history = library_list(root, "reko.history");
    const auto& clear = action(history, "clear");
    EXPECT_EQ(clear.label(), "Clear watch history");
    EXPECT_EQ(clear.description(), "Clear owner-local, device-synchronised watch history");
    // Clearing history is flagged destructive, unlike the per-entry removals.
    EXPECT_TRUE(clear.is_destructive());
    EXPECT_EQ(operation(clear), O(O::ClearHistory{}));
}

TEST(ResourceTree, SettingsOfferTheOppositeOfEachSwitch) {
    Catalogue catalogue;
    // Autoplay and DeArrow are switched off while the others keep their defaults, so the expected
    // values show those three start enabled: each action offers the opposite state.
    catalogue.settings.autoplay = false;
    catalogue.settings.dearrow = false;
    const Resource root = root_of(catalogue);
    const Resource& settings = child(root, "reko.settings");
    struct Case {
        std::string name;
        std::string label;
        reko::Setting setting;
        bool enabled;
    };
    for (const Case& c : std::vector<Case>{
             {"autoplay", "Toggle autoplay", reko::Setting::Autoplay, true},
             {"comments", "Toggle comments", reko::Setting::ShowComments, false},
             {"sponsorblock", "Toggle SponsorBlock", reko::Setting::SponsorBlock, false},
             {"dearrow", "Toggle DeArrow", reko::Setting::DeArrow, true},
             {"dislikes", "Toggle dislike counts", reko::Setting::ReturnDislike, false},
         }) {
        const auto& spec = action(settings, c.name);
        EXPECT_EQ(spec.label(), c.label);
        EXPECT_EQ(document_action(spec), A(A::SetSetting{c.setting, c.enabled})) << c.name;
        // Each switch action sets an explicit value rather than toggling, and carries idempotency
        // 1.
        EXPECT_EQ(spec.contract().idempotency, 1) << c.name;
    }
}

TEST(ResourceTree, QualityCycleOffersTheNextStoredQuality) {
    struct Case {
        std::string stored;
        std::string next;
    };
    // Known values step 1080p to 720p, 480p to auto and auto to 1080p; an unrecognised stored
    // value such as "4k" is shown as stored but steps to 720p.
    for (const Case& c : std::vector<Case>{{"1080p", "720p"}, {"480p", "auto"}, {"auto", "1080p"}, {"4k", "720p"}}) {
        Catalogue catalogue;
        catalogue.settings.preferred_quality = c.stored;
        const Resource root = root_of(catalogue);
        const Resource& quality = child(child(root, "reko.settings"), "reko.setting:preferred-quality");
        EXPECT_EQ(quality.label(), "Preferred quality: " + c.stored);
        EXPECT_EQ(action(quality, "cycle").label(), "Cycle preferred quality");
        EXPECT_EQ(document_action(action(quality, "cycle")), A(A::SetPreferredQuality{c.next})) << c.stored;
    }
}

TEST(ResourceTree, SponsorCategoriesShowTheirStoredModeAndOfferTheNext) {
    using reko::SponsorCategory;
    using reko::SponsorMode;
    Catalogue catalogue;
    catalogue.settings.sponsorblock = false;  // the stored modes are shown all the same
    // Intro is not stored, and the cases show an absent category as Auto-skip; the modes cycle
    // Show to Off to Auto-skip and back to Show.
    catalogue.settings.sponsor_categories = {{"sponsor", SponsorMode::Show}, {"filler", SponsorMode::Disabled}};
    const Resource root = root_of(catalogue);
    const Resource& settings = child(root, "reko.settings");
    struct Case {
        std::string api_name;
        SponsorCategory category;
        std::string mode_text;
        SponsorMode next;
    };
    for (const Case& c : std::vector<Case>{
             {"sponsor", SponsorCategory::Sponsor, "Show", SponsorMode::Disabled},
             {"filler", SponsorCategory::Filler, "Off", SponsorMode::Skip},
             {"intro", SponsorCategory::Intro, "Auto-skip", SponsorMode::Show},
         }) {
        const Resource& entry = child(settings, "reko.setting:sponsor-category:" + c.api_name);
        const std::string display(reko::sponsor_category_label(c.category));
        EXPECT_EQ(entry.label(), "SponsorBlock " + display + ": " + c.mode_text);
        EXPECT_EQ(action(entry, "cycle").label(), "Cycle " + display + " handling");
        // The action sets the next mode explicitly, so applying it twice does not advance twice.
        EXPECT_EQ(document_action(action(entry, "cycle")), A(A::SetSponsorCategory{c.category, c.next})) << c.api_name;
    }
}

TEST(ResourceTree, WatchRouteAddsTheCurrentVideoWithPlayPause) {
    Catalogue catalogue;
    catalogue.videos = {video("a", "Alpha"), video("b", "Beta")};
    catalogue.videos[1].comments = {comment("Ada", "First!")};
    catalogue.videos[0].comments = {comment("Bob", "Hi")};
    // The watch route for "b" makes the tree add a current-video resource; both videos have
    // comments so the test can see which one gets them.
    catalogue.route = Route::watch("b");
    const std::vector<Resource> roots = append_action_resources(catalogue, DeviceSyncView{});

    std::optional<Resource> current = find_child_resource(roots, "reko.current:b");
    ASSERT_TRUE(current.has_value());
    // The current video is placed first among the root's children, ahead of navigation.
    EXPECT_EQ(roots.front().children().front().address(), "reko.current:b");
    EXPECT_EQ(current->kind(), "reko.video");
    EXPECT_EQ(current->label(), "Beta");
    EXPECT_EQ(action_names(*current),
              (std::vector<std::string>{"open", "like", "queue", "mark-watched", "download", "share", "play-pause"}));
    EXPECT_EQ(operation(action(*current, "play-pause")), O(O::TogglePlayback{}));
    // The current resource carries Beta's single comment as its only child.
    EXPECT_EQ(current->children().size(), 1u);

    // The library's copy of the watched video carries its comments too; other videos do not.
    const Resource& videos = library_list(roots.front(), "reko.videos");
    EXPECT_EQ(child(videos, "reko.video:b").children().size(), 1u);
    EXPECT_TRUE(child(videos, "reko.video:a").children().empty());
    // Only direct children are found: the library's entries are deeper.
    EXPECT_FALSE(find_child_resource(roots, "reko.video:b").has_value());
}

TEST(ResourceTree, UnknownWatchedVideoHasNoCurrentResource) {
    Catalogue catalogue;
    catalogue.videos = {video("a")};
    catalogue.route = Route::watch("gone");
    const std::vector<Resource> roots = append_action_resources(catalogue, DeviceSyncView{});
    // An unknown watched id adds no current entry, so navigation stays first.
    EXPECT_EQ(roots.front().children().front().address(), "reko.navigation");
    EXPECT_FALSE(find_child_resource(roots, "reko.current:gone").has_value());
}

}  // namespace
