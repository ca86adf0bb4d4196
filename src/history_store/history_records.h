#pragma once
// The history as plain values: every video it has a record of with the record that won, the latest
// clear, the videos it let go, and the migration marker. Both the window and the history's writer
// hold one; a long history costs some tens of bytes a video here, where a document of it holds
// hundreds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history_store/owner_history_action.h"

namespace reko {

// Every video with a record, each kept once in one block of text. A mutation id of the form the
// application writes ("{owner}:{kind}:{video}:{time}") is kept as its kind and owner alone.
class HistoryRecords {
public:
    struct Entry {
        uint64_t watched_at_ms = 0;
        bool present = false;
    };

    size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    std::optional<Entry> find(std::string_view video_id) const;
    // The whole record, mutation id and all.
    std::optional<HistoryEntryRecord> record(std::string_view video_id) const;
    // In place of the record the video had, if any. Answers where the record sits among every
    // record put since the last shrink(), which stays its place until then.
    uint32_t put(std::string_view video_id, const HistoryEntryRecord& record);
    std::optional<uint32_t> index_of(std::string_view video_id) const;
    void erase(std::string_view video_id);

    // Calls f(video id, entry) for every record, in no particular order.
    template <class F>
    void for_each(F&& f) const {
        for (const Row& row : rows_)
            if (row.kind != MutationKind::Dead) f(text_at(row.id_at), Entry{row.watched_at_ms, row.present});
    }
    // Appends the record as the history file holds it: compact JSON.
    void append_record_json(std::string_view video_id, std::string& out) const;
    // Drops the room that erased records took.
    void shrink();

private:
    enum class MutationKind : uint8_t { Raw, Watch, DeviceSync, Remove, Dead };
    struct Row {
        uint64_t watched_at_ms = 0;
        // Where the id's text starts (its length first), and the mutation id's: the owner's
        // index, or where its whole text starts when it is Raw.
        uint32_t id_at = 0;
        uint32_t mutation = 0;
        MutationKind kind = MutationKind::Raw;
        bool present = false;
    };

    std::string_view text_at(uint32_t at) const;
    uint32_t add_text(std::string_view text);
    // Where the id's slot is, or the empty slot it would take.
    size_t slot_of(std::string_view video_id) const;
    void set_mutation(Row& row, std::string_view video_id, const HistoryEntryRecord& record);
    std::string mutation_id(const Row& row) const;
    void grow_slots();

    std::string text_;
    std::vector<Row> rows_;
    // Open addressing: row index + 1, 0 for an empty slot; never more than half full.
    std::vector<uint32_t> slots_;
    std::vector<std::string> owners_;
    size_t live_ = 0;
};

// The videos the history let go to keep its file within the size limit, remembered by a short
// fingerprint of their id: a device that syncs one of them again does not bring it back as a new
// watch. Fingerprints are the first 36 bits of the id's BLAKE3 digest; two ids share one about
// once in 69 billion.
class DroppedWatches {
public:
    // Beyond this many, the ones with the greatest fingerprints are forgotten, so that the
    // fingerprints never take more than about 800 KB of the file.
    static constexpr size_t k_kept = 262'144;

    static uint64_t fingerprint(std::string_view video_id);

    bool contains(std::string_view video_id) const;
    size_t size() const { return fingerprints_.size(); }
    bool empty() const { return fingerprints_.empty(); }
    const std::vector<uint64_t>& fingerprints() const { return fingerprints_; }
    void add(std::span<const uint64_t> fingerprints);

    // The sorted fingerprints as the differences between neighbours, in LEB128.
    std::string encode() const;
    // Adds the fingerprints of an encoded list; false when the bytes are not one.
    bool add_encoded(std::string_view bytes);

private:
    std::vector<uint64_t> fingerprints_;  // sorted, unique
};

struct HistoryState {
    HistoryRecords records;
    DroppedWatches dropped;
    uint64_t latest_clear = 0;
    // The history has an entries map (an empty one too): until then the window keeps its own list.
    bool has_entries = false;
    bool legacy_migrated = false;

    // What the action writes into a history document, as a reader of it then sees it.
    void apply(const OwnerHistoryAction& action);
    // Shown on the History page: present, and watched after the latest clear.
    bool shown(const HistoryRecords::Entry& entry) const { return entry.present && entry.watched_at_ms > latest_clear; }
    std::optional<uint64_t> shown_at(std::string_view video_id) const;
    // Recorded in any way, shown or not, or let go.
    bool knows(std::string_view video_id) const { return records.find(video_id) || dropped.contains(video_id); }
    // The shown ids, newest first, equal times by id.
    std::vector<std::string> newest_ids() const;
};

// Which of two records of one video wins where two replicas wrote it without seeing each other: the
// later watch, then the greater mutation id (bytes).
bool wins_over(const HistoryEntryRecord& a, const HistoryEntryRecord& b);

}  // namespace reko
