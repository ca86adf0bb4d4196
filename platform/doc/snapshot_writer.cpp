/*
 * Encodes a document of one change write by write. Maps are declared first and listed by
 * begin_writes, then each put or put_map appends one write to body_. flush hands body_ to sealed_
 * whenever it reaches k_part_bytes, so it holds about one part plus one write. A misused call does
 * not stop the rest: fail records the error and finish returns it instead of bytes.
 */
#include "platform/doc/snapshot_writer.h"

#include <fmt/format.h>

#include "platform/doc/saved_form.h"

namespace mavo::doc {

namespace {

using namespace saved_form;

// Encoded writes are handed to the compressor in parts of about this size.
constexpr size_t k_part_bytes = 64u << 10;

}  // namespace

SnapshotWriter::SnapshotWriter() = default;
SnapshotWriter::~SnapshotWriter() = default;

// Ids count from 1 in declaration order, and ROOT is 0. The parent must be ROOT or a map already
// declared, e.g. the first map may only sit in ROOT.
ObjId SnapshotWriter::declare_map(ObjId parent, std::string_view key) {
    if (writing_) fail("a map declared after the writes began");
    if (parent.index > maps_.size()) fail("a map inside an undeclared map");
    if (!valid_text(key)) fail("key is not valid UTF-8");
    maps_.push_back(Map{parent.index, std::string(key)});
    return ObjId{uint32_t(maps_.size())};
}

void SnapshotWriter::begin_writes(size_t writes) {
    if (writing_) return fail("the writes began twice");
    writing_ = true;
    announced_ = writes;
    // The header lists one actor: a count of 1, then this new random actor's bytes. The change
    // below names it as index 0.
    const ActorId actor = random_actor();
    body_.uvar(1);
    body_.bytes(std::string_view(reinterpret_cast<const char*>(actor.data()), actor.size()));
    body_.uvar(maps_.size());
    for (const Map& map : maps_) {
        body_.uvar(map.parent);
        body_.str(map.key);
    }
    // A document without writes holds no change: a change is never empty.
    if (writes == 0) {
        body_.uvar(0);
        return;
    }
    body_.uvar(1);
    body_.uvar(0);  // the actor
    body_.uvar(1);  // its first change
    body_.uvar(1);  // its first write
    body_.uvar(0);  // depending on nothing
    body_.uvar(writes);
}

// Shared by put and put_map. A failed check is only recorded, so the write is still counted and
// encoded. Index 0 here is ROOT.
void SnapshotWriter::write_put_head(ObjId map, std::string_view key) {
    if (!writing_) fail("a write before the writes began");
    if (map.index > maps_.size()) fail("a write to an undeclared map");
    if (!valid_text(key)) fail("key is not valid UTF-8");
    ++written_;
    body_.uvar(map.index);
    body_.str(key);
}

void SnapshotWriter::put_map(ObjId map) {
    // A map's write goes into its parent at its declared key. For example, a map declared as
    // (ROOT, "a") is written as a TAG_MAP put at ROOT's "a".
    if (map.index == 0 || map.index > maps_.size()) return fail("a map that was not declared");
    const Map& declared = maps_[map.index - 1];
    write_put_head(ObjId{declared.parent}, declared.key);
    body_.u8(TAG_MAP);
    body_.uvar(0);
    flush(false);
}

void SnapshotWriter::put(ObjId map, std::string_view key, const ScalarView& value) {
    write_put_head(map, key);
    encode_value(value);
    body_.uvar(0);
    flush(false);
}

void SnapshotWriter::encode_value(const ScalarView& value) {
    if (const auto* text = std::get_if<TextView>(&value); text && !valid_text(text->text))
        fail("text is not valid UTF-8");
    encode_scalar(body_, value);
}

// Only the first error is kept, and later calls go on encoding.
void SnapshotWriter::fail(std::string error) {
    if (!error_) error_ = std::move(error);
}

void SnapshotWriter::flush(bool always) {
    std::string& pending = body_.out();
    // A body below k_part_bytes waits for more writes. For example, 10 KiB stays after a put and
    // is handed over by finish's flush(true). An empty body is never handed over.
    if (pending.empty() || (!always && pending.size() < k_part_bytes)) return;
    sealed_.add(pending);
    pending.clear();
}

Result<std::string> SnapshotWriter::finish() {
    // A writer that never began still saves a document: the header with its maps and a change
    // count of 0.
    if (!writing_) begin_writes(0);
    if (written_ != announced_) fail(fmt::format("{} writes announced, {} written", announced_, written_));
    if (error_) return err(*error_);
    flush(true);
    return sealed_.finish();
}

// Each value is one tag byte, then its payload. Null, false and true are the tag alone, and the
// last branch is BytesView, the only alternative left.
void saved_form::encode_scalar(codec::Writer& w, const ScalarView& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Null>) {
                w.u8(TAG_NULL);
            } else if constexpr (std::is_same_v<T, bool>) {
                w.u8(v ? TAG_TRUE : TAG_FALSE);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                w.u8(TAG_INT);
                w.ivar(v);
            } else if constexpr (std::is_same_v<T, uint64_t>) {
                w.u8(TAG_UINT);
                w.uvar(v);
            } else if constexpr (std::is_same_v<T, double>) {
                w.u8(TAG_F64);
                w.f64(v);
            } else if constexpr (std::is_same_v<T, TextView>) {
                w.u8(TAG_TEXT);
                w.str(v.text);
            } else {
                w.u8(TAG_BYTES);
                w.str(v.bytes);
            }
        },
        value);
}

}  // namespace mavo::doc
