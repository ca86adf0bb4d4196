/*
 * Tests the search catalog: text normalization, ranked matching of every query word, replacing and
 * removing entries along with their postings, paging by cursor, ids that carry action addresses,
 * and reading while another thread writes. The helpers build each entry's searchable text by
 * joining title, subtitle and id with the part separator. They insert the entry and read back only
 * result ids, so each case compares one ordered id list. The fixture inserts five entries in a
 * fixed order, and ties in the ranking rely on that order.
 */
#include "platform/ui/search_catalog.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace mavo_ui::search::provider;

// Puts k_part_separator between pieces but not before the first, so an empty list gives an empty
// string, and {"a", "", "b"} gives a, separator, separator, b.
std::string parts(std::initializer_list<std::string_view> list) {
    std::string out;
    bool first = true;
    for (std::string_view part : list) {
        if (!first) out += k_part_separator;
        out += part;
        first = false;
    }
    return out;
}

// Keeps page order, so comparisons check the ranking as well as which entries matched.
std::vector<std::string> ids(const SearchPage& page) {
    std::vector<std::string> out;
    for (const SearchResult& result : page.results) out.push_back(result.id);
    return out;
}

// A page size and limit of 100 exceed every catalog built here, so all matches come back in one
// page.
std::vector<std::string> query_ids(const SearchCatalog& catalog, std::string_view text) {
    return ids(catalog.query_page(text, 0, 100, 100));
}

void add(SearchCatalog& catalog, std::string id, std::string title, std::string subtitle) {
    // The text is built before the call below moves id, title and subtitle into the result; every
    // entry added this way gets the Play glyph.
    const std::string text = parts({title, subtitle, id});
    catalog.insert(
        SearchResult(std::move(id), "Videos", std::move(title), std::move(subtitle), mavo_ui::icon::Glyph::Play), text);
}

struct NormalizeCase {
    std::string input;
    std::string expected;
};

TEST(NormalizeSearchText, FoldsCaseDropsAccentsAndCollapsesPunctuation) {
    // The case with an empty middle part checks that separators survive normalization while the
    // empty part stays empty, and the bad byte is dropped along with its extra space.
    const NormalizeCase cases[] = {
        {"Lofi Beats", "lofi beats"},
        {"  Lofi -- beats!!  ", "lofi beats"},
        {"Café Crème", "cafe creme"},
        {"ÉCOLE", "ecole"},
        {"Straße", "strasse"},
        {"東京 ライブ", "東京 ライブ"},  // kana keep their voicing marks
        {parts({" Title ", "", "  id-1 "}), parts({"title", "", "id 1"})},
        {std::string("bad \xff byte"), "bad byte"},
        {"", ""},
        {"!!!", ""},
    };
    // Streams the input so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(normalize_search_text(c.input), c.expected) << c.input;
}

// Titles, then creators, then ids, as the program fills its catalog.
SearchCatalog fixture() {
    SearchCatalog catalog("Test");
    // For "lofi", v2 has the whole word in its title. v1 and v5 have it in their creator and tie,
    // so insertion order puts v1 first. v3 has only a word start, "Lofiesque", and comes last.
    add(catalog, "v1", "Jazz for work", "Lofi Girl");
    add(catalog, "v2", "Lofi beats to study", "Chill Café");
    add(catalog, "v3", "Lofiesque ambient", "Night Drive");
    add(catalog, "v4", "Rust in production", "Systems Talk");
    add(catalog, "v5", "Cooking pasta", "Kitchen lofi");
    return catalog;
}

struct MatchCase {
    const char* query;
    std::vector<std::string> expected;
};

TEST(SearchCatalog, MatchesEveryWordAndRanksWholeWordsInTitlesFirst) {
    const SearchCatalog catalog = fixture();
    const MatchCase cases[] = {
        // Whole words before word starts, the title before the creator; equal scores keep
        // insertion order.
        {"lofi", {"v2", "v1", "v5", "v3"}},
        {"LOFI", {"v2", "v1", "v5", "v3"}},
        {"  lofi  ", {"v2", "v1", "v5", "v3"}},
        // Three letters match inside words; shorter fragments only at word starts.
        {"ofi", {"v2", "v3", "v1", "v5"}},
        {"of", {}},
        {"lo", {"v2", "v3", "v1", "v5"}},
        {"r", {"v4"}},
        // Every word must match, in any part.
        {"lofi study", {"v2"}},
        {"jazz girl", {"v1"}},
        {"jazz study", {}},
        {"cafe", {"v2"}},
        {"Café", {"v2"}},
        {"v4", {"v4"}},
        {"", {}},
        {"   ", {}},
        {"?!", {}},
        {"zebra", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(query_ids(catalog, c.query), c.expected) << c.query;
}

TEST(SearchCatalog, EmptyCatalogAnswersNothing) {
    const SearchCatalog catalog("Empty");
    const SearchPage page = catalog.query_page("lofi", 0, 10, 10);
    EXPECT_TRUE(page.results.empty());
    EXPECT_EQ(page.matched, 0u);
    EXPECT_FALSE(page.next);
    // The name is reported even when every count is zero.
    EXPECT_EQ(catalog.stats(), (SearchStats{"Empty", 0, 0, 0, 0}));
}

TEST(SearchCatalog, ReplacingAnEntryDropsItsOldWordsAndKeepsItsPlace) {
    SearchCatalog catalog = fixture();
    add(catalog, "v2", "Synthwave drive", "Retro Nights");
    // Reinserting an existing id replaces the entry rather than adding one.
    EXPECT_EQ(catalog.size(), 5u);
    EXPECT_EQ(query_ids(catalog, "study"), std::vector<std::string>{});
    // v2 has "drive" in its title and v3 has it in its creator, so v2 ranks first.
    EXPECT_EQ(query_ids(catalog, "drive"), (std::vector<std::string>{"v2", "v3"}));
    const SearchPage page = catalog.query_page("synthwave", 0, 10, 10);
    ASSERT_EQ(page.results.size(), 1u);
    EXPECT_EQ(page.results[0].title, "Synthwave drive");
    EXPECT_EQ(page.results[0].subtitle, "Retro Nights");
}

TEST(SearchCatalog, IdenticalInsertLeavesTheCatalogUnchanged) {
    SearchCatalog catalog = fixture();
    const SearchStats before = catalog.stats();
    // Four entries match "lofi", so a page of two must hand back a next cursor.
    const SearchPage page = catalog.query_page("lofi", 0, 2, 10);
    ASSERT_TRUE(page.next);
    add(catalog, "v2", "Lofi beats to study", "Chill Café");
    EXPECT_EQ(catalog.stats(), before);
    // An insert that changes nothing keeps outstanding cursors valid.
    EXPECT_TRUE(catalog.cursor_is_current(*page.next));

    // A changed subtitle counts as a change and invalidates the cursor.
    add(catalog, "v2", "Lofi beats to study", "Another creator");
    EXPECT_FALSE(catalog.cursor_is_current(*page.next));
}

TEST(SearchCatalog, RemovingAnEntryTakesAllItsPostings) {
    SearchCatalog catalog = fixture();
    const SearchStats before = catalog.stats();
    add(catalog, "x1", "Quixotic zephyr", "Unique words");
    // Words found in no other entry must add new grams.
    EXPECT_GT(catalog.stats().grams, before.grams);

    EXPECT_TRUE(catalog.remove("x1"));
    // A second removal of the same id reports false.
    EXPECT_FALSE(catalog.remove("x1"));
    const SearchStats after = catalog.stats();
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(after.grams, before.grams);
    EXPECT_EQ(after.tokens, before.tokens);
    EXPECT_EQ(query_ids(catalog, "zephyr"), std::vector<std::string>{});

    // The freed slot is reused without bringing back anything of the removed entry.
    EXPECT_TRUE(catalog.remove("v1"));
    // Takes the slot v1 left; the next queries check that none of v1's words still point at it.
    add(catalog, "n1", "Fresh upload", "New creator");
    EXPECT_EQ(query_ids(catalog, "jazz"), std::vector<std::string>{});
    EXPECT_EQ(query_ids(catalog, "fresh"), std::vector<std::string>{"n1"});
    EXPECT_EQ(query_ids(catalog, "lofi"), (std::vector<std::string>{"v2", "v5", "v3"}));
}

TEST(IndexHelpers, RemovePostingsUndoesIndexing) {
    GramPostings grams;
    TokenPostings tokens;
    const std::string a = normalize_search_text("shared words alpha");
    const std::string b = normalize_search_text("shared words beta");
    index_grams(grams, 7, a);
    index_tokens(tokens, 7, a);
    // Id 3 is indexed after id 7, but the posting list below comes out ascending.
    index_grams(grams, 3, b);
    index_tokens(tokens, 3, b);
    EXPECT_EQ(tokens.at("shared"), (std::vector<uint32_t>{3, 7}));

    remove_postings(grams, tokens, 7, a);
    EXPECT_EQ(tokens.at("shared"), std::vector<uint32_t>{3});
    EXPECT_EQ(tokens.count("alpha"), 0u);
    remove_postings(grams, tokens, 3, b);
    // Removing each entry with the text it was indexed with empties both maps.
    EXPECT_TRUE(grams.empty());
    EXPECT_TRUE(tokens.empty());
}

struct PageCase {
    size_t page_size;
    size_t limit;
    std::vector<size_t> page_lengths;
};

TEST(SearchCatalog, PagesWalkTheRankingOnceUpToTheLimit) {
    SearchCatalog catalog("Paging");
    for (int i = 0; i < 30; ++i) add(catalog, "p" + std::to_string(i), "Episode " + std::to_string(i), "Podcast");
    const std::vector<std::string> all = ids(catalog.query_page("episode", 0, 100, 100));
    ASSERT_EQ(all.size(), 30u);
    // All 30 titles score alike, so insertion order decides and p0 leads.
    EXPECT_EQ(all.front(), "p0");

    // For page size 10 and limit 25 the walk yields 10, 10 and then 5 before the cursor ends. A
    // limit of 0 yields one empty page with no cursor.
    const PageCase cases[] = {
        {10, 25, {10, 10, 5}}, {10, 30, {10, 10, 10}}, {7, 100, {7, 7, 7, 7, 2}}, {50, 3, {3}}, {10, 0, {0}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> walked;
        std::vector<size_t> lengths;
        size_t start = 0;
        while (true) {
            const SearchPage page = catalog.query_page("episode", start, c.page_size, c.limit);
            // matched counts every match, whatever the limit.
            EXPECT_EQ(page.matched, 30u);
            lengths.push_back(page.results.size());
            for (const auto& id : ids(page)) walked.push_back(id);
            if (!page.next) break;
            ASSERT_TRUE(catalog.cursor_is_current(*page.next));
            // Each request starts where the previous page's cursor points.
            start = page.next->position;
        }
        EXPECT_EQ(lengths, c.page_lengths) << c.page_size << " " << c.limit;
        // The pages together must equal the first min(limit, 30) ids of the full ranking, with no
        // repeats or gaps.
        EXPECT_EQ(walked,
                  std::vector<std::string>(all.begin(), all.begin() + std::ptrdiff_t(std::min(c.limit, all.size()))));
    }
    // A start beyond the 30 matches yields an empty page.
    EXPECT_TRUE(catalog.query_page("episode", 40, 10, 100).results.empty());
}

TEST(SearchResult, ActionIdsCarryTheirAddress) {
    const mavo_actions::ActionAddress address{"reko.video:a/b%c", "open"};
    const SearchResult result(action_result_id(address), "Videos", "t", "s");
    // The id starts with a fixed eight-byte prefix, then the address.
    EXPECT_EQ(result.id.substr(0, 8), std::string("\x01"
                                                  "action"
                                                  "\x1f"));
    EXPECT_EQ(result.action_address(), address);
    // Without that prefix no address is read back, even from an id that contains "open".
    EXPECT_EQ(SearchResult("reko.video:a/open", "Videos", "t", "s").action_address(), std::nullopt);
    // Results built without a glyph get None.
    EXPECT_EQ(result.glyph, mavo_ui::icon::Glyph::None);
}

TEST(SearchCatalog, ReadersSeeWholeEntriesWhileAWriterFillsIt) {
    SearchCatalog catalog("Shared");
    std::atomic<bool> done = false;
    std::atomic<size_t> bad = 0;
    // The reader works on its own copy, captured by value, and counts any result whose title and
    // subtitle do not belong to one written entry.
    std::thread reader([&, handle = catalog] {
        while (!done) {
            for (const SearchResult& result : handle.query_page("track", 0, 50, 50).results)
                if (result.title.rfind("Track ", 0) != 0 || result.subtitle != "Album") ++bad;
        }
    });
    // Ids cycle through 500 values, so the last 1500 inserts each replace an existing entry.
    for (int i = 0; i < 2000; ++i) add(catalog, "t" + std::to_string(i % 500), "Track " + std::to_string(i), "Album");
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0u);
    // 2000 inserts over 500 distinct ids leave 500 entries.
    EXPECT_EQ(catalog.size(), 500u);
}

}  // namespace
