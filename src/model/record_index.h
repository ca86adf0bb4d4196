#pragma once
// Records by id, over a list the catalogue keeps as a plain vector: built on first use and kept
// up to date as records are appended, so that finding one costs the same with ten or ten
// thousand of them. The vector stays the owner. Before each lookup the index checks that the
// records it saw are still where it saw them (the count did not drop and the last one it indexed
// is still in its place) and indexes only those appended since; any other change makes it index
// again. A found record is checked to carry the id. An id changed in place, or records replaced
// without the count changing, are not seen: whoever does that calls forget(). Like the
// catalogue, for one thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reko {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class Key, class Value>
using TextMap = std::unordered_map<Key, Value, TextHash, std::equal_to<>>;

// Tells whether the records a list index saw are all still in place, and which were appended.
class AppendWatch {
public:
    // Where to start indexing: 0 after anything but appends (the index starts again), else the
    // first record not yet seen.
    template <class Record>
    size_t from(const std::vector<Record>& records) const {
        if (seen_ > records.size() || (seen_ > 0 && records[seen_ - 1].id != last_id_)) return 0;
        return seen_;
    }
    // Whether the records are the ones seen, as far as the count and the last one tell.
    template <class Record>
    bool unchanged(const std::vector<Record>& records) const {
        return seen_ == records.size() && from(records) == seen_;
    }
    template <class Record>
    void saw(const std::vector<Record>& records) {
        if (seen_ == records.size()) return;
        seen_ = records.size();
        last_id_ = seen_ > 0 ? records[seen_ - 1].id : std::string();
    }
    void forget() {
        seen_ = 0;
        last_id_.clear();
    }

private:
    size_t seen_ = 0;
    std::string last_id_;
};

// A lookup table kept beside the records it was made from: a copy or a move of its owner starts
// without one, and makes its own from its own records when first asked.
template <class Table>
class LookupCache {
public:
    LookupCache() = default;
    LookupCache(const LookupCache&) {}
    LookupCache& operator=(const LookupCache&) {
        table_ = Table();
        return *this;
    }
    LookupCache(LookupCache&&) noexcept {}
    LookupCache& operator=(LookupCache&&) noexcept {
        table_ = Table();
        return *this;
    }
    ~LookupCache() = default;

    Table& get() const { return table_; }

private:
    mutable Table table_;
};

template <class Record>
class RecordIndex {
public:
    // The position of the first record with the id.
    std::optional<size_t> find(const std::vector<Record>& records, std::string_view id) const {
        catch_up(records);
        if (auto at = position(records, id)) return at;
        // A record moved within the list: only a new index knows where the first one is now.
        if (table().first.find(id) == table().first.end()) return std::nullopt;
        forget();
        catch_up(records);
        return position(records, id);
    }

    void forget() const { table() = Table(); }

private:
    struct Table {
        TextMap<std::string, size_t> first;
        AppendWatch watch;
    };

    Table& table() const { return table_.get(); }

    std::optional<size_t> position(const std::vector<Record>& records, std::string_view id) const {
        auto found = table().first.find(id);
        if (found == table().first.end() || found->second >= records.size() || records[found->second].id != id)
            return std::nullopt;
        return found->second;
    }

    void catch_up(const std::vector<Record>& records) const {
        Table& index = table();
        const size_t from = index.watch.from(records);
        if (from == 0) index.first.clear();
        for (size_t at = from; at < records.size(); ++at) index.first.try_emplace(records[at].id, at);
        index.watch.saw(records);
    }

    LookupCache<Table> table_;
};

}  // namespace reko
