/*
 * Reads the owner-local history back out of a document, looking at every concurrent value of a
 * key, not just the document's chosen one. Numbers and records are parsed value by value and
 * reduced to a maximum. visible_history combines them to list present entries watched after the
 * latest clear.
 */
#include "history_store/readers.h"

#include <algorithm>

namespace reko {

using mavo::doc::Document;
using mavo::doc::ObjId;

std::optional<bool> bool_value(const mavo::doc::Value& value) { return mavo::doc::as_bool(value); }

std::optional<uint64_t> parse_decimal_u64(std::string_view text) {
    // Only a single leading "+" is dropped. A lone "+" then leaves empty text and is rejected,
    // like "" and any minus sign or space.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = uint64_t(c - '0');
        // This checks before multiplying. For example, "18446744073709551615" parses, while
        // "18446744073709551616" fails at its last digit.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

namespace {

// Calls `visit` with each concurrent value of `key` that is text, in the document's order.
template <class Visit>
void for_each_text(const Document& doc, ObjId map, std::string_view key, Visit visit) {
    auto values = doc.get_all(map, key);
    // A failed lookup counts as no values, and values that are not text are skipped.
    if (!values) return;
    for (const auto& v : *values) {
        if (const std::string* text = mavo::doc::as_text(v)) visit(*text);
    }
}

}  // namespace

std::optional<uint64_t> max_decimal_value(const Document& doc, ObjId map, std::string_view key) {
    std::optional<uint64_t> best;
    for_each_text(doc, map, key, [&](const std::string& text) {
        // Texts that do not parse are ignored. Values "7", "x" and "12" give 12; only
        // all-unparseable values give nothing.
        if (auto n = parse_decimal_u64(text); n && (!best || *n > *best)) best = n;
    });
    return best;
}

std::optional<HistoryEntryRecord> history_entry_reader(const Document& doc, ObjId entries, std::string_view key) {
    std::optional<HistoryEntryRecord> winner;
    for_each_text(doc, entries, key, [&](const std::string& text) {
        auto record = decode_history_entry_record(text);
        // Values come in the document's order, so ">=" lets the later of two equals win.
        if (record && (!winner || std::tie(record->watched_at_ms, record->mutation_id) >=
                                      std::tie(winner->watched_at_ms, winner->mutation_id))) {
            winner = std::move(record);
        }
    });
    return winner;
}

uint64_t latest_clear(const Document& doc, std::optional<ObjId> clears) {
    if (!clears) return 0;
    auto keys = doc.keys(*clears);
    if (!keys) return 0;
    uint64_t latest = 0;
    // A clear id with no numeric value counts as 0, so it never changes the maximum.
    for (const auto& key : *keys) latest = std::max(latest, max_decimal_value(doc, *clears, key).value_or(0));
    return latest;
}

bool legacy_migration_marked(const Document& doc) {
    auto owner_history = child_map(doc, mavo::doc::ROOT, "owner_history");
    if (!owner_history) return false;
    auto marker = doc.get(*owner_history, "legacy_shared_migration_v1");
    // Only a boolean true counts; the text "true" or the number 1 does not.
    return marker && marker->has_value() && bool_value(**marker) == true;
}

bool history_records(const Document& doc, std::string_view video_id) {
    auto owner_history = child_map(doc, mavo::doc::ROOT, "owner_history");
    if (!owner_history) return false;
    auto entries = child_map(doc, *owner_history, "entries");
    if (!entries) return false;
    auto value = doc.get(*entries, video_id);
    // Any value under the key counts, even one that would not decode as a record.
    return value && value->has_value();
}

std::optional<std::vector<VisibleEntry>> visible_history(const Document& doc) {
    auto owner_history = child_map(doc, mavo::doc::ROOT, "owner_history");
    if (!owner_history) return std::nullopt;
    auto entries = child_map(doc, *owner_history, "entries");
    if (!entries) return std::nullopt;
    const uint64_t cleared = latest_clear(doc, child_map(doc, *owner_history, "clears"));
    std::vector<VisibleEntry> out;
    auto keys = doc.keys(*entries);
    if (!keys) return out;
    for (auto& key : *keys) {
        auto record = history_entry_reader(doc, *entries, key);
        // Entries with no decodable value, removals and entries at or before the clear are all
        // skipped. With a clear at 1000, a present entry watched at 1000 is hidden and one at 1001
        // is shown.
        if (!record || !record->present || record->watched_at_ms <= cleared) continue;
        out.push_back(VisibleEntry{std::move(key), record->watched_at_ms, std::move(record->mutation_id)});
    }
    return out;
}

}  // namespace reko
