/*
 * Keeps a history's records compactly, along with the fingerprints of the videos it let go.
 * HistoryRecords stores every id and every whole mutation id in one length-prefixed text block,
 * finds rows through an open-addressing table of row numbers, and reduces mutation ids of the
 * usual shape to a kind and an owner index. Erasing only marks a row dead until shrink() rebuilds
 * everything. DroppedWatches keeps a sorted, deduplicated list of 36-bit fingerprints with a delta
 * encoding for the file. HistoryState joins both with the latest clear and two flags, and applies
 * owner actions to them.
 */
#include "history_store/history_records.h"

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>

#include <fmt/format.h>

#include "platform/base/blake3.h"
#include "platform/doc/codec.h"

namespace reko {

namespace {

// The slot table starts at this size and grow_slots doubles it, so its size stays a power of two
// and slot_of can mask the hash instead of taking a remainder.
constexpr size_t k_first_slots = 16;
// Beyond this many owners a mutation id is kept whole: a file could name any number of them.
constexpr size_t k_owners_kept = 256;

// Pairs a kind's spelling in mutation ids with its MutationKind value.
struct KindName {
    std::string_view name;
    uint8_t kind;
};

// JSON text that would need escaping.
bool plain(std::string_view text) {
    // Bytes below 0x20 are control characters, which a JSON string cannot hold unescaped.
    return std::ranges::none_of(text, [](char c) { return c == '"' || c == '\\' || uint8_t(c) < 0x20; });
}

// Collects the decimal digits least significant first and copies them out in reverse, so 305 is
// gathered as 5, 0, 3 and written as "305". Twenty digits hold the largest uint64_t, and the do
// loop writes "0" for zero.
void append_u64(std::string& out, uint64_t value) {
    std::array<char, 20> digits;
    size_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

// ---- HistoryRecords ----------------------------------------------------------------------------

std::string_view HistoryRecords::text_at(uint32_t at) const {
    // Reads the length prefix that add_text wrote at this offset. The view returned points into
    // text_ and lasts only until text_ next grows or is replaced.
    mavo::doc::codec::Reader reader(std::string_view(text_).substr(at));
    // Written by add_text: always whole.
    const auto length = reader.uvar();
    // The prefix's byte count: what lay after at, less what the reader has left.
    const size_t head = text_.size() - at - reader.remaining();
    // An unreadable length gives an empty view.
    return std::string_view(text_).substr(at + head, size_t(length.value_or(0)));
}

// Appends the length encoded by the codec's uvar, then the bytes, and answers the offset of the
// prefix, kept as uint32_t.
uint32_t HistoryRecords::add_text(std::string_view text) {
    const auto at = uint32_t(text_.size());
    mavo::doc::codec::Writer length;
    length.uvar(text.size());
    text_ += length.out();
    text_ += text;
    return at;
}

// Probes linearly from the id's hash. Dead rows keep their slots and still match, so a video put
// again after erase() gets its old row back, and probe chains through erased rows stay unbroken.
// The loop ends because put() keeps at least half the slots empty.
size_t HistoryRecords::slot_of(std::string_view video_id) const {
    const size_t mask = slots_.size() - 1;
    size_t i = std::hash<std::string_view>{}(video_id)&mask;
    while (slots_[i] != 0 && text_at(rows_[slots_[i] - 1].id_at) != video_id) i = (i + 1) & mask;
    return i;
}

std::optional<uint32_t> HistoryRecords::index_of(std::string_view video_id) const {
    // With no table yet, slot_of would mask with a size of zero.
    if (slots_.empty()) return std::nullopt;
    const uint32_t slot = slots_[slot_of(video_id)];
    // An erased row still sits in its slot but counts as absent.
    if (slot == 0 || rows_[slot - 1].kind == MutationKind::Dead) return std::nullopt;
    return slot - 1;
}

std::optional<HistoryRecords::Entry> HistoryRecords::find(std::string_view video_id) const {
    const auto index = index_of(video_id);
    if (!index) return std::nullopt;
    const Row& row = rows_[*index];
    return Entry{row.watched_at_ms, row.present};
}

std::optional<HistoryEntryRecord> HistoryRecords::record(std::string_view video_id) const {
    const auto index = index_of(video_id);
    if (!index) return std::nullopt;
    const Row& row = rows_[*index];
    return HistoryEntryRecord{row.present, row.watched_at_ms, mutation_id(row)};
}

// Rehashes every occupied slot, dead rows included, into a table twice the size (at least 16
// slots). Rows and texts stay where they are.
void HistoryRecords::grow_slots() {
    std::vector<uint32_t> old =
        std::exchange(slots_, std::vector<uint32_t>(std::max(k_first_slots, slots_.size() * 2)));
    for (uint32_t slot : old)
        if (slot != 0) slots_[slot_of(text_at(rows_[slot - 1].id_at))] = slot;
}

uint32_t HistoryRecords::put(std::string_view video_id, const HistoryEntryRecord& record) {
    // Grows whenever one more row would make the table more than half full: at 16 slots and 8
    // rows, 16 < 18, so the table becomes 32.
    if (slots_.size() < 2 * (rows_.size() + 1)) grow_slots();
    const size_t slot = slot_of(video_id);
    if (slots_[slot] == 0) {
        // A new row starts Dead so that the check below counts it once in live_; set_mutation then
        // gives it a live kind.
        rows_.push_back(Row{0, add_text(video_id), 0, MutationKind::Dead, false});
        slots_[slot] = uint32_t(rows_.size());
    }
    Row& row = rows_[slots_[slot] - 1];
    if (row.kind == MutationKind::Dead) ++live_;
    row.watched_at_ms = record.watched_at_ms;
    row.present = record.present;
    set_mutation(row, video_id, record);
    return slots_[slot] - 1;
}

void HistoryRecords::erase(std::string_view video_id) {
    const auto index = index_of(video_id);
    if (!index) return;
    // Only the kind changes. The row, its slot and its texts stay until shrink(), so views of its
    // id taken earlier remain valid, and a later put of the same id reuses the row.
    rows_[*index].kind = MutationKind::Dead;
    --live_;
}

namespace {

// The order matches MutationKind: each value is the enum's, and the lookups below take a kind's
// name at index value − 1.
constexpr std::array<KindName, 3> k_kinds = {{{"watch", 1}, {"device-sync", 2}, {"remove", 3}}};

}  // namespace

// "{owner}:{kind}:{video}:{time}" keeps only the owner, by its index, and the kind.
void HistoryRecords::set_mutation(Row& row, std::string_view video_id, const HistoryEntryRecord& record) {
    const std::string_view mutation = record.mutation_id;
    const std::string tail = fmt::format(":{}:{}", video_id, record.watched_at_ms);
    // Uses the compact form only when the id ends with this video and time, so that mutation_id
    // can rebuild it exactly. For video abc at 1700, "phone:watch:abc:1700" leaves head
    // "phone:watch", kind Watch and owner "phone".
    if (mutation.ends_with(tail)) {
        const std::string_view head = mutation.substr(0, mutation.size() - tail.size());
        for (const KindName& kind : k_kinds) {
            // The kind must follow a colon. An empty owner passes, as in ":remove".
            if (head.size() <= kind.name.size() || !head.ends_with(kind.name) ||
                head[head.size() - kind.name.size() - 1] != ':')
                continue;
            const std::string_view owner = head.substr(0, head.size() - kind.name.size() - 1);
            auto known = std::ranges::find(owners_, owner);
            // Registers an unseen owner while fewer than k_owners_kept are known; past that, the
            // break falls through to the Raw form below.
            if (known == owners_.end() && owners_.size() < k_owners_kept) known = owners_.emplace(owners_.end(), owner);
            if (known == owners_.end()) break;
            row.kind = MutationKind(kind.kind);
            row.mutation = uint32_t(known - owners_.begin());
            return;
        }
    }
    // Any other mutation id is kept whole in the text block.
    row.kind = MutationKind::Raw;
    row.mutation = add_text(mutation);
}

// Rebuilds the compact form with the same pattern set_mutation matched, so the result equals the
// string that was put.
std::string HistoryRecords::mutation_id(const Row& row) const {
    if (row.kind == MutationKind::Raw) return std::string(text_at(row.mutation));
    const std::string_view kind = k_kinds[size_t(row.kind) - 1].name;
    return fmt::format("{}:{}:{}:{}", owners_[row.mutation], kind, text_at(row.id_at), row.watched_at_ms);
}

void HistoryRecords::append_record_json(std::string_view video_id, std::string& out) const {
    const auto index = index_of(video_id);
    if (!index) return;
    const Row& row = rows_[*index];
    const size_t start = out.size();
    // This prefix is the one parse_record in the snapshot reader recognises without a JSON parser.
    out += row.present ? R"({"present":true,"watched_at_ms":)" : R"({"present":false,"watched_at_ms":)";
    append_u64(out, row.watched_at_ms);
    out += R"(,"mutation_id":")";
    // Only the mutation part can need escaping; the rest is fixed text and digits.
    const size_t mutation_at = out.size();
    if (row.kind == MutationKind::Raw) {
        out += text_at(row.mutation);
    } else {
        out += owners_[row.mutation];
        out += ':';
        out += k_kinds[size_t(row.kind) - 1].name;
        out += ':';
        // The caller's id equals the row's, since index_of matched it.
        out += video_id;
        out += ':';
        append_u64(out, row.watched_at_ms);
    }
    // When the mutation text would need escaping, the output is rewound and the whole record goes
    // through the general encoder instead.
    if (!plain(std::string_view(out).substr(mutation_at))) {
        out.resize(start);
        out += encode_history_entry_record(HistoryEntryRecord{row.present, row.watched_at_ms, mutation_id(row)});
        return;
    }
    out += R"("})";
}

void HistoryRecords::shrink() {
    // Copies the live rows, in their order, into a fresh instance with its own text block, so row
    // indices from put() and index_of change here. Owners are copied whole because compact rows
    // refer to them by index.
    HistoryRecords kept;
    kept.owners_ = owners_;
    for (const Row& row : rows_) {
        if (row.kind == MutationKind::Dead) continue;
        const std::string_view id = text_at(row.id_at);
        if (kept.slots_.size() < 2 * (kept.rows_.size() + 1)) kept.grow_slots();
        const size_t slot = kept.slot_of(id);
        Row copy = row;
        copy.id_at = kept.add_text(id);
        if (row.kind == MutationKind::Raw) copy.mutation = kept.add_text(text_at(row.mutation));
        kept.rows_.push_back(copy);
        kept.slots_[slot] = uint32_t(kept.rows_.size());
        ++kept.live_;
    }
    kept.text_.shrink_to_fit();
    kept.rows_.shrink_to_fit();
    *this = std::move(kept);
}

// ---- DroppedWatches ----------------------------------------------------------------------------

uint64_t DroppedWatches::fingerprint(std::string_view video_id) {
    // Reads the first eight digest bytes little-endian and keeps the top 36 bits of that value, so
    // every fingerprint is below 2^36, the bound add_encoded checks.
    const auto digest = mavo::blake3::hash(video_id);
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value |= uint64_t(digest[i]) << (8 * i);
    return value >> 28;
}

bool DroppedWatches::contains(std::string_view video_id) const {
    // The binary search relies on the list staying sorted, which add keeps.
    return !fingerprints_.empty() && std::ranges::binary_search(fingerprints_, fingerprint(video_id));
}

void DroppedWatches::add(std::span<const uint64_t> fingerprints) {
    if (fingerprints.empty()) return;
    const size_t before = fingerprints_.size();
    fingerprints_.insert(fingerprints_.end(), fingerprints.begin(), fingerprints.end());
    // Only the new part needs sorting; the old part is already sorted, so a merge joins the two.
    std::sort(fingerprints_.begin() + std::ptrdiff_t(before), fingerprints_.end());
    std::inplace_merge(fingerprints_.begin(), fingerprints_.begin() + std::ptrdiff_t(before), fingerprints_.end());
    // Drops duplicates, and beyond k_kept cuts the largest fingerprints.
    fingerprints_.erase(std::unique(fingerprints_.begin(), fingerprints_.end()), fingerprints_.end());
    if (fingerprints_.size() > k_kept) fingerprints_.resize(k_kept);
}

std::string DroppedWatches::encode() const {
    mavo::doc::codec::Writer out;
    uint64_t last = 0;
    for (uint64_t fingerprint : fingerprints_) {
        // The first delta is the value itself and later ones are gaps, so 5 and 9 encode as 5 then
        // 4.
        out.uvar(fingerprint - last);
        last = fingerprint;
    }
    return std::move(out.out());
}

bool DroppedWatches::add_encoded(std::string_view bytes) {
    std::vector<uint64_t> read;
    // Each uvar takes at least one byte, so the byte count bounds how many values can be read.
    read.reserve(std::min(bytes.size(), k_kept));
    mavo::doc::codec::Reader in(bytes);
    uint64_t last = 0;
    while (!in.at_end()) {
        const auto delta = in.uvar();
        // Rejects an unreadable number, a zero gap after the first value (a repeat), and any total
        // that would reach 2^36; comparing the gap with 2^36 − last keeps the sum from
        // overflowing. On rejection nothing is added, and empty bytes add nothing but still
        // succeed.
        if (!delta || (!read.empty() && *delta == 0) || *delta >= (uint64_t(1) << 36) - last) return false;
        last += *delta;
        read.push_back(last);
    }
    add(read);
    return true;
}

// ---- HistoryState ------------------------------------------------------------------------------

void HistoryState::apply(const OwnerHistoryAction& action) {
    // Clears only move latest_clear forward, so their order does not matter. Any action other than
    // setting an entry or a clear only sets the legacy migration marker.
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, OwnerHistoryAction::SetEntry>) {
                records.put(m.video_id, HistoryEntryRecord{m.present, m.watched_at_ms, m.mutation_id});
                has_entries = true;
            } else if constexpr (std::is_same_v<M, OwnerHistoryAction::Clear>) {
                latest_clear = std::max(latest_clear, m.cleared_at_ms);
            } else {
                legacy_migrated = true;
            }
        },
        action.member);
}

std::optional<uint64_t> HistoryState::shown_at(std::string_view video_id) const {
    const auto entry = records.find(video_id);
    if (!entry || !shown(*entry)) return std::nullopt;
    return entry->watched_at_ms;
}

std::vector<std::string> HistoryState::newest_ids() const {
    std::vector<std::pair<uint64_t, std::string_view>> shown_entries;
    // The views point into the records' text, which stays unchanged while this runs.
    records.for_each([&](std::string_view id, const HistoryRecords::Entry& entry) {
        if (shown(entry)) shown_entries.emplace_back(entry.watched_at_ms, id);
    });
    std::sort(shown_entries.begin(), shown_entries.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // For 6,400 shown entries, the reserve below comes to 6,400 + 100 + 16 = 6,516.
    std::vector<std::string> out;
    // Room for a reader's own entries and the next watches, so that taking them moves nothing.
    out.reserve(shown_entries.size() + shown_entries.size() / 64 + 16);
    for (const auto& [at, id] : shown_entries) out.emplace_back(id);
    return out;
}

bool wins_over(const HistoryEntryRecord& a, const HistoryEntryRecord& b) {
    // Compares the time first, then the mutation ids' bytes. Two equal records give false in
    // either order.
    return std::tie(a.watched_at_ms, a.mutation_id) > std::tie(b.watched_at_ms, b.mutation_id);
}

}  // namespace reko
