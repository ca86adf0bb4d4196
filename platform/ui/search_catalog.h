#pragma once
// The toolkit's global search: a catalog of results, each found by a search text, indexed by
// character trigrams and whole words so that a keystroke never scans the catalog. A catalog is a
// shared handle; copies see the same entries, guarded by one reader-writer lock, so the window
// may query from one thread while another fills a newer catalog.
//
// Matching: the query is normalised like the entries and split into words; every query word
// must occur in the entry's search text. Words of three or more characters match anywhere
// inside a word, shorter ones only at the start of a word. Ranking prefers whole words over
// word starts over inner matches, and matches in the first part of the search text over the
// later parts; ties keep insertion order.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/actions/action_address.h"
#include "platform/ui/draw/icon.h"

namespace mavo_ui::search::provider {

// Separates the parts of a search text (title, subtitle, id, ...).
inline constexpr char k_part_separator = '\0';

// One entry: what the search shows and which action choosing it runs.
struct SearchResult {
    std::string id;
    std::string section;
    std::string title;
    std::string subtitle;
    mavo_ui::icon::Glyph glyph = mavo_ui::icon::Glyph::None;

    SearchResult() = default;
    SearchResult(std::string id, std::string section, std::string title, std::string subtitle,
                 mavo_ui::icon::Glyph glyph = mavo_ui::icon::Glyph::None);

    // The action a result id made by `action_result_id` names; none for any other id.
    std::optional<mavo_actions::ActionAddress> action_address() const;

    bool operator==(const SearchResult&) const = default;
};

// U+0001 "action" U+001F and the encoded address.
std::string action_result_id(const mavo_actions::ActionAddress& address);

// Where a page ended, valid while the catalog is unchanged.
struct SearchCursor {
    uint64_t generation = 0;
    size_t position = 0;

    bool operator==(const SearchCursor&) const = default;
};

struct SearchPage {
    std::vector<SearchResult> results;
    // Absent on the last page.
    std::optional<SearchCursor> next;
    // How many entries matched, before the limit.
    size_t matched = 0;
};

struct SearchStats {
    std::string source;
    size_t entries = 0;
    size_t grams = 0;
    size_t tokens = 0;
    uint64_t generation = 0;

    bool operator==(const SearchStats&) const = default;
};

// ---- indexing helpers ----

using GramKey = uint64_t;
// Posting lists hold entry slots in increasing order.
using GramPostings = std::unordered_map<GramKey, std::vector<uint32_t>>;
using TokenPostings = std::map<std::string, std::vector<uint32_t>, std::less<>>;

// Invalid UTF-8 repaired, decomposed with accents dropped, case folded; every run of characters
// that are neither letters nor digits becomes one space, trimmed at the ends of each part. Part
// separators are kept, so the parts of a search text stay apart.
std::string normalize_search_text(std::string_view text);

// The distinct trigrams of code points inside the words of a normalised text.
std::vector<GramKey> search_grams(std::string_view normalized);
// The distinct words of a normalised text.
std::vector<std::string_view> search_tokens(std::string_view normalized);

void index_grams(GramPostings& postings, uint32_t slot, std::string_view normalized);
void index_tokens(TokenPostings& postings, uint32_t slot, std::string_view normalized);
// Takes the slot out of every list the normalised text put it in; empty lists go.
void remove_postings(GramPostings& grams, TokenPostings& tokens, uint32_t slot, std::string_view normalized);

// ---- the catalog ----

class SearchCatalog {
public:
    explicit SearchCatalog(std::string source);

    // An entry with the id of an earlier one replaces it (keeping its place in the order); an
    // identical entry changes nothing, so cursors stay current.
    void insert(SearchResult entry, std::string_view search_text);
    // Whether an entry with that id was there.
    bool remove(std::string_view result_id);

    // Matches from `start` on, at most `page_size` of them and none past the first `limit`.
    SearchPage query_page(std::string_view text, size_t start, size_t page_size, size_t limit) const;

    SearchStats stats() const;
    bool cursor_is_current(const SearchCursor& cursor) const;
    size_t size() const;

private:
    struct Inner;
    std::shared_ptr<Inner> inner_;
};

// What the window's global search asks every provider.
class SearchProvider {
public:
    virtual ~SearchProvider() = default;

    virtual std::string_view name() const = 0;
    virtual std::optional<SearchStats> stats() const = 0;
    virtual bool cursor_is_current(const SearchCursor& cursor) const = 0;
    virtual std::vector<SearchResult> query(std::string_view text) const = 0;
    virtual std::vector<SearchResult> query_with_limit(std::string_view text, size_t limit) const = 0;
    virtual SearchPage query_page(std::string_view text, size_t start, size_t page_size, size_t limit) const = 0;
};

}  // namespace mavo_ui::search::provider
