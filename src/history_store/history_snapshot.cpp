/*
 * Turns a history document into a HistoryState and back. read_history drives a HistoryScan: the
 * scanner calls header() once with the maps, then write() for each write, and finish() settles
 * what is still visible into the state. write_history writes the state as a fresh snapshot, newest
 * record first, with all clears folded into one key. write_history_within lets the oldest and
 * least shown records go, leaving their fingerprints behind, until the file fits well under a
 * limit.
 */
#include "history_store/history_snapshot.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "history_store/readers.h"
#include "platform/doc/snapshot_writer.h"

namespace reko {

namespace {

using mavo::doc::ActorId;
using mavo::doc::ScannedMap;
using mavo::doc::ScannedWrite;
using mavo::doc::WriteId;

// The record as the window writes it, read without a JSON parser; anything else goes to one.
std::optional<HistoryEntryRecord> parse_record(std::string_view text) {
    // These prefixes match what HistoryRecords::append_record_json writes, so records this program
    // wrote take the fast path.
    constexpr std::string_view k_true = R"({"present":true,"watched_at_ms":)";
    constexpr std::string_view k_false = R"({"present":false,"watched_at_ms":)";
    constexpr std::string_view k_mutation = R"(,"mutation_id":")";
    HistoryEntryRecord record;
    std::string_view rest = text;
    if (rest.starts_with(k_true)) {
        record.present = true;
        rest.remove_prefix(k_true.size());
    } else if (rest.starts_with(k_false)) {
        rest.remove_prefix(k_false.size());
    } else {
        return decode_history_entry_record(text);
    }
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), record.watched_at_ms);
    const size_t digits = size_t(end - rest.data());
    // Out-of-range numbers, missing numbers and zero-led numbers such as "07" are left to the full
    // decoder.
    if (ec != std::errc() || digits == 0 || (rest[0] == '0' && digits > 1)) return decode_history_entry_record(text);
    rest.remove_prefix(digits);
    // The mutation id must run to the closing quote and brace at the very end of the text.
    if (!rest.starts_with(k_mutation) || !rest.ends_with(R"("})")) return decode_history_entry_record(text);
    const std::string_view mutation = rest.substr(k_mutation.size(), rest.size() - k_mutation.size() - 2);
    // A quote or backslash means escapes or another field, which only the decoder reads correctly.
    if (mutation.find_first_of("\"\\") != std::string_view::npos) return decode_history_entry_record(text);
    record.mutation_id = std::string(mutation);
    return record;
}

// Takes a history file apart write by write, keeping per video only the values still visible.
class HistoryScan final : public mavo::doc::DocumentScan {
public:
    // Map 0 is the root, and each other map names its parent and key. Only the first match is
    // taken, and a missing parent leaves every map below it unset, so writes to those maps never
    // match.
    mavo::Status header(std::span<const ActorId> actors, std::span<const ScannedMap> maps) override {
        actors_.assign(actors.begin(), actors.end());
        const auto find = [&](std::optional<uint32_t> parent, std::string_view key) -> std::optional<uint32_t> {
            if (!parent) return std::nullopt;
            for (uint32_t i = 1; i < maps.size(); ++i)
                if (maps[i].parent == *parent && maps[i].key == key) return i;
            return std::nullopt;
        };
        owner_history_ = find(0, "owner_history");
        entries_ = find(owner_history_, "entries");
        clears_ = find(owner_history_, "clears");
        return mavo::Ok{};
    }

    mavo::Status write(const ScannedWrite& write) override {
        // Sorts each write by the map it lands in; writes to any other map are ignored.
        if (write.map == 0) {
            if (write.key == "owner_history") owner_history_key_.take(write);
        } else if (write.map == owner_history_) {
            if (auto* held = owner_history_value(write.key)) held->take(write);
        } else if (write.map == entries_) {
            take_entry(write);
        } else if (write.map == clears_) {
            clear_keys_[std::string(write.key)].take(write);
        }
        return mavo::Ok{};
    }

    // Each level counts only when the value that wins its key is a map: a history replaced by a
    // plain value reads as empty.
    HistoryState finish() {
        HistoryState state;
        if (!owner_history_key_.holds_map(*this)) return state;
        if (entries_key_.holds_map(*this)) {
            settle_entries();
            state.records = std::move(records_);
            state.has_entries = true;
        }
        // Every visible clear counts, concurrent ones too, and the latest time wins; values that
        // are not decimal numbers are skipped.
        if (clears_key_.holds_map(*this))
            for (const auto& [key, held] : clear_keys_)
                for (const Value& value : held.values)
                    if (value.number) state.latest_clear = std::max(state.latest_clear, *value.number);
        const Value* legacy = legacy_key_.winner(*this);
        // The flag must be a true boolean in the winning value.
        state.legacy_migrated = legacy && legacy->flag == true;
        // Every visible dropped list is merged, and one that fails to decode is skipped.
        for (const Value& value : dropped_key_.values)
            if (value.bytes) (void)state.dropped.add_encoded(*value.bytes);
        return state;
    }

private:
    // A value of one of the few keys read besides the entries, as much as the reading needs.
    struct Value {
        WriteId id;
        bool map = false;
        std::optional<bool> flag;
        std::optional<uint64_t> number;
        std::optional<std::string> bytes;
    };
    // Holds the values a key still shows. Each write removes those it overwrites and adds its own,
    // so concurrent writes stay side by side.
    struct Held {
        std::vector<Value> values;

        void take(const ScannedWrite& write) {
            std::erase_if(values, [&](const Value& v) { return std::ranges::count(write.overwrites, v.id) > 0; });
            if (write.kind == ScannedWrite::Kind::Delete) return;
            // Records whether the value is a map; a Put also keeps its boolean, its text read as a
            // decimal number, or its bytes.
            Value value{write.id, write.kind == ScannedWrite::Kind::MakeMap, {}, {}, {}};
            if (write.kind == ScannedWrite::Kind::Put) {
                if (const bool* flag = std::get_if<bool>(&write.value)) value.flag = *flag;
                if (const auto* text = std::get_if<mavo::doc::TextView>(&write.value))
                    value.number = parse_decimal_u64(text->text);
                if (const auto* bytes = std::get_if<mavo::doc::BytesView>(&write.value))
                    value.bytes = std::string(bytes->bytes);
            }
            values.push_back(std::move(value));
        }
        // Returns the visible value with the latest write id, or null when none is left.
        const Value* winner(const HistoryScan& scan) const {
            const Value* best = nullptr;
            for (const Value& v : values)
                if (!best || scan.later(best->id, v.id)) best = &v;
            return best;
        }
        bool holds_map(const HistoryScan& scan) const {
            const Value* best = winner(scan);
            return best && best->map;
        }
    };
    // A value of an entry besides the one kept in the records: a concurrent one, or one that
    // is no record (it can still be overwritten).
    struct OtherValue {
        WriteId id;
        std::optional<HistoryEntryRecord> record;
    };

    Held* owner_history_value(std::string_view key) {
        if (key == "entries") return &entries_key_;
        if (key == "clears") return &clears_key_;
        if (key == "legacy_shared_migration_v1") return &legacy_key_;
        if (key == k_dropped_watches_key) return &dropped_key_;
        return nullptr;
    }

    // True when b is later than a: b has the greater counter, or on equal counters the greater
    // actor id.
    bool later(const WriteId& a, const WriteId& b) const {
        if (a.counter != b.counter) return a.counter < b.counter;
        return actors_[a.actor] < actors_[b.actor];
    }

    // The first readable value of a video is kept in the records with its write's id; any other
    // visible value waits beside it until the end.
    void take_entry(const ScannedWrite& write) {
        const std::string_view key = write.key;
        // kept_ids_[row] is the write id of the value kept in that row.
        std::optional<uint32_t> kept = records_.index_of(key);
        auto others = others_.find(key);
        // Each overwritten value leaves: the kept one by erasing its row, which keeps the row's
        // index for a later put of the same key, or a waiting one by removal from others_.
        for (const WriteId& gone : write.overwrites) {
            if (kept && kept_ids_[*kept] == gone) {
                records_.erase(key);
                kept.reset();
            } else if (others != others_.end()) {
                std::erase_if(others->second, [&](const OtherValue& v) { return v.id == gone; });
            }
        }
        if (write.kind == ScannedWrite::Kind::Delete) return;
        std::optional<HistoryEntryRecord> record;
        if (const auto* text = std::get_if<mavo::doc::TextView>(&write.value);
            text && write.kind == ScannedWrite::Kind::Put)
            record = parse_record(text->text);
        // The fast path keeps a record only when nothing else is visible for the video.
        if (record && !kept && (others == others_.end() || others->second.empty())) {
            const uint32_t at = records_.put(key, *record);
            // put answers the row index, which may be a new one past the end of kept_ids_.
            if (kept_ids_.size() <= at) kept_ids_.resize(size_t(at) + 1);
            kept_ids_[at] = write.id;
            return;
        }
        others_[std::string(key)].push_back(OtherValue{write.id, std::move(record)});
    }

    // Where a video has other visible values, the one that wins takes the records' place.
    void settle_entries() {
        // The kept record and every readable waiting one compete: the value that wins_over the
        // current best replaces it, and on a tie the later write does. A video with no readable
        // value is erased.
        for (auto& [key, others] : others_) {
            std::optional<std::pair<WriteId, HistoryEntryRecord>> best;
            if (auto kept = records_.index_of(key)) best.emplace(kept_ids_[*kept], *records_.record(key));
            for (OtherValue& other : others) {
                if (!other.record) continue;
                if (!best || wins_over(*other.record, best->second) ||
                    (!wins_over(best->second, *other.record) && later(best->first, other.id)))
                    best.emplace(other.id, std::move(*other.record));
            }
            if (best)
                records_.put(key, best->second);
            else
                records_.erase(key);
        }
        others_.clear();
        // Swapping with an empty vector releases the capacity as well.
        std::vector<WriteId>().swap(kept_ids_);
    }

    std::vector<ActorId> actors_;
    std::optional<uint32_t> owner_history_;
    std::optional<uint32_t> entries_;
    std::optional<uint32_t> clears_;
    Held owner_history_key_;
    Held entries_key_;
    Held clears_key_;
    Held legacy_key_;
    Held dropped_key_;
    std::map<std::string, Held> clear_keys_;
    HistoryRecords records_;
    std::vector<WriteId> kept_ids_;
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // The transparent hash and equal_to let find() look up a string_view without building a
    // string.
    std::unordered_map<std::string, std::vector<OtherValue>, TextHash, std::equal_to<>> others_;
};

// A record's place in a sort, with the id viewed in the records' text.
struct Ordered {
    uint64_t watched_at_ms = 0;
    std::string_view video_id;
    bool shown = false;
};

}  // namespace

mavo::Result<HistoryState> read_history(std::string_view bytes, const mavo::doc::LoadLimits& limits) {
    HistoryScan scan;
    // Scan errors pass through; otherwise the state is whatever finish() settled.
    if (auto scanned = mavo::doc::Document::scan(bytes, limits, scan); !scanned) return mavo::err(scanned.error());
    return scan.finish();
}

mavo::Result<std::string> write_history(const HistoryState& state) {
    // Newest first, as the page lists them.
    std::vector<Ordered> order;
    // The views stay valid because nothing changes the records while writing.
    order.reserve(state.records.size());
    state.records.for_each([&](std::string_view id, const HistoryRecords::Entry& entry) {
        order.push_back(Ordered{entry.watched_at_ms, id, false});
    });
    // Newest first, and equal times by id ascending, the same order as newest_ids.
    std::sort(order.begin(), order.end(), [](const Ordered& a, const Ordered& b) {
        return a.watched_at_ms != b.watched_at_ms ? a.watched_at_ms > b.watched_at_ms : a.video_id < b.video_id;
    });

    // An entries map is written when the state had one, even an empty one, or when it has records.
    const bool entries = state.has_entries || !state.records.empty();
    const bool cleared = state.latest_clear != 0;
    const std::string dropped = state.dropped.encode();
    mavo::doc::SnapshotWriter out;
    const mavo::doc::ObjId owner_history = out.declare_map(mavo::doc::ROOT, "owner_history");
    const mavo::doc::ObjId entries_map = entries ? out.declare_map(owner_history, "entries") : mavo::doc::ROOT;
    const mavo::doc::ObjId clears_map = cleared ? out.declare_map(owner_history, "clears") : mavo::doc::ROOT;
    // Counts every put below: one for owner_history, one for the entries map plus one per record,
    // two for the clears map and its key, and one each for the flag and the dropped list.
    const size_t writes = 1 + (entries ? 1 + order.size() : 0) + (cleared ? 2 : 0) + (state.legacy_migrated ? 1 : 0) +
                          (dropped.empty() ? 0 : 1);
    out.begin_writes(writes);
    out.put_map(owner_history);
    if (entries) {
        out.put_map(entries_map);
        std::string record;
        for (const Ordered& entry : order) {
            record.clear();
            state.records.append_record_json(entry.video_id, record);
            out.put(entries_map, entry.video_id, mavo::doc::TextView{record});
        }
    }
    if (cleared) {
        out.put_map(clears_map);
        // All clears collapse into one key whose text is the latest time, which read_history
        // parses back to the same latest_clear.
        out.put(clears_map, fmt::format("compacted-clear:{}", state.latest_clear),
                mavo::doc::TextView{std::to_string(state.latest_clear)});
    }
    if (state.legacy_migrated) out.put(owner_history, "legacy_shared_migration_v1", true);
    if (!dropped.empty()) out.put(owner_history, k_dropped_watches_key, mavo::doc::BytesView{dropped});
    return out.finish();
}

mavo::Result<std::string> write_history_within(HistoryState& state, size_t limit, std::vector<std::string>& let_go) {
    auto bytes = write_history(state);
    // A failed write, or one within the limit, is returned as it is.
    if (!bytes || bytes->size() <= limit) return bytes;

    // The oldest first, and what nothing shows before what the page shows.
    std::vector<Ordered> order;
    order.reserve(state.records.size());
    state.records.for_each([&](std::string_view id, const HistoryRecords::Entry& entry) {
        order.push_back(Ordered{entry.watched_at_ms, id, state.shown(entry)});
    });
    std::sort(order.begin(), order.end(), [](const Ordered& a, const Ordered& b) {
        // Records nothing shows come first, then older before newer. Equal times put the greater
        // id first, the reverse of the page's order, so the page loses its last lines first.
        return std::tie(a.shown, a.watched_at_ms, b.video_id) < std::tie(b.shown, b.watched_at_ms, a.video_id);
    });
    // Aims an eighth below the limit, so the next writes fit without trimming again: a limit of
    // 8,000,000 gives a target of 7,000,000.
    const size_t target = limit - limit / 8;
    size_t next = 0;
    while (bytes->size() > target && next < order.size()) {
        // What one record costs in the file, less the fingerprint it leaves behind.
        const size_t per_record = bytes->size() / state.records.size();
        const size_t saved = per_record > 4 ? per_record - 4 : 1;
        // Takes enough records to cover the excess at that cost, plus 16. With 7,300,000 bytes, a
        // target of 7,000,000 and 10,000 records, per_record is 730, saved is 726, and count is
        // 300,000 / 726 + 16 = 429.
        const size_t count = std::min(order.size() - next, (bytes->size() - target) / saved + 16);
        std::vector<uint64_t> fingerprints;
        fingerprints.reserve(count);
        for (const size_t end = next + count; next < end; ++next) {
            const std::string_view id = order[next].video_id;
            fingerprints.push_back(DroppedWatches::fingerprint(id));
            let_go.emplace_back(id);
            // Erasing only marks the row dead, so the ids viewed in order stay valid until
            // shrink().
            state.records.erase(id);
        }
        state.dropped.add(fingerprints);
        bytes = write_history(state);
        if (!bytes) return bytes;
    }
    // With no view into the records left, the dead rows can be dropped.
    state.records.shrink();
    // Reached only when every record was let go and the rest still exceeds the limit.
    if (bytes->size() > limit) return mavo::err("history store exceeds its size limit");
    return bytes;
}

}  // namespace reko
