/*
 * Keeps an in-memory search index that many threads can share, and answers ranked, paged queries
 * against it. Each text is normalised one part at a time, with parts split by k_part_separator:
 * ASCII is lowercased, other text is case-folded and stripped of accents, and each run of other
 * characters becomes one space. Each entry is posted under its distinct words and its distinct
 * three-code-point grams, in sorted slot lists. A query takes candidate slots from its most
 * selective word, scores each candidate against every word, and ranks by score and then by
 * insertion order. A shared_mutex lets queries run together while insert and remove hold it alone,
 * and a generation counter lets stale cursors be detected.
 */
#include "platform/ui/search_catalog.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include <glib.h>

#include "platform/base/glib_text.h"
#include "platform/base/text.h"

namespace mavo_ui::search::provider {

namespace {

// Result ids that begin with this prefix carry an encoded ActionAddress after it; action_result_id
// adds the prefix and action_address strips it.
constexpr std::string_view k_action_id_prefix =
    "\x01"
    "action"
    "\x1f";
// Query words shorter than this many code points have no gram, so they can match only at word
// starts, through tokens.
constexpr size_t k_gram_length = 3;
// Every Unicode code point is below 2^21, so three of them pack side by side at shifts of 42, 21
// and 0 bits without overlapping.
constexpr int k_code_point_bits = 21;

// Both the space inside a part and the separator between parts end a word, for for_each_word and
// word_score alike.
bool is_separator(char c) { return c == ' ' || c == k_part_separator; }

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends a character of a word, or notes a gap that becomes one space before the next word.
class WordWriter {
public:
    // part_start_ marks where this part's output begins, so a gap before the part's first
    // character never writes a leading space.
    explicit WordWriter(std::string& out) : out_(out), part_start_(out.size()) {}

    // A gap only schedules a space. Runs of gaps collapse into one space, and a trailing gap
    // writes nothing: "  Hi--there " becomes "hi there".
    void gap() { pending_space_ = out_.size() > part_start_; }
    void append(std::string_view character) {
        if (pending_space_) out_ += ' ';
        pending_space_ = false;
        out_ += character;
    }

private:
    std::string& out_;
    size_t part_start_;
    bool pending_space_ = false;
};

// ASCII fast path: A–Z is lowercased, letters and digits are kept, and anything else is a gap, so
// "Foo_Bar9" becomes "foo bar9".
void normalize_ascii_part(std::string_view part, std::string& out) {
    WordWriter writer(out);
    for (char c : part) {
        if (c >= 'A' && c <= 'Z') {
            const char lower = char(c - 'A' + 'a');
            writer.append(std::string_view(&lower, 1));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            writer.append(std::string_view(&c, 1));
        } else {
            writer.gap();
        }
    }
}

// The accents of the Latin, Greek and Cyrillic letters. Other scripts' marks (kana voicing,
// vowel signs) change the letter and stay.
bool is_diacritic(gunichar c) { return c >= 0x0300 && c <= 0x036F; }

// The text is made valid UTF-8, case-folded and fully decomposed, so accents become separate marks
// in U+0300–U+036F. Those marks are dropped and the rest is recomposed, so "Élan" becomes "elan".
// When a glib step returns null, the part adds nothing.
void normalize_unicode_part(std::string_view part, std::string& out) {
    const std::string valid = mavo::text::make_valid_utf8(part);
    const mavo::text::GlibText folded(g_utf8_casefold(valid.data(), static_cast<gssize>(valid.size())));
    const mavo::text::GlibText decomposed(folded ? g_utf8_normalize(folded.get(), -1, G_NORMALIZE_ALL) : nullptr);
    if (!decomposed) return;
    std::string bare;
    for (const gchar* p = decomposed.get(); *p; p = g_utf8_next_char(p))
        if (!is_diacritic(g_utf8_get_char(p))) bare.append(p, size_t(g_utf8_next_char(p) - p));
    const mavo::text::GlibText composed(
        g_utf8_normalize(bare.data(), static_cast<gssize>(bare.size()), G_NORMALIZE_ALL_COMPOSE));
    if (!composed) return;
    WordWriter writer(out);
    for (const gchar* p = composed.get(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        // Marks outside the dropped range stay inside their word rather than splitting it.
        if (g_unichar_isalnum(c) || g_unichar_ismark(c))
            writer.append(std::string_view(p, size_t(g_utf8_next_char(p) - p)));
        else
            writer.gap();
    }
}

// Calls `visit` with every word of a normalised text.
template <class Visit>
void for_each_word(std::string_view normalized, Visit&& visit) {
    // Adding one to end skips the separator, and empty runs between adjacent separators give no
    // word.
    size_t start = 0;
    while (start < normalized.size()) {
        size_t end = start;
        while (end < normalized.size() && !is_separator(normalized[end])) ++end;
        if (end > start) visit(normalized.substr(start, end - start));
        start = end + 1;
    }
}

// Decodes each UTF-8 character in turn; this relies on the word being valid UTF-8, which
// normalisation provides.
std::vector<gunichar> code_points(std::string_view word) {
    std::vector<gunichar> out;
    const char* p = word.data();
    const char* end = word.data() + word.size();
    while (p < end) {
        out.push_back(g_utf8_get_char(p));
        p = g_utf8_next_char(p);
    }
    return out;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), which gives characters without
// decoding: "né" is three bytes but two code points.
size_t code_point_count(std::string_view word) {
    return size_t(
        std::count_if(word.begin(), word.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Keeps the list sorted and without duplicates. Appending covers a slot above the last one; a
// reused lower slot goes in by binary search instead.
void add_posting(std::vector<uint32_t>& list, uint32_t slot) {
    if (list.empty() || list.back() < slot) {
        list.push_back(slot);
        return;
    }
    const auto at = std::lower_bound(list.begin(), list.end(), slot);
    if (at == list.end() || *at != slot) list.insert(at, slot);
}

// Drops the key itself once its list is empty, so the gram and token counts in stats() cover only
// keys that still hold a slot.
template <class Map, class Key>
void drop_posting(Map& postings, const Key& key, uint32_t slot) {
    const auto found = postings.find(key);
    if (found == postings.end()) return;
    auto& list = found->second;
    const auto at = std::lower_bound(list.begin(), list.end(), slot);
    if (at != list.end() && *at == slot) list.erase(at);
    if (list.empty()) postings.erase(found);
}

// How well one query word matches a normalised search text: 0 for no match, higher for whole
// words, then word starts, and for matches in the earlier parts.
int word_score(std::string_view text, std::string_view word, bool anywhere) {
    // Every occurrence is checked, with overlaps found through pos + 1. The score is kind × 3 plus
    // a part bonus: whole word 3, word start 2, inside 1, with bonus 2 in the first part, 1 in the
    // second and 0 later. So "red" as the first word of "red shoe" scores 11, and the kind always
    // outweighs the bonus.
    int best = 0;
    for (size_t pos = text.find(word); pos != std::string_view::npos; pos = text.find(word, pos + 1)) {
        const bool word_start = pos == 0 || is_separator(text[pos - 1]);
        if (!word_start && !anywhere) continue;
        const size_t end = pos + word.size();
        const bool whole = word_start && (end == text.size() || is_separator(text[end]));
        const int kind = whole ? 3 : word_start ? 2 : 1;
        // The number of separators before the match gives the index of its part.
        const auto part = std::count(text.begin(), text.begin() + std::ptrdiff_t(pos), k_part_separator);
        const int part_bonus = part == 0 ? 2 : part == 1 ? 1 : 0;
        best = std::max(best, kind * 3 + part_bonus);
    }
    return best;
}

struct QueryWord {
    std::string_view text;
    bool anywhere = false;  // long enough to match inside a word
};

// seq breaks ties between equal scores, so the earlier-inserted entry comes first.
struct Ranked {
    int score;
    uint64_t seq;
    uint32_t slot;
};

}  // namespace

// ---- results ----

SearchResult::SearchResult(std::string id_, std::string section_, std::string title_, std::string subtitle_,
                           icon::Glyph glyph_)
    : id(std::move(id_)),
      section(std::move(section_)),
      title(std::move(title_)),
      subtitle(std::move(subtitle_)),
      glyph(glyph_) {}

// Ids without the prefix are not actions; for the rest, decode decides what a malformed address
// yields.
std::optional<mavo_actions::ActionAddress> SearchResult::action_address() const {
    if (!std::string_view(id).starts_with(k_action_id_prefix)) return std::nullopt;
    return mavo_actions::ActionAddress::decode(std::string_view(id).substr(k_action_id_prefix.size()));
}

std::string action_result_id(const mavo_actions::ActionAddress& address) {
    return std::string(k_action_id_prefix) + address.encode();
}

// ---- indexing helpers ----

std::string normalize_search_text(std::string_view text) {
    // Each part is normalised on its own and the separators are kept, so word_score can still tell
    // parts apart; an empty part still emits its separator, which keeps later parts at their
    // indices.
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (true) {
        // find returns npos for the last part, and min turns it into the end of the text.
        const size_t end = std::min(text.find(k_part_separator, start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (is_ascii(part))
            normalize_ascii_part(part, out);
        else
            normalize_unicode_part(part, out);
        if (end == text.size()) break;
        out += k_part_separator;
        start = end + 1;
    }
    return out;
}

// Grams never cross the space between words, and words under three code points add none: "shoe"
// gives "sho" and "hoe". Sorting and deduplicating post each gram once per slot.
std::vector<GramKey> search_grams(std::string_view normalized) {
    std::vector<GramKey> grams;
    for_each_word(normalized, [&](std::string_view word) {
        const std::vector<gunichar> cps = code_points(word);
        for (size_t i = 0; i + k_gram_length <= cps.size(); ++i)
            grams.push_back(GramKey(cps[i]) << (2 * k_code_point_bits) | GramKey(cps[i + 1]) << k_code_point_bits |
                            GramKey(cps[i + 2]));
    });
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    return grams;
}

// The tokens are views into normalized and must not outlive it; index_tokens copies any new key
// into a string.
std::vector<std::string_view> search_tokens(std::string_view normalized) {
    std::vector<std::string_view> tokens;
    for_each_word(normalized, [&](std::string_view word) { tokens.push_back(word); });
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    return tokens;
}

void index_grams(GramPostings& postings, uint32_t slot, std::string_view normalized) {
    for (GramKey gram : search_grams(normalized)) add_posting(postings[gram], slot);
}

void index_tokens(TokenPostings& postings, uint32_t slot, std::string_view normalized) {
    for (std::string_view token : search_tokens(normalized)) {
        auto found = postings.find(token);
        if (found == postings.end()) found = postings.emplace(std::string(token), std::vector<uint32_t>{}).first;
        add_posting(found->second, slot);
    }
}

// Must be given the same normalised text the slot was indexed with, or some postings stay; insert
// and remove both pass the stored text.
void remove_postings(GramPostings& grams, TokenPostings& tokens, uint32_t slot, std::string_view normalized) {
    for (GramKey gram : search_grams(normalized)) drop_posting(grams, gram, slot);
    for (std::string_view token : search_tokens(normalized)) drop_posting(tokens, token, slot);
}

// ---- the catalog ----

struct SearchCatalog::Inner {
    // text is kept normalised so removal can find the postings again and scoring needs no second
    // normalisation; live is false for a freed slot.
    struct Entry {
        SearchResult result;
        std::string text;  // normalised
        uint64_t seq = 0;
        bool live = false;
    };

    explicit Inner(std::string source_) : source(std::move(source_)) {}

    // The candidates of the query word that has fewest; empty when some word cannot match.
    std::vector<uint32_t> candidates(const std::vector<QueryWord>& words) const;

    // Mutable so that const queries can take the shared lock.
    mutable std::shared_mutex lock;
    const std::string source;
    std::vector<Entry> entries;
    // Slots of removed entries, reused by insert so the entries stay dense; postings refer to
    // slots, not ids.
    std::vector<uint32_t> free_slots;
    std::unordered_map<std::string, uint32_t> by_id;
    GramPostings grams;
    TokenPostings tokens;
    uint64_t generation = 0;
    // Never reused; an entry replaced under the same id keeps its seq, so its place among equal
    // scores stays the same.
    uint64_t next_seq = 0;
};

// A word of three or more code points needs every one of its grams to exist and offers the single
// shortest gram list. A shorter word offers the union of all tokens that begin with it. The
// smallest set wins, and it is only a filter, because query_page scores each candidate against
// every word.
std::vector<uint32_t> SearchCatalog::Inner::candidates(const std::vector<QueryWord>& words) const {
    const std::vector<uint32_t>* fewest_list = nullptr;
    std::vector<const std::vector<uint32_t>*> fewest_lists;
    size_t fewest = SIZE_MAX;
    for (const QueryWord& word : words) {
        if (word.anywhere) {
            for (GramKey gram : search_grams(word.text)) {
                const auto found = grams.find(gram);
                // A missing gram means no entry contains the word anywhere, so the whole query
                // matches nothing.
                if (found == grams.end()) return {};
                if (found->second.size() < fewest) {
                    fewest = found->second.size();
                    fewest_list = &found->second;
                    fewest_lists.clear();
                }
            }
            continue;
        }
        // Every token that starts with the word.
        std::vector<const std::vector<uint32_t>*> lists;
        size_t total = 0;
        // Tokens are ordered, so every token with this prefix lies in one run starting at
        // lower_bound.
        for (auto it = tokens.lower_bound(word.text); it != tokens.end() && it->first.starts_with(word.text); ++it) {
            lists.push_back(&it->second);
            total += it->second.size();
        }
        if (lists.empty()) return {};
        if (total < fewest) {
            fewest = total;
            // Clearing fewest_list makes the merged token lists the result, unless a later word
            // does better.
            fewest_list = nullptr;
            fewest_lists = std::move(lists);
        }
    }
    if (fewest_list) return *fewest_list;
    // A slot can sit under several tokens with the same prefix; sort and unique list it once.
    // total counts those repeats, so the reserve is an upper bound.
    std::vector<uint32_t> merged;
    merged.reserve(fewest);
    for (const auto* list : fewest_lists) merged.insert(merged.end(), list->begin(), list->end());
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    return merged;
}

SearchCatalog::SearchCatalog(std::string source) : inner_(std::make_shared<Inner>(std::move(source))) {}

// Normalisation runs before the lock to keep the exclusive section short. A known id whose result
// and text are unchanged is left alone without bumping generation, so open cursors stay current.
// Otherwise the entry is reindexed in place, keeping its slot and seq.
void SearchCatalog::insert(SearchResult entry, std::string_view search_text) {
    std::string normalized = normalize_search_text(search_text);
    std::unique_lock guard(inner_->lock);
    Inner& in = *inner_;
    if (const auto found = in.by_id.find(entry.id); found != in.by_id.end()) {
        Inner::Entry& known = in.entries[found->second];
        if (known.result == entry && known.text == normalized) return;
        remove_postings(in.grams, in.tokens, found->second, known.text);
        known.result = std::move(entry);
        known.text = std::move(normalized);
        index_grams(in.grams, found->second, known.text);
        index_tokens(in.tokens, found->second, known.text);
        ++in.generation;
        return;
    }
    uint32_t slot;
    if (!in.free_slots.empty()) {
        slot = in.free_slots.back();
        in.free_slots.pop_back();
    } else {
        slot = uint32_t(in.entries.size());
        in.entries.emplace_back();
    }
    // The id is copied into by_id here, before the entry is moved into the slot below.
    in.by_id.emplace(entry.id, slot);
    Inner::Entry& added = in.entries[slot];
    added.result = std::move(entry);
    added.text = std::move(normalized);
    added.seq = in.next_seq++;
    added.live = true;
    index_grams(in.grams, slot, added.text);
    index_tokens(in.tokens, slot, added.text);
    ++in.generation;
}

// The reset entry has live false, and its slot goes back to free_slots for the next insert.
bool SearchCatalog::remove(std::string_view result_id) {
    std::unique_lock guard(inner_->lock);
    Inner& in = *inner_;
    const auto found = in.by_id.find(std::string(result_id));
    if (found == in.by_id.end()) return false;
    const uint32_t slot = found->second;
    Inner::Entry& gone = in.entries[slot];
    remove_postings(in.grams, in.tokens, slot, gone.text);
    gone = Inner::Entry{};
    in.free_slots.push_back(slot);
    in.by_id.erase(found);
    ++in.generation;
    return true;
}

// Every query word must score above zero, and the scores add up. matched counts all matches, while
// limit caps how many can be paged. With 40 matches, limit 25, start 20 and page_size 10, shown is
// 25 and end is 25, so results 20–24 come back with no next cursor.
SearchPage SearchCatalog::query_page(std::string_view text, size_t start, size_t page_size, size_t limit) const {
    const std::string normalized = normalize_search_text(text);
    std::vector<QueryWord> words;
    for_each_word(normalized, [&](std::string_view word) {
        words.push_back(QueryWord{word, code_point_count(word) >= k_gram_length});
    });
    SearchPage page;
    if (words.empty()) return page;

    std::shared_lock guard(inner_->lock);
    const Inner& in = *inner_;
    std::vector<Ranked> ranked;
    for (uint32_t slot : in.candidates(words)) {
        const Inner::Entry& entry = in.entries[slot];
        if (!entry.live) continue;
        int score = 0;
        for (const QueryWord& word : words) {
            const int s = word_score(entry.text, word.text, word.anywhere);
            if (s == 0) {
                score = 0;
                break;
            }
            score += s;
        }
        if (score > 0) ranked.push_back(Ranked{score, entry.seq, slot});
    }
    page.matched = ranked.size();

    const size_t shown = std::min(limit, ranked.size());
    // A start past the shown range, or a zero page size, still reports matched but returns no
    // results.
    if (start >= shown || page_size == 0) return page;
    const size_t end = start + std::min(page_size, shown - start);
    // Only the first end entries are ordered; the cursor keeps just an offset, so each page sorts
    // again from the top.
    std::partial_sort(
        ranked.begin(), ranked.begin() + std::ptrdiff_t(end), ranked.end(),
        [](const Ranked& a, const Ranked& b) { return a.score != b.score ? a.score > b.score : a.seq < b.seq; });
    page.results.reserve(end - start);
    for (size_t i = start; i < end; ++i) page.results.push_back(in.entries[ranked[i].slot].result);
    // The cursor records the generation, because any later insert or remove can shift the offsets;
    // cursor_is_current compares the two.
    if (end < shown) page.next = SearchCursor{in.generation, end};
    return page;
}

SearchStats SearchCatalog::stats() const {
    std::shared_lock guard(inner_->lock);
    return SearchStats{inner_->source, inner_->by_id.size(), inner_->grams.size(), inner_->tokens.size(),
                       inner_->generation};
}

bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const {
    std::shared_lock guard(inner_->lock);
    return cursor.generation == inner_->generation;
}

size_t SearchCatalog::size() const {
    std::shared_lock guard(inner_->lock);
    return inner_->by_id.size();
}

}  // namespace mavo_ui::search::provider
