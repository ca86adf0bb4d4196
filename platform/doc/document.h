#pragma once
// A replicated document of nested maps.
//
// Every write is an operation named by a Lamport id (counter, actor). A key holds a multi-value
// register: the values that no later write has overwritten. Two replicas that wrote the same key
// without seeing each other both keep their value after a merge; readers see the one with the
// greatest id as the winner. Writes are grouped into changes by commit(); a change is named by
// its actor and that actor's sequence number, and the heads are the changes nothing else builds
// on yet.
//
// A map's identity is its path of keys from the root, so two replicas that each create a map at
// the same key end up writing into one map: a merge keeps the keys of both.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/result.h"
#include "platform/doc/value.h"

namespace mavo::doc {

using ActorId = std::array<uint8_t, 16>;

struct ChangeId {
    ActorId actor{};
    uint64_t seq = 0;
    auto operator<=>(const ChangeId&) const = default;
};

struct LoadLimits {
    // Bytes of the saved form.
    size_t max_bytes = 64u << 20;
    // Bytes after decompression, as a multiple of max_bytes.
    size_t max_expansion = 16;
};

// ---- a saved document read write by write ----

// A write of a scanned document: its Lamport counter and its writer's index among the actors the
// header lists. Writes order by counter, then by their actors' bytes.
struct WriteId {
    uint64_t counter = 0;
    uint32_t actor = 0;
    bool operator==(const WriteId&) const = default;
};

struct TextView {
    std::string_view text;
};
struct BytesView {
    std::string_view bytes;
};
using ScalarView = std::variant<Null, bool, int64_t, uint64_t, double, TextView, BytesView>;

// A map of a scanned document: its index is its place in the header's list, where ROOT is 0.
struct ScannedMap {
    uint32_t parent = 0;
    std::string_view key;
};

// One write as Document::scan hands it over; the views last for the call only.
struct ScannedWrite {
    enum class Kind : uint8_t { Put, MakeMap, Delete };
    uint32_t map = 0;
    std::string_view key;
    WriteId id;
    Kind kind = Kind::Put;
    // A put's value.
    ScalarView value;
    // The values of the key this write overwrites (or deletes).
    std::span<const WriteId> overwrites;
};

// Takes a saved document apart as Document::scan reads it.
class DocumentScan {
public:
    virtual ~DocumentScan() = default;
    // The document's actors and maps, before any write.
    virtual Status header(std::span<const ActorId> actors, std::span<const ScannedMap> maps) = 0;
    virtual Status write(const ScannedWrite& write) = 0;
};

class Document {
public:
    // An empty document with a new random actor.
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    // Refuses input over the limits, of another format, truncated or inconsistent. The loaded
    // document writes as a new random actor.
    static Result<Document> load(std::string_view bytes, const LoadLimits& limits = {});

    // Reads saved bytes as load does, handing each write to `visitor` in the order a load applies
    // them, without building the document: for a reader that keeps only what it needs of a large
    // one. The visitor tells which values are still visible from the writes that overwrite them.
    // The first error (the bytes' or the visitor's) ends the scan.
    static Status scan(std::string_view bytes, const LoadLimits& limits, DocumentScan& visitor);

    // Commits pending writes, then encodes every change.
    std::string save();

    // The winner among the values of `key`, or nothing when the key holds none.
    Result<std::optional<Value>> get(ObjId obj, std::string_view key) const;
    // Every concurrent value of `key`, ordered by write id; the winner is listed last.
    Result<std::vector<Value>> get_all(ObjId obj, std::string_view key) const;
    // The keys of a map that hold a value, in byte order.
    Result<std::vector<std::string>> keys(ObjId obj) const;

    // Overwrites every value of `key` this replica currently sees.
    Status put(ObjId obj, std::string_view key, const Scalar& value);
    // Puts an empty map at `key` and returns it.
    Result<ObjId> put_map(ObjId obj, std::string_view key);

    // Seals the pending writes into one change; no-op without pending writes.
    void commit();
    // Undoes the pending writes.
    void rollback();
    size_t pending_ops() const;

    // Commits the pending writes of both documents, then adds the other's changes that this one
    // lacks. On an error this document is left as it was before the call.
    Status merge(Document& other);

    std::vector<ChangeId> heads() const;
    ActorId actor_id() const;

    // Changes are counted in the order this replica learned them; a count taken now marks where
    // the changes learned later begin.
    size_t change_count() const;
    // A document of only the changes from `first` on, for merging into a replica that already
    // holds every change before them: the cost follows the changes, not the document. It can
    // be merged, never read.
    Document changes_since(size_t first) const;
    // The map and key of every write of the changes from `first` on (a key may repeat).
    std::vector<std::pair<ObjId, std::string>> keys_written_since(size_t first) const;
    // The map and key of every pending write, not yet committed (a key may repeat).
    std::vector<std::pair<ObjId, std::string>> keys_pending() const;

private:
    struct State;
    explicit Document(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace mavo::doc
