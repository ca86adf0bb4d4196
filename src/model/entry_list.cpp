/*
 * Keeps an ordered list of strings behind a shared pointer that is copied before a change whenever
 * another holder shares it, so shared() can hand out the current entries without a copy. Two
 * indexes sit beside the vector and are built on first query: counts_ holds how many entries equal
 * each text and the distinct entries naming each handle, and first_at_ holds where each distinct
 * entry first stands. Each change then updates them or drops them, and takes a new process-wide
 * version number. Changes must go through these member functions for the indexes to stay correct.
 */
#include "model/entry_list.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "model/text_format.h"

namespace reko {
namespace {

// Marks put before a lowered handle, so the plain and address forms of one name get different
// keys.
constexpr char k_plain_handle = 'h';
constexpr char k_address_handle = 'a';

// Example: form 'h' with "@Name" gives "h@name"; the '@' stays in the key, as naming_handle also
// passes the handle with it.
std::string handle_key(char form, std::string_view handle) {
    std::string key(1, form);
    key += ascii_lowered(handle);
    return key;
}

// The key of the handle an entry names, if it names one.
std::optional<std::string> handle_key_of(std::string_view entry) {
    // A plain entry is keyed whole; an address is keyed by its path after the canonical prefix.
    if (entry.starts_with('@')) return handle_key(k_plain_handle, entry);
    if (!entry.starts_with(k_site_canonical_prefix)) return std::nullopt;
    const std::string_view path = entry.substr(k_site_canonical_prefix.size());
    if (!path.starts_with('@')) return std::nullopt;
    return handle_key(k_address_handle, path);
}

}  // namespace

const std::vector<std::string> EntryList::k_none;

std::shared_ptr<const std::vector<std::string>> EntryList::shared() const {
    // A list with no vector, such as a moved-from one, hands out a fresh empty vector rather than
    // null.
    if (!entries_) return std::make_shared<const std::vector<std::string>>();
    return entries_;
}

std::vector<std::string>& EntryList::changing() {
    if (!entries_) {
        entries_ = std::make_shared<std::vector<std::string>>();
    } else if (entries_.use_count() > 1) {
        // Another holder, such as a vector from shared(), still reads these entries, so the change
        // goes to a private copy and the holder's view stays as it was.
        entries_ = std::make_shared<std::vector<std::string>>(*entries_);
    } else {
        // The last other holder let go on its own thread: what it read happens before this change.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *entries_;
}

uint64_t EntryList::next_version() {
    // One counter for every list in the process; the first number given is 1 and each later call
    // gives a larger one.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

std::string ascii_lowered(std::string_view text) {
    // Only ASCII bytes change, so multi-byte UTF-8 sequences pass through untouched.
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

EntryList& EntryList::operator=(std::initializer_list<std::string> entries) {
    return *this = std::vector<std::string>(entries);
}

EntryList& EntryList::operator=(std::vector<std::string> entries) {
    // Both indexes describe the old entries, so they are dropped and rebuilt on the next query.
    entries_ = std::make_shared<std::vector<std::string>>(std::move(entries));
    version_ = next_version();
    counts_.reset();
    first_at_.reset();
    return *this;
}

std::optional<std::string_view> EntryList::held(std::string_view entry) const {
    const Counts& all = counts();
    auto found = all.of_entry.find(entry);
    if (found == all.of_entry.end()) return std::nullopt;
    // The view points at the map's key, which stays until the last equal entry is counted out.
    return found->first;
}

std::span<const std::string> EntryList::naming_handle(std::string_view handle, bool address) const {
    // Every handle key holds the '@', so text without it can never match.
    if (!handle.starts_with('@')) return {};
    const Counts& all = counts();
    auto found = all.by_handle.find(handle_key(address ? k_address_handle : k_plain_handle, handle));
    if (found == all.by_handle.end()) return {};
    return found->second;
}

const TextMap<std::string, size_t>& EntryList::first_at() const {
    if (!first_at_) {
        first_at_.emplace();
        const std::vector<std::string>& all = entries();
        first_at_->reserve(all.size());
        // try_emplace keeps the first index of a duplicate: ["x","y","x"] gives x at 0 and y at 1.
        for (size_t at = 0; at < all.size(); ++at) first_at_->try_emplace(all[at], at);
    }
    return *first_at_;
}

std::optional<size_t> EntryList::position(std::string_view entry) const {
    const TextMap<std::string, size_t>& places = first_at();
    const auto found = places.find(entry);
    if (found == places.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string_view> EntryList::first_of(std::span<const std::string_view> held) const {
    if (held.empty()) return std::nullopt;
    // A single entry is returned as given, without building the order index.
    if (held.size() == 1) return held.front();
    const TextMap<std::string, size_t>& places = first_at();
    std::optional<std::string_view> first;
    size_t first_at = std::numeric_limits<size_t>::max();
    for (std::string_view entry : held) {
        auto found = places.find(entry);
        // Entries the list does not hold are skipped; with x at 0 and y at 1, the input {y, x}
        // gives x, and none held gives none.
        if (found != places.end() && found->second < first_at) {
            first_at = found->second;
            first = entry;
        }
    }
    return first;
}

void EntryList::push_back(std::string entry) {
    // Counted before the move below takes the text.
    if (counts_) count_in(*counts_, entry);
    std::vector<std::string>& all = changing();
    // The size is read before the append, so a new distinct entry gets its own index, while a
    // duplicate keeps its earlier one.
    if (first_at_) first_at_->try_emplace(entry, all.size());
    all.push_back(std::move(entry));
    version_ = next_version();
}

void EntryList::insert(size_t at, std::string entry) {
    // A position at or past the end appends, which keeps the order index.
    if (at >= size()) return push_back(std::move(entry));
    if (counts_) count_in(*counts_, entry);
    // Entries from this position onward shift by one, so the stored positions would be wrong.
    changed_order();
    std::vector<std::string>& all = changing();
    all.insert(all.begin() + std::ptrdiff_t(at), std::move(entry));
    version_ = next_version();
}

void EntryList::insert_front(std::vector<std::string> entries) {
    if (entries.empty()) return;
    if (counts_)
        for (const std::string& entry : entries) count_in(*counts_, entry);
    changed_order();
    std::vector<std::string>& all = changing();
    all.insert(all.begin(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    version_ = next_version();
}

void EntryList::erase(size_t at) {
    if (at >= size()) return;
    // Counted out from the current vector before changing() may copy it and before the erase
    // destroys the text.
    if (counts_) count_out(*counts_, entries()[at]);
    changed_order();
    std::vector<std::string>& all = changing();
    all.erase(all.begin() + std::ptrdiff_t(at));
    version_ = next_version();
}

bool EntryList::remove(std::string_view entry) {
    // contains builds the counts if needed; past it the entry is known to be held, so neither
    // lookup below can miss.
    if (!contains(entry)) return false;
    if (first_at_) {
        erase(first_at_->find(entry)->second);
    } else {
        erase(size_t(std::find(begin(), end(), entry) - begin()));
    }
    return true;
}

// Goes through the vector assignment, so both indexes are dropped and the version advances.
void EntryList::clear() { *this = std::vector<std::string>(); }

EntryList::Counts& EntryList::counts() const {
    if (!counts_) {
        counts_.emplace();
        counts_->of_entry.reserve(size());
        for (const std::string& entry : entries()) count_in(*counts_, entry);
    }
    return *counts_;
}

void EntryList::count_in(Counts& counts, const std::string& entry) const {
    // Post-increment: only the first entry with this text is listed under its handle, so by_handle
    // holds each distinct entry once.
    if (counts.of_entry[entry]++ > 0) return;
    if (std::optional<std::string> key = handle_key_of(entry)) counts.by_handle[*key].push_back(entry);
}

void EntryList::count_out(Counts& counts, std::string_view entry) const {
    auto found = counts.of_entry.find(entry);
    // Unknown text is ignored; while equal entries remain, only the count falls.
    if (found == counts.of_entry.end() || --found->second > 0) return;
    counts.of_entry.erase(found);
    const std::optional<std::string> key = handle_key_of(entry);
    if (!key) return;
    auto named = counts.by_handle.find(*key);
    if (named == counts.by_handle.end()) return;
    // Only the last equal entry's removal takes it off its handle's list, and an emptied list
    // leaves the map.
    std::erase(named->second, entry);
    if (named->second.empty()) counts.by_handle.erase(named);
}

}  // namespace reko
