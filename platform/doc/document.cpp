/*
 * Keeps a replicated document of nested maps in which each write carries an id (Lamport counter,
 * actor), names the values it overwrites, and leaves every value nothing has overwritten in its
 * key's register, so concurrent writes coexist and a read picks the greatest id. State holds flat
 * arrays of changes, writes, predecessor ids and dependencies. Local writes apply at once and stay
 * pending until commit groups them into one change; rollback restores the checkpoint taken before
 * the first of them. Load reads actors, maps and changes, checks each change, then applies every
 * write in log order; save commits and encodes the log, and merge copies the other side's unseen
 * changes.
 */
#include "platform/doc/document.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/base/blake3.h"
#include "platform/base/text.h"
#include "platform/base/uuid.h"
#include "platform/doc/codec.h"
#include "platform/doc/saved_form.h"

namespace mavo::doc {

namespace {

// A write's id: the Lamport counter and the writer's index in the document's actor table.
struct OpRef {
    // Writes are ordered by this first, then by the bytes of their actor's id (see State::less).
    uint64_t counter = 0;
    // An index into State::actors of the document holding the write, not the actor id itself;
    // merge and encode remap it.
    uint32_t actor = 0;
    bool operator==(const OpRef&) const = default;
};

// A Delete adds no entry: it only marks the values it names as overwritten.
enum class Action : uint8_t { Put, MakeMap, Delete };

// Writes live in one array for the whole document, their overwritten ids in another, so that a
// history of many small changes costs few allocations. A text or bytes value keeps only its kind
// in `value` (an empty one); its content sits in the document's loaded body or its `data`, at
// `data_at` of the two taken as one run of bytes.
struct Op {
    // An index into State::objects; index 0 is the root map, which State's constructor creates.
    uint32_t obj = 0;
    Action action = Action::Put;
    // The write's overwritten ids are preds[first_pred, first_pred + pred_count).
    uint32_t first_pred = 0;
    uint32_t pred_count = 0;
    // With a body of 100 bytes, data_at 40 reads the body at 40 and data_at 130 reads `data` at 30
    // (see State::data_of).
    size_t data_at = 0;
    size_t data_len = 0;
    std::string key;
    Scalar value;
};

// A change named by its actor's index and that actor's sequence number, starting at 1.
struct DepRef {
    uint32_t actor = 0;
    uint64_t seq = 0;
    bool operator==(const DepRef&) const = default;
};

// Its writes are ops[first_op, first_op + op_count), the i-th with counter start_op + i; its
// dependencies are deps[first_dep, first_dep + dep_count).
struct Change {
    uint32_t actor = 0;
    uint64_t seq = 0;
    uint64_t start_op = 0;
    uint32_t first_op = 0;
    uint32_t op_count = 0;
    uint32_t first_dep = 0;
    uint32_t dep_count = 0;
};

// One value a register has held; it stays after being overwritten so a later write can still name
// it.
struct Entry {
    OpRef id;
    uint32_t op = 0;     // the write that put this value
    uint32_t succ = 0;   // how many writes overwrote it
    uint32_t child = 0;  // the map it names, for a map write
};

// Most registers only ever hold one entry, so the first lives inline and only a conflict or an
// overwrite allocates.
class EntryList {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // `i` must be below size(); entry 0 is the inline slot, entry i is rest_[i - 1].
    Entry& operator[](size_t i) { return i == 0 ? first_ : rest_[i - 1]; }
    const Entry& operator[](size_t i) const { return i == 0 ? first_ : rest_[i - 1]; }
    Entry& back() { return (*this)[size_ - 1]; }
    // The inline slot is reused whenever the list is empty, also after a pop_back emptied it.
    void push_back(const Entry& e) {
        if (size_ == 0) {
            first_ = e;
        } else {
            rest_.push_back(e);
        }
        ++size_;
    }
    // The list must not be empty; popping the last entry only drops the count, leaving the inline
    // slot's old value in place.
    void pop_back() {
        if (size_ > 1) rest_.pop_back();
        --size_;
    }

private:
    Entry first_;
    size_t size_ = 0;
    std::vector<Entry> rest_;
};

// `visible` counts the entries whose succ is zero; apply_op, add_entry and unapply_op keep the two
// in step.
struct Register {
    EntryList entries;
    uint32_t visible = 0;  // entries nothing has overwritten
};

// With is_transparent and std::equal_to<>, props.find takes a string_view without building a
// std::string.
struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// `parent` and `key` are the map's path; `children` names, per key, the map a MakeMap write under
// that key made.
struct Object {
    // The root keeps 0, so it names itself.
    uint32_t parent = 0;
    std::string key;
    std::unordered_map<std::string, Register, KeyHash, std::equal_to<>> props;
    std::map<std::string, uint32_t, std::less<>> children;
    // The keys of `props` in byte order, rebuilt after a key comes or goes.
    std::vector<const std::string*> sorted_keys;
    bool keys_sorted = true;
};

using namespace saved_form;

// Every decoding and merging error carries this prefix.
Err<std::string> corrupt(std::string_view what) { return err(fmt::format("corrupt document: {}", what)); }

}  // namespace

// The actor id is the 16 bytes of a fresh UUID; the hash below serves only when the random source
// fails.
ActorId saved_form::random_actor() {
    ActorId actor{};
    if (auto id = uuid::new_v4()) {
        actor = id->bytes;
        return actor;
    }
    // Without the kernel's random source, time, process and address still keep actors apart.
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    auto wall = std::chrono::system_clock::now().time_since_epoch().count();
    auto digest = blake3::Hasher()
                      .update(&now, sizeof now)
                      .update(&wall, sizeof wall)
                      .update(fmt::format("{}:{}", ::getpid(), static_cast<const void*>(&actor)))
                      .digest();
    // Only the first actor.size() bytes of the digest are kept.
    std::copy_n(digest.begin(), actor.size(), actor.begin());
    return actor;
}

// Holds the whole document; Document only forwards to it through its pointer.
struct Document::State {
    // The content of every text and bytes value: those a loaded document read stay in its decoded
    // body, so they are not copied out of it; later ones are appended to `data`.
    codec::Body body;
    std::string data;
    std::vector<ActorId> actors;
    // The inverse of `actors`, from id to index; add_actor keeps the two in step.
    std::map<ActorId, uint32_t> actor_index;
    std::vector<uint64_t> seq_of;      // last change sequence number seen per actor
    std::vector<uint64_t> last_op_of;  // last op counter seen per actor
    // The index of this document's own actor; the constructor and load each add a fresh random
    // one.
    uint32_t self = 0;
    // The greatest counter of any write seen; the next local write takes one more, so it sorts
    // after everything it saw.
    uint64_t max_op = 0;

    // Each map's index is its ObjId; index 0 is the root, created by the constructor.
    std::vector<Object> objects;
    std::vector<Change> log;
    std::vector<Op> ops;  // committed writes in log order, then the pending ones
    // The ids every write overwrote, each write's run taken as a slice of this array.
    std::vector<OpRef> preds;
    std::vector<DepRef> deps;
    // Changes nothing recorded depends on yet; a local commit depends on all of them.
    std::vector<DepRef> heads;

    // Lengths of the arrays that only grow at their end, and copies of the small per-actor
    // vectors, so restore can cut everything back.
    struct Checkpoint {
        size_t log_size = 0;
        size_t ops_size = 0;
        size_t preds_size = 0;
        size_t deps_size = 0;
        size_t objects_size = 0;
        size_t actors_size = 0;
        size_t data_size = 0;
        std::vector<DepRef> heads;
        std::vector<uint64_t> seq_of;
        std::vector<uint64_t> last_op_of;
        uint64_t max_op = 0;
    };
    // Writes below this index belong to a change in `log`; the rest are pending.
    size_t committed_ops = 0;
    // Taken when the first pending write arrives; rollback returns to it.
    Checkpoint pending_checkpoint;

    State() { objects.emplace_back(); }

    // ---- ids --------------------------------------------------------------------------------

    bool less(const OpRef& a, const OpRef& b) const {
        // Ties fall to the actor id's bytes rather than its index, as indexes differ between
        // replicas (merge maps them by id) while the bytes do not.
        if (a.counter != b.counter) return a.counter < b.counter;
        return actors[a.actor] < actors[b.actor];
    }

    // A known actor keeps its index: emplace finds the existing entry, which read_header relies on
    // to detect an actor listed twice.
    uint32_t add_actor(const ActorId& actor) {
        auto [it, inserted] = actor_index.emplace(actor, uint32_t(actors.size()));
        if (inserted) {
            actors.push_back(actor);
            seq_of.push_back(0);
            last_op_of.push_back(0);
        }
        return it->second;
    }

    // ---- objects ----------------------------------------------------------------------------

    Status check_obj(ObjId obj) const {
        // The index alone is checked; every public reader and writer calls this before touching
        // `objects`.
        if (obj.index >= objects.size()) return err(fmt::format("unknown object {}", obj.index));
        return Ok{};
    }

    // A path (parent, key) names at most one map, so each MakeMap write at the same key returns
    // the same child.
    uint32_t child_object(uint32_t parent, std::string_view key) {
        auto& children = objects[parent].children;
        if (auto it = children.find(key); it != children.end()) return it->second;
        uint32_t index = uint32_t(objects.size());
        Object child;
        child.parent = parent;
        child.key = std::string(key);
        objects.push_back(std::move(child));
        // objects.push_back may have moved every Object, so `children` is not used again and the
        // parent is looked up anew.
        objects[parent].children.emplace(std::string(key), index);
        return index;
    }

    // ---- applying and undoing single writes -------------------------------------------------

    static Entry* find_entry(Register& reg, const OpRef& id) {
        // Overwrites usually name the newest entries, so the search runs from the back.
        for (size_t i = reg.entries.size(); i > 0; --i) {
            // The entry is returned as a pointer into the register; growing that register can move
            // it.
            if (reg.entries[i - 1].id == id) return &reg.entries[i - 1];
        }
        return nullptr;
    }

    // Each predecessor must have a smaller counter and be an entry of the key's register; each one
    // it names loses its visibility, and a Put or MakeMap then adds its own entry.
    Status apply_op(uint32_t index, OpRef id) {
        const Op& op = ops[index];
        if (op.obj >= objects.size()) return corrupt("write to an unknown object");
        Object& obj = objects[op.obj];
        // With no predecessors the write is added beside whatever the register holds, so a
        // concurrent first write to the same key becomes a conflict.
        if (op.pred_count == 0 && op.action != Action::Delete) {
            // A first value for the key, the common case when a document loads: one lookup.
            auto [it, inserted] = obj.props.try_emplace(op.key);
            if (inserted) obj.keys_sorted = false;
            return add_entry(it->second, op, index, id);
        }
        auto reg_it = obj.props.find(op.key);
        // Every predecessor is checked before anything changes, so a corrupt write returns with
        // the register as it was.
        std::vector<Entry*> overwritten;
        overwritten.reserve(op.pred_count);
        for (uint32_t p = 0; p < op.pred_count; ++p) {
            const OpRef& pred = preds[op.first_pred + p];
            // A write can only overwrite one with a smaller counter, which also keeps the history
            // free of cycles.
            if (pred.counter >= id.counter) return corrupt("a write overwrites a later one");
            Entry* entry = reg_it == obj.props.end() ? nullptr : find_entry(reg_it->second, pred);
            if (entry == nullptr) return corrupt("a write overwrites an unknown value");
            overwritten.push_back(entry);
        }
        // Only reached with no predecessors, since a named one in a missing register already
        // failed; deleting a key never written changes nothing.
        if (op.action == Action::Delete && reg_it == obj.props.end()) return Ok{};
        if (reg_it == obj.props.end()) {
            // No entry pointer is held here: reaching this line means `overwritten` is empty, so a
            // rehash moves nothing it points at.
            reg_it = obj.props.emplace(op.key, Register{}).first;
            obj.keys_sorted = false;
        }
        Register& reg = reg_it->second;
        for (Entry* entry : overwritten) {
            // Only the first overwrite lowers `visible`: two concurrent writes overwriting one
            // value leave succ 2 and visible lowered once.
            if (entry->succ++ == 0) --reg.visible;
        }
        if (op.action == Action::Delete) return Ok{};
        return add_entry(reg, op, index, id);
    }

    // The entry starts with no overwrites, so it counts as visible at once.
    Status add_entry(Register& reg, const Op& op, uint32_t index, OpRef id) {
        Entry entry{id, index, 0, 0};
        // child_object may grow `objects`; `reg` lives in a hash node and stays where it is.
        if (op.action == Action::MakeMap) entry.child = child_object(op.obj, op.key);
        reg.entries.push_back(entry);
        ++reg.visible;
        return Ok{};
    }

    // Exact inverse of apply_op; writes are undone newest first, so an appended entry is the
    // last of its register.
    void unapply_op(uint32_t index) {
        // A Delete has no entry of its own, and a write that failed to apply has none either,
        // hence the check that the last entry is this write's.
        const Op& op = ops[index];
        Object& obj = objects[op.obj];
        auto reg_it = obj.props.find(op.key);
        if (reg_it == obj.props.end()) return;
        Register& reg = reg_it->second;
        if (op.action != Action::Delete && !reg.entries.empty() && reg.entries.back().op == index) {
            // An entry already overwritten was no longer counted as visible, so the count only
            // drops for one still visible.
            if (reg.entries.back().succ == 0) --reg.visible;
            reg.entries.pop_back();
        }
        for (uint32_t p = 0; p < op.pred_count; ++p) {
            Entry* entry = find_entry(reg, preds[op.first_pred + p]);
            // An entry becomes visible again only when its last overwriter is undone.
            if (entry != nullptr && --entry->succ == 0) ++reg.visible;
        }
        // A register left empty is erased so keys() and the sorted key list do not keep it.
        if (reg.entries.empty()) {
            obj.props.erase(reg_it);
            obj.keys_sorted = false;
        }
    }

    // Adds a write at the end of `ops` and applies it; takes it back out when it does not apply.
    Status append_op(Op op, const OpRef* op_preds, size_t pred_count, OpRef id) {
        // The predecessor run is placed at the end of `preds`, where apply_last_op can cut it back
        // off.
        op.first_pred = uint32_t(preds.size());
        op.pred_count = uint32_t(pred_count);
        preds.insert(preds.end(), op_preds, op_preds + pred_count);
        ops.push_back(std::move(op));
        return apply_last_op(pred_count, id);
    }

    // Applies the write just placed at the end of `ops` with its `pred_count` ids at the end of
    // `preds`; takes both back out when it does not apply.
    Status apply_last_op(size_t pred_count, OpRef id) {
        // On failure the write and its predecessors are removed, so the arrays keep only applied
        // writes.
        if (auto st = apply_op(uint32_t(ops.size() - 1), id); !st) {
            ops.pop_back();
            preds.resize(preds.size() - pred_count);
            return st;
        }
        return Ok{};
    }

    // ---- changes ----------------------------------------------------------------------------

    void record_change(Change change) {
        // The change's dependencies stop being heads and the change becomes one; a dependency that
        // was not a head erases nothing.
        for (uint32_t d = 0; d < change.dep_count; ++d) std::erase(heads, deps[change.first_dep + d]);
        heads.push_back(DepRef{change.actor, change.seq});
        note_progress(change);
        log.push_back(change);
        // Every write so far now belongs to a change, which ends the pending run.
        committed_ops = ops.size();
    }

    // What the checks of the next change of its actor go by.
    void note_progress(const Change& change) {
        // A change at start_op 10 with 3 writes ends at 12: the actor's next change must start
        // above 12, and the next local write takes at least 13.
        seq_of[change.actor] = change.seq;
        uint64_t last = change.start_op + change.op_count - 1;
        last_op_of[change.actor] = last;
        max_op = std::max(max_op, last);
    }

    // The header of a change whose dependencies are already in `deps`.
    Status check_change_header(const Change& change) const {
        // The checks run against the progress recorded so far, so changes must arrive in an order
        // in which each follows its actor's previous one and its dependencies.
        if (change.actor >= actors.size()) return corrupt("change by an unknown actor");
        // An actor whose last change was 4 may only add change 5: no gap and no repeat.
        if (change.seq != seq_of[change.actor] + 1) return corrupt("changes of an actor out of sequence");
        if (change.op_count == 0) return corrupt("empty change");
        if (change.start_op <= last_op_of[change.actor]) return corrupt("write ids out of order");
        // Ensures start_op + op_count - 1 fits in 64 bits, so note_progress cannot wrap.
        if (change.start_op > std::numeric_limits<uint64_t>::max() - change.op_count)
            return corrupt("write id overflow");
        for (uint32_t d = 0; d < change.dep_count; ++d) {
            const DepRef& dep = deps[change.first_dep + d];
            // A dependency must be a change already recorded: sequence 1 up to what its actor has
            // reached.
            if (dep.actor >= actors.size() || dep.seq == 0 || dep.seq > seq_of[dep.actor]) {
                return corrupt("change depends on an unknown change");
            }
        }
        return Ok{};
    }

    // ---- checkpoints ------------------------------------------------------------------------

    Checkpoint checkpoint() const {
        // Array lengths suffice for most state, as later writes only append; heads and the
        // per-actor vectors change in place and are copied whole.
        return Checkpoint{log.size(),  ops.size(), preds.size(), deps.size(), objects.size(), actors.size(),
                          data.size(), heads,      seq_of,       last_op_of,  max_op};
    }

    void restore(Checkpoint cp) {
        // Writes are undone newest first, the order unapply_op needs to find each one as the last
        // entry of its register.
        for (size_t i = ops.size(); i > cp.ops_size; --i) unapply_op(uint32_t(i - 1));
        ops.resize(cp.ops_size);
        preds.resize(cp.preds_size);
        deps.resize(cp.deps_size);
        data.resize(cp.data_size);
        log.resize(cp.log_size);
        // A checkpoint taken with writes pending leaves committed_ops where it was; one taken
        // earlier cuts it back.
        committed_ops = std::min(committed_ops, cp.ops_size);
        // Maps made since the checkpoint are the last ones in `objects`; each is taken out of its
        // parent's children as it goes.
        for (size_t i = objects.size(); i > cp.objects_size; --i) {
            const Object& obj = objects[i - 1];
            objects[obj.parent].children.erase(obj.key);
            objects.pop_back();
        }
        for (size_t i = actors.size(); i > cp.actors_size; --i) {
            actor_index.erase(actors[i - 1]);
            actors.pop_back();
        }
        heads = std::move(cp.heads);
        seq_of = std::move(cp.seq_of);
        last_op_of = std::move(cp.last_op_of);
        max_op = cp.max_op;
    }

    // ---- local writes -----------------------------------------------------------------------

    size_t pending_count() const { return ops.size() - committed_ops; }

    // These are the ids a local write overwrites: every value of the key that is still visible,
    // conflicts included.
    std::vector<OpRef> visible_ids(uint32_t obj, std::string_view key) const {
        std::vector<OpRef> ids;
        const auto& props = objects[obj].props;
        if (auto it = props.find(key); it != props.end()) {
            for (const Entry* e : visible_entries(it->second)) ids.push_back(e->id);
        }
        return ids;
    }

    Status local_op(uint32_t obj, std::string_view key, Action action, const Scalar& value) {
        // The checkpoint is taken before the first pending write, so rollback undoes them all
        // together.
        if (pending_count() == 0) pending_checkpoint = checkpoint();
        std::vector<OpRef> overwritten = visible_ids(obj, key);
        // One above anything seen, so the new write sorts after every value it overwrites.
        OpRef id{max_op + 1, self};
        Op op;
        op.obj = obj;
        op.action = action;
        op.key = std::string(key);
        set_value(op, value);
        if (auto st = append_op(std::move(op), overwritten.data(), overwritten.size(), id); !st) return st;
        // max_op moves only once the write has applied, so a failed write leaves no gap in the
        // counters.
        max_op = id.counter;
        return Ok{};
    }

    // Pending writes took consecutive counters ending at max_op, so with max_op 12 and 3 pending
    // the change starts at 10; it depends on every current head.
    void commit() {
        if (pending_count() == 0) return;
        Change change;
        change.actor = self;
        change.seq = seq_of[self] + 1;
        change.first_op = uint32_t(committed_ops);
        change.op_count = uint32_t(pending_count());
        change.start_op = max_op - change.op_count + 1;
        change.first_dep = uint32_t(deps.size());
        change.dep_count = uint32_t(heads.size());
        deps.insert(deps.end(), heads.begin(), heads.end());
        record_change(change);
        // The checkpoint is cleared so the copied vectors it holds are freed.
        pending_checkpoint = Checkpoint{};
    }

    // With nothing pending there is no checkpoint worth restoring, so the call does nothing.
    void rollback() {
        if (pending_count() == 0) return;
        restore(std::move(pending_checkpoint));
        pending_checkpoint = Checkpoint{};
    }

    // ---- reading ----------------------------------------------------------------------------

    const Register* find_register(ObjId obj, std::string_view key) const {
        // No index check: callers run check_obj first.
        const auto& props = objects[obj.index].props;
        auto it = props.find(key);
        return it == props.end() ? nullptr : &it->second;
    }

    // Scans from the newest entry and stops once `visible` entries are found; the result is newest
    // first, not sorted by id.
    static std::vector<const Entry*> visible_entries(const Register& reg) {
        std::vector<const Entry*> out;
        out.reserve(reg.visible);
        for (size_t i = reg.entries.size(); i > 0 && out.size() < reg.visible; --i) {
            if (reg.entries[i - 1].succ == 0) out.push_back(&reg.entries[i - 1]);
        }
        return out;
    }

    // Ascending by id, so the value get picks comes last.
    std::vector<const Entry*> sorted_visible(const Register& reg) const {
        std::vector<const Entry*> out = visible_entries(reg);
        std::sort(out.begin(), out.end(), [this](const Entry* a, const Entry* b) { return less(a->id, b->id); });
        return out;
    }

    std::string_view data_of(const Op& op) const {
        // Offsets below the body's size lie in the loaded body, the rest in `data`.
        if (op.data_at < body.size) return body.view().substr(op.data_at, op.data_len);
        return std::string_view(data).substr(op.data_at - body.size, op.data_len);
    }

    void set_data(Op& op, std::string_view content) {
        // Offsets continue after the body: with a 100-byte body and 30 bytes in `data`, new
        // content starts at offset 130.
        op.data_at = body.size + data.size();
        op.data_len = content.size();
        data.append(content);
    }

    // Text and bytes are moved into `data`, leaving only an empty value of the same kind in the
    // write; other scalars are stored whole.
    void set_value(Op& op, const Scalar& value) {
        if (auto* t = std::get_if<std::string>(&value)) {
            set_data(op, *t);
            op.value = std::string();
        } else if (auto* b = std::get_if<Bytes>(&value)) {
            set_data(op, b->data);
            op.value = Bytes{};
        } else {
            op.value = value;
        }
    }

    // A map write yields its child map's ObjId; text and bytes are copied out of the document.
    Value value_of(const Entry& entry) const {
        const Op& op = ops[entry.op];
        if (op.action == Action::MakeMap) return ObjId{entry.child};
        if (std::holds_alternative<std::string>(op.value)) return std::string(data_of(op));
        if (std::holds_alternative<Bytes>(op.value)) return Bytes{std::string(data_of(op))};
        return to_value(op.value);
    }

    // Byte order by std::string comparison; keys whose values are all overwritten are listed too
    // and filtered by keys().
    void sort_keys(Object& obj) {
        obj.sorted_keys.clear();
        obj.sorted_keys.reserve(obj.props.size());
        for (const auto& [key, reg] : obj.props) obj.sorted_keys.push_back(&key);
        std::sort(obj.sorted_keys.begin(), obj.sorted_keys.end(),
                  [](const std::string* a, const std::string* b) { return *a < *b; });
        obj.keys_sorted = true;
    }

    // ---- encoding ---------------------------------------------------------------------------

    // A put's value; its text or bytes point into the document.
    ScalarView view_of(const Op& op) const {
        // Text and bytes come out as views of the document's content, which live only as long as
        // the document's storage does not change.
        return std::visit(
            [&](const auto& v) -> ScalarView {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    return TextView{data_of(op)};
                } else if constexpr (std::is_same_v<T, Bytes>) {
                    return BytesView{data_of(op)};
                } else {
                    return v;
                }
            },
            op.value);
    }

    void encode_value(codec::Writer& w, const Op& op) const {
        // Map and delete writes are a bare tag with no value after it.
        if (op.action == Action::MakeMap) return w.u8(TAG_MAP);
        if (op.action == Action::Delete) return w.u8(TAG_DELETE);
        encode_scalar(w, view_of(op));
    }

    // The body is: actors, maps below the root, then every change with its dependencies and its
    // writes, each integer in LEB128.
    std::string encode() const {
        // Actors that wrote nothing (every session starts one) are left out.
        std::vector<uint32_t> remap(actors.size(), UINT32_MAX);
        std::vector<uint32_t> used;
        for (const auto& change : log) {
            if (remap[change.actor] == UINT32_MAX) {
                remap[change.actor] = uint32_t(used.size());
                used.push_back(change.actor);
            }
        }
        codec::Writer w;
        w.uvar(used.size());
        // Each actor id is written at its fixed size with no length, as read_header reads it back
        // with fixed(16).
        for (uint32_t a : used)
            w.bytes(std::string_view(reinterpret_cast<const char*>(actors[a].data()), actors[a].size()));
        // The root is left out; read_header recreates the maps in this order, so every map keeps
        // its index.
        w.uvar(objects.size() - 1);
        for (size_t i = 1; i < objects.size(); ++i) {
            w.uvar(objects[i].parent);
            w.str(objects[i].key);
        }
        w.uvar(log.size());
        for (const auto& change : log) {
            w.uvar(remap[change.actor]);
            w.uvar(change.seq);
            // Write ids are not stored: the i-th write of a change is start_op + i when read back.
            w.uvar(change.start_op);
            w.uvar(change.dep_count);
            for (uint32_t d = 0; d < change.dep_count; ++d) {
                w.uvar(remap[deps[change.first_dep + d].actor]);
                w.uvar(deps[change.first_dep + d].seq);
            }
            w.uvar(change.op_count);
            for (uint32_t i = 0; i < change.op_count; ++i) {
                const Op& op = ops[change.first_op + i];
                w.uvar(op.obj);
                // The key is length-prefixed; read_text refuses it when it is not valid UTF-8.
                w.str(op.key);
                encode_value(w, op);
                w.uvar(op.pred_count);
                for (uint32_t p = 0; p < op.pred_count; ++p) {
                    w.uvar(preds[op.first_pred + p].counter);
                    w.uvar(remap[preds[op.first_pred + p].actor]);
                }
            }
        }
        return std::move(w.out());
    }

    // ---- decoding ---------------------------------------------------------------------------

    static Status read_pair(codec::Reader& r, uint64_t& first, uint64_t& second) {
        // Both outputs stay untouched when either read fails.
        auto a = r.uvar();
        if (!a) return err(a.error());
        auto b = r.uvar();
        if (!b) return err(b.error());
        first = *a;
        second = *b;
        return Ok{};
    }

    static Result<std::string_view> read_text(codec::Reader& r) {
        auto s = r.str();
        if (!s) return err(s.error());
        // Keys, map names and text values are all checked through this while loading.
        if (!valid_text(*s)) return corrupt("text is not valid UTF-8");
        return *s;
    }

    // `r` reads from `body` itself, so a text or bytes value is only pointed at.
    Status read_value(codec::Reader& r, Op& op) {
        auto tag = r.u8();
        if (!tag) return err(tag.error());
        switch (*tag) {
            case TAG_NULL:
                op.value = Null{};
                return Ok{};
            case TAG_FALSE:
                op.value = false;
                return Ok{};
            case TAG_TRUE:
                op.value = true;
                return Ok{};
            case TAG_INT: {
                auto v = r.ivar();
                if (!v) return err(v.error());
                op.value = *v;
                return Ok{};
            }
            case TAG_UINT: {
                auto v = r.uvar();
                if (!v) return err(v.error());
                op.value = *v;
                return Ok{};
            }
            case TAG_F64: {
                auto v = r.f64();
                if (!v) return err(v.error());
                op.value = *v;
                return Ok{};
            }
            case TAG_TEXT: {
                auto v = read_text(r);
                if (!v) return err(v.error());
                // The offset of the view in the body, since `r` reads the body itself; data_of
                // finds it there as it is below body.size.
                op.data_at = size_t(v->data() - body.bytes.get());
                op.data_len = v->size();
                op.value = std::string();
                return Ok{};
            }
            case TAG_BYTES: {
                // Bytes are read as a length-prefixed run with no UTF-8 check.
                auto v = r.str();
                if (!v) return err(v.error());
                op.data_at = size_t(v->data() - body.bytes.get());
                op.data_len = v->size();
                op.value = Bytes{};
                return Ok{};
            }
            // Map and delete writes change the action and leave the value as it was.
            case TAG_MAP:
                op.action = Action::MakeMap;
                return Ok{};
            case TAG_DELETE:
                op.action = Action::Delete;
                return Ok{};
            default:
                return corrupt(fmt::format("unknown value tag {}", *tag));
        }
    }

    // Reads one write and applies it as the write with id `id`.
    Status read_op_fields(codec::Reader& r, Op& op) {
        // Each field is read and checked but the write is not applied; decode applies all writes
        // after the last change is read.
        auto obj = r.uvar();
        if (!obj) return err(obj.error());
        if (*obj >= objects.size()) return corrupt("write to an unknown object");
        op.obj = uint32_t(*obj);
        auto key = read_text(r);
        if (!key) return err(key.error());
        op.key.assign(key->data(), key->size());
        if (auto st = read_value(r, op); !st) return st;
        // Each predecessor takes at least two bytes, a counter and an actor index, so a count the
        // rest of the input could not hold is refused before the loop.
        auto count = r.count(2);
        if (!count) return err(count.error());
        // Predecessors go to the end of `preds`; scan clears them after each write so they hold
        // only the current one's.
        op.first_pred = uint32_t(preds.size());
        op.pred_count = uint32_t(*count);
        for (size_t i = 0; i < *count; ++i) {
            uint64_t counter = 0, actor = 0;
            if (auto st = read_pair(r, counter, actor); !st) return st;
            // Only the actor index is checked here; whether the predecessor exists is checked when
            // the write is applied.
            if (actor >= actors.size()) return corrupt("write by an unknown actor");
            preds.push_back(OpRef{counter, uint32_t(actor)});
        }
        return Ok{};
    }

    // The header of a change; its dependencies go to the end of `deps`.
    Status read_change_header(codec::Reader& r, Change& change) {
        uint64_t actor = 0;
        // The actor index and the sequence number are the change's first two fields.
        if (auto st = read_pair(r, actor, change.seq); !st) return st;
        if (actor >= actors.size()) return corrupt("change by an unknown actor");
        change.actor = uint32_t(actor);
        auto start_op = r.uvar();
        if (!start_op) return err(start_op.error());
        change.start_op = *start_op;
        // Each dependency takes at least two bytes, an actor index and a sequence number.
        auto dep_count = r.count(2);
        if (!dep_count) return err(dep_count.error());
        change.first_dep = uint32_t(deps.size());
        change.dep_count = uint32_t(*dep_count);
        for (size_t i = 0; i < *dep_count; ++i) {
            uint64_t dep_actor = 0, seq = 0;
            if (auto st = read_pair(r, dep_actor, seq); !st) return st;
            if (dep_actor >= actors.size()) return corrupt("change depends on an unknown actor");
            deps.push_back(DepRef{uint32_t(dep_actor), seq});
        }
        // Each write takes at least four bytes: one each for its map index, key length, value tag
        // and predecessor count.
        auto op_count = r.count(4);
        if (!op_count) return err(op_count.error());
        change.first_op = uint32_t(ops.size());
        change.op_count = uint32_t(*op_count);
        // The dependencies were just appended to `deps`, where check_change_header reads them.
        return check_change_header(change);
    }

    Status read_change(codec::Reader& r) {
        Change change;
        if (auto st = read_change_header(r, change); !st) return st;
        // Read straight into place; decode applies them once every change is read.
        for (uint32_t i = 0; i < change.op_count; ++i) {
            // Each write is built in its slot at the end of `ops`, so none is copied.
            if (auto st = read_op_fields(r, ops.emplace_back()); !st) return st;
        }
        // Records the actor's progress, so the next change of that actor is checked against this
        // one.
        record_change(change);
        return Ok{};
    }

    // The actors and maps at the head of a body.
    Status read_header(codec::Reader& r) {
        // Each actor takes exactly 16 bytes, so an impossible count is refused before the loop.
        auto actor_count = r.count(16);
        if (!actor_count) return err(actor_count.error());
        for (size_t i = 0; i < *actor_count; ++i) {
            auto raw = r.fixed(16);
            if (!raw) return err(raw.error());
            ActorId actor;
            std::memcpy(actor.data(), raw->data(), actor.size());
            // A second copy of an id gets its earlier index back from add_actor, which differs
            // from `i`.
            if (add_actor(actor) != i) return corrupt("an actor is listed twice");
        }
        auto object_count = r.count(2);
        if (!object_count) return err(object_count.error());
        // One more than the count, for the root already in place.
        objects.reserve(*object_count + 1);
        for (size_t i = 0; i < *object_count; ++i) {
            auto parent = r.uvar();
            if (!parent) return err(parent.error());
            // A map's parent must be listed before it, as encode writes them in index order.
            if (*parent >= objects.size()) return corrupt("a map inside an unknown map");
            auto key = read_text(r);
            if (!key) return err(key.error());
            size_t before = objects.size();
            child_object(uint32_t(*parent), *key);
            // child_object returns an existing map for a path already listed, which leaves the
            // count unchanged.
            if (objects.size() == before) return corrupt("a map is listed twice");
        }
        return Ok{};
    }

    // Keeps the body; every text read points into it.
    Status decode(codec::Body decoded) {
        // The body is kept for the document's life, as every text and bytes value read points into
        // it.
        body = std::move(decoded);
        codec::Reader r(body.view());
        if (auto st = read_header(r); !st) return st;
        // Each change header takes at least five bytes: actor, sequence, start, dependency count
        // and write count.
        auto change_count = r.count(5);
        if (!change_count) return err(change_count.error());
        log.reserve(*change_count);
        // Every change holds at least one write of at least four bytes.
        ops.reserve(std::min(r.remaining() / 4, *change_count * 4));
        preds.reserve(ops.capacity());
        deps.reserve(*change_count);
        for (size_t i = 0; i < *change_count; ++i) {
            if (auto st = read_change(r); !st) return st;
        }
        // The body must end exactly with the last change.
        if (!r.at_end()) return corrupt("trailing bytes");

        // With every write known, each map's table is sized once instead of growing key by key.
        std::vector<size_t> writes_to(objects.size(), 0);
        for (const Op& op : ops) {
            // Deletes are not counted, as they add no entry.
            if (op.action != Action::Delete) ++writes_to[op.obj];
        }
        for (size_t i = 0; i < objects.size(); ++i) objects[i].props.reserve(writes_to[i]);
        // Applied in log order, so any value a write overwrites was applied before it; one that
        // was not fails as an unknown value.
        for (const Change& change : log) {
            for (uint32_t i = 0; i < change.op_count; ++i) {
                if (auto st = apply_op(change.first_op + i, OpRef{change.start_op + i, change.actor}); !st) return st;
            }
        }
        return Ok{};
    }

    // Hands every write to `visitor` in the order decode applies them, keeping none: only the
    // actors, the maps and each actor's progress, which the checks of decode need too.
    Status scan(codec::Body decoded, DocumentScan& visitor) {
        // Only actors, maps and per-actor progress are kept; dependencies and predecessors are
        // dropped once checked, and no write is stored.
        body = std::move(decoded);
        codec::Reader r(body.view());
        if (auto st = read_header(r); !st) return st;
        std::vector<ScannedMap> maps;
        maps.reserve(objects.size());
        for (const Object& object : objects) maps.push_back(ScannedMap{object.parent, object.key});
        if (auto st = visitor.header(actors, maps); !st) return st;
        auto change_count = r.count(5);
        if (!change_count) return err(change_count.error());
        std::vector<WriteId> overwrites;
        for (size_t c = 0; c < *change_count; ++c) {
            Change change;
            if (auto st = read_change_header(r, change); !st) return st;
            // The dependencies were only needed by the header check, which has run.
            deps.clear();
            for (uint32_t i = 0; i < change.op_count; ++i) {
                Op op;
                if (auto st = read_op_fields(r, op); !st) return st;
                const WriteId id{change.start_op + i, change.actor};
                overwrites.clear();
                // `preds` holds only this write's predecessors, as it is cleared after each write.
                for (const OpRef& pred : preds) {
                    if (pred.counter >= id.counter) return corrupt("a write overwrites a later one");
                    overwrites.push_back(WriteId{pred.counter, pred.actor});
                }
                preds.clear();
                // The write's overwrite list views a vector refilled for the next write, so the
                // visitor copies what it keeps.
                if (auto st = visitor.write(scanned(op, id, overwrites)); !st) return st;
            }
            // Without it the next change of the same actor would fail its sequence check.
            note_progress(change);
        }
        if (!r.at_end()) return corrupt("trailing bytes");
        return Ok{};
    }

    // Map and delete writes carry no value; a put's text or bytes view the scanned body.
    ScannedWrite scanned(const Op& op, WriteId id, std::span<const WriteId> overwrites) const {
        ScannedWrite write;
        write.map = op.obj;
        write.key = op.key;
        write.id = id;
        write.overwrites = overwrites;
        if (op.action == Action::MakeMap) {
            write.kind = ScannedWrite::Kind::MakeMap;
        } else if (op.action == Action::Delete) {
            write.kind = ScannedWrite::Kind::Delete;
        } else {
            write.value = view_of(op);
        }
        return write;
    }

    // ---- merging ----------------------------------------------------------------------------

    Status merge_from(const State& other) {
        // Actors are matched by id and maps by path; a map's parent always has a lower index, as
        // child_object appends a child after its parent, so obj_map[parent] is already set.
        std::vector<uint32_t> actor_map(other.actors.size());
        for (size_t i = 0; i < other.actors.size(); ++i) actor_map[i] = add_actor(other.actors[i]);
        std::vector<uint32_t> obj_map(other.objects.size(), 0);
        for (size_t i = 1; i < other.objects.size(); ++i) {
            obj_map[i] = child_object(obj_map[other.objects[i].parent], other.objects[i].key);
        }
        std::vector<OpRef> scratch;
        for (const auto& theirs : other.log) {
            Change change;
            change.actor = actor_map[theirs.actor];
            change.seq = theirs.seq;
            // A change whose sequence this side has reached is already here and is skipped.
            if (change.seq <= seq_of[change.actor]) continue;
            change.start_op = theirs.start_op;
            change.first_dep = uint32_t(deps.size());
            change.dep_count = theirs.dep_count;
            for (uint32_t d = 0; d < theirs.dep_count; ++d) {
                const DepRef& dep = other.deps[theirs.first_dep + d];
                deps.push_back(DepRef{actor_map[dep.actor], dep.seq});
            }
            change.first_op = uint32_t(ops.size());
            change.op_count = theirs.op_count;
            // The same checks as loading, against this side's progress; a failure stops the merge,
            // and merge restores the checkpoint.
            if (auto st = check_change_header(change); !st) return st;
            for (uint32_t i = 0; i < theirs.op_count; ++i) {
                const Op& op = other.ops[theirs.first_op + i];
                Op mine;
                mine.obj = obj_map[op.obj];
                mine.action = op.action;
                mine.key = op.key;
                // Content is copied into this side's own `data`, as the other document may go
                // away.
                if (std::holds_alternative<std::string>(op.value) || std::holds_alternative<Bytes>(op.value)) {
                    set_data(mine, other.data_of(op));
                }
                mine.value = op.value;
                scratch.clear();
                for (uint32_t p = 0; p < op.pred_count; ++p) {
                    const OpRef& pred = other.preds[op.first_pred + p];
                    scratch.push_back(OpRef{pred.counter, actor_map[pred.actor]});
                }
                // The write keeps its id from the other side, remapped to this side's actor index.
                if (auto st = append_op(std::move(mine), scratch.data(), scratch.size(),
                                        OpRef{change.start_op + i, change.actor});
                    !st) {
                    return st;
                }
            }
            record_change(change);
        }
        return Ok{};
    }
};

// Each new document writes under a fresh random actor.
Document::Document() : s_(std::make_unique<State>()) { s_->self = s_->add_actor(random_actor()); }
Document::Document(std::unique_ptr<State> state) : s_(std::move(state)) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

namespace {

// max_expansion 0 counts as 1; with max_bytes 100000000 and expansion 100 the decoded limit would
// exceed 2^31 - 1, so that hard limit is used instead.
Result<codec::Body> unseal_within(std::string_view bytes, const LoadLimits& limits) {
    // zlib counts in 32 bits; nothing this engine stores comes near that.
    constexpr size_t k_hard_limit = (size_t(1) << 31) - 1;
    const size_t expansion = std::max<size_t>(limits.max_expansion, 1);
    const size_t max_input = std::min(limits.max_bytes, k_hard_limit);
    const size_t max_body = max_input > k_hard_limit / expansion ? k_hard_limit : max_input * expansion;
    return codec::unseal_body(bytes, max_input, max_body);
}

}  // namespace

Result<Document> Document::load(std::string_view bytes, const LoadLimits& limits) {
    auto body = unseal_within(bytes, limits);
    if (!body) return err(body.error());
    auto state = std::make_unique<State>();
    if (auto st = state->decode(std::move(*body)); !st) return err(st.error());
    // The own actor is added after decoding, so it comes last and has written nothing; encode
    // leaves it out unless it writes.
    state->self = state->add_actor(random_actor());
    return Document(std::move(state));
}

Status Document::scan(std::string_view bytes, const LoadLimits& limits, DocumentScan& visitor) {
    auto body = unseal_within(bytes, limits);
    if (!body) return err(body.error());
    // The scanning state is local and dropped when the scan ends.
    State state;
    return state.scan(std::move(*body), visitor);
}

std::string Document::save() {
    // Pending writes are committed first, so the saved bytes hold them.
    s_->commit();
    return codec::seal(s_->encode());
}

Result<std::optional<Value>> Document::get(ObjId obj, std::string_view key) const {
    if (auto st = s_->check_obj(obj); !st) return err(st.error());
    const Register* reg = s_->find_register(obj, key);
    // No register, or all its values overwritten, reads as an absent key: that is how a deleted
    // key looks.
    if (reg == nullptr || reg->visible == 0) return std::optional<Value>();
    const Entry* winner = nullptr;
    // The greatest id wins: counters 7 and 9 give 9, and equal counters fall to the greater actor
    // id bytes.
    for (const Entry* e : State::visible_entries(*reg)) {
        if (winner == nullptr || s_->less(winner->id, e->id)) winner = e;
    }
    return std::optional<Value>(s_->value_of(*winner));
}

Result<std::vector<Value>> Document::get_all(ObjId obj, std::string_view key) const {
    if (auto st = s_->check_obj(obj); !st) return err(st.error());
    std::vector<Value> values;
    if (const Register* reg = s_->find_register(obj, key)) {
        // In ascending id order, so the value get returns comes last.
        for (const Entry* e : s_->sorted_visible(*reg)) values.push_back(s_->value_of(*e));
    }
    return values;
}

Result<std::vector<std::string>> Document::keys(ObjId obj) const {
    if (auto st = s_->check_obj(obj); !st) return err(st.error());
    Object& object = s_->objects[obj.index];
    // The key list is rebuilt lazily on the first read after a key came or went.
    if (!object.keys_sorted) s_->sort_keys(object);
    std::vector<std::string> out;
    out.reserve(object.sorted_keys.size());
    for (const std::string* key : object.sorted_keys) {
        // Registers whose values are all overwritten stay in props and are skipped here.
        if (object.props.find(*key)->second.visible > 0) out.push_back(*key);
    }
    return out;
}

Status Document::put(ObjId obj, std::string_view key, const Scalar& value) {
    if (auto st = s_->check_obj(obj); !st) return st;
    if (!valid_text(key)) return err("key is not valid UTF-8");
    // Bytes values are not checked, only text.
    if (auto* t = std::get_if<std::string>(&value); t && !valid_text(*t)) return err("text is not valid UTF-8");
    return s_->local_op(obj.index, key, Action::Put, value);
}

Result<ObjId> Document::put_map(ObjId obj, std::string_view key) {
    if (auto st = s_->check_obj(obj); !st) return err(st.error());
    if (!valid_text(key)) return err("key is not valid UTF-8");
    // Applying the MakeMap write already creates the child map through child_object, which the
    // next line then finds.
    if (auto st = s_->local_op(obj.index, key, Action::MakeMap, Null{}); !st) return err(st.error());
    uint32_t child = s_->child_object(obj.index, key);
    // The map at this path may hold values from an earlier life; a new map starts empty here,
    // while writes another replica makes concurrently still arrive with a merge.
    std::vector<std::string> old_keys;
    // Keys are gathered first, so no write runs while props is being iterated.
    for (const auto& [k, reg] : s_->objects[child].props) {
        if (reg.visible > 0) old_keys.push_back(k);
    }
    for (const auto& k : old_keys) {
        // Each delete overwrites every visible value of that key, as part of the same pending
        // change.
        if (auto st = s_->local_op(child, k, Action::Delete, Null{}); !st) return err(st.error());
    }
    return ObjId{child};
}

void Document::commit() { s_->commit(); }

void Document::rollback() { s_->rollback(); }

size_t Document::pending_ops() const { return s_->pending_count(); }

Status Document::merge(Document& other) {
    // Both sides commit first, so a merge never carries pending writes and this side's pending run
    // stays empty.
    s_->commit();
    if (&other == this) return Ok{};
    other.s_->commit();
    // Any failing change leaves this document as it was before the merge.
    auto cp = s_->checkpoint();
    if (auto st = s_->merge_from(*other.s_); !st) {
        s_->restore(std::move(cp));
        return st;
    }
    return Ok{};
}

std::vector<ChangeId> Document::heads() const {
    std::vector<ChangeId> out;
    out.reserve(s_->heads.size());
    for (const auto& h : s_->heads) out.push_back(ChangeId{s_->actors[h.actor], h.seq});
    // Sorted by ChangeId's own ordering, so the list does not depend on the order changes arrived.
    std::sort(out.begin(), out.end());
    return out;
}

ActorId Document::actor_id() const { return s_->actors[s_->self]; }

size_t Document::change_count() const { return s_->log.size(); }

// The copy's writes are not applied: its maps hold no values and its heads and progress are empty,
// so it serves as the other side of a merge, which reads only actors, maps, log, writes,
// predecessors and dependencies.
Document Document::changes_since(size_t first) const {
    const State& from = *s_;
    auto out = std::make_unique<State>();
    // Every actor and map keeps its index, so the writes copy over unchanged; a merge maps them
    // by actor id and by path.
    for (const ActorId& actor : from.actors) out->add_actor(actor);
    out->self = from.self;
    for (size_t i = 1; i < from.objects.size(); ++i) {
        Object object;
        object.parent = from.objects[i].parent;
        object.key = from.objects[i].key;
        out->objects.push_back(std::move(object));
    }
    // A `first` past the end yields a document with no changes.
    for (size_t c = std::min(first, from.log.size()); c < from.log.size(); ++c) {
        Change change = from.log[c];
        const auto deps_begin = from.deps.begin() + change.first_dep;
        change.first_dep = uint32_t(out->deps.size());
        out->deps.insert(out->deps.end(), deps_begin, deps_begin + change.dep_count);
        const uint32_t first_op = change.first_op;
        change.first_op = uint32_t(out->ops.size());
        for (uint32_t i = 0; i < change.op_count; ++i) {
            const Op& op = from.ops[first_op + i];
            // A text or bytes value gets its content copied into the new document's `data` and a
            // new offset there.
            Op copy = op;
            copy.first_pred = uint32_t(out->preds.size());
            out->preds.insert(out->preds.end(), from.preds.begin() + op.first_pred,
                              from.preds.begin() + op.first_pred + op.pred_count);
            if (std::holds_alternative<std::string>(op.value) || std::holds_alternative<Bytes>(op.value)) {
                out->set_data(copy, from.data_of(op));
            }
            out->ops.push_back(std::move(copy));
        }
        out->log.push_back(change);
    }
    // Nothing is pending: a merge commits the other side first.
    out->committed_ops = out->ops.size();
    return Document(std::move(out));
}

// One pair per write in the changes from `first` on, deletes included; a key written twice appears
// twice.
std::vector<std::pair<ObjId, std::string>> Document::keys_written_since(size_t first) const {
    std::vector<std::pair<ObjId, std::string>> out;
    for (size_t c = std::min(first, s_->log.size()); c < s_->log.size(); ++c) {
        const Change& change = s_->log[c];
        for (uint32_t i = 0; i < change.op_count; ++i) {
            const Op& op = s_->ops[change.first_op + i];
            out.emplace_back(ObjId{op.obj}, op.key);
        }
    }
    return out;
}

std::vector<std::pair<ObjId, std::string>> Document::keys_pending() const {
    std::vector<std::pair<ObjId, std::string>> out;
    // The writes not yet committed, in the order they were made.
    for (size_t i = s_->committed_ops; i < s_->ops.size(); ++i) out.emplace_back(ObjId{s_->ops[i].obj}, s_->ops[i].key);
    return out;
}

}  // namespace mavo::doc
