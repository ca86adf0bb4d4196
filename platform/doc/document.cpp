#include "platform/doc/document.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "platform/base/blake3.h"
#include "platform/base/text.h"
#include "platform/base/uuid.h"
#include "platform/doc/codec.h"

namespace mavo::doc {

namespace {

// A write's id: the Lamport counter and the writer's index in the document's actor table.
struct OpRef {
    uint64_t counter = 0;
    uint32_t actor = 0;
    bool operator==(const OpRef&) const = default;
};

enum class Action : uint8_t { Put, MakeMap, Delete };

struct Op {
    uint32_t obj = 0;
    std::string key;
    Action action = Action::Put;
    Scalar value;
    std::vector<OpRef> preds;
};

struct DepRef {
    uint32_t actor = 0;
    uint64_t seq = 0;
    auto operator<=>(const DepRef&) const = default;
};

struct Change {
    uint32_t actor = 0;
    uint64_t seq = 0;
    uint64_t start_op = 0;
    std::vector<DepRef> deps;
    std::vector<Op> ops;
};

struct Entry {
    OpRef id;
    Value value;
    uint32_t succ = 0;  // how many writes overwrote this one
};

struct Register {
    std::vector<Entry> entries;
    std::vector<uint32_t> visible;  // indices of the entries nothing has overwritten
};

struct Object {
    uint32_t parent = 0;
    std::string key;
    std::map<std::string, Register, std::less<>> props;
    std::map<std::string, uint32_t, std::less<>> children;
};

// Encoded value tags.
enum Tag : uint8_t {
    TAG_NULL = 0,
    TAG_FALSE = 1,
    TAG_TRUE = 2,
    TAG_INT = 3,
    TAG_UINT = 4,
    TAG_F64 = 5,
    TAG_TEXT = 6,
    TAG_BYTES = 7,
    TAG_MAP = 8,
    TAG_DELETE = 9,
};

ActorId random_actor() {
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
    std::copy_n(digest.begin(), actor.size(), actor.begin());
    return actor;
}

Err<std::string> corrupt(std::string_view what) { return err(fmt::format("corrupt document: {}", what)); }

}  // namespace

struct Document::State {
    std::vector<ActorId> actors;
    std::map<ActorId, uint32_t> actor_index;
    std::vector<uint64_t> seq_of;      // last change sequence number seen per actor
    std::vector<uint64_t> last_op_of;  // last op counter seen per actor
    uint32_t self = 0;
    uint64_t max_op = 0;

    std::vector<Object> objects;
    std::vector<Change> log;
    std::set<DepRef> heads;

    struct Checkpoint {
        size_t log_size = 0;
        size_t objects_size = 0;
        size_t actors_size = 0;
        std::set<DepRef> heads;
        std::vector<uint64_t> seq_of;
        std::vector<uint64_t> last_op_of;
        uint64_t max_op = 0;
    };
    std::vector<Op> pending;
    uint64_t pending_start = 0;
    Checkpoint pending_checkpoint;

    State() { objects.emplace_back(); }

    // ---- ids --------------------------------------------------------------------------------

    bool less(const OpRef& a, const OpRef& b) const {
        if (a.counter != b.counter) return a.counter < b.counter;
        return actors[a.actor] < actors[b.actor];
    }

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
        if (obj.index >= objects.size()) return err(fmt::format("unknown object {}", obj.index));
        return Ok{};
    }

    uint32_t child_object(uint32_t parent, std::string_view key) {
        auto& children = objects[parent].children;
        if (auto it = children.find(key); it != children.end()) return it->second;
        uint32_t index = uint32_t(objects.size());
        Object child;
        child.parent = parent;
        child.key = std::string(key);
        objects.push_back(std::move(child));
        objects[parent].children.emplace(std::string(key), index);
        return index;
    }

    // ---- applying and undoing single writes -------------------------------------------------

    static int find_entry(const Register& reg, const OpRef& id) {
        // Overwrites usually name the newest entries, so the search runs from the back.
        for (size_t i = reg.entries.size(); i > 0; --i) {
            if (reg.entries[i - 1].id == id) return int(i - 1);
        }
        return -1;
    }

    static void hide(Register& reg, uint32_t index) {
        auto it = std::find(reg.visible.begin(), reg.visible.end(), index);
        if (it != reg.visible.end()) reg.visible.erase(it);
    }

    Status apply_op(const Op& op, OpRef id) {
        if (op.obj >= objects.size()) return corrupt("write to an unknown object");
        auto& props = objects[op.obj].props;
        auto reg_it = props.find(op.key);
        std::vector<uint32_t> overwritten;
        overwritten.reserve(op.preds.size());
        for (const auto& pred : op.preds) {
            int index = reg_it == props.end() ? -1 : find_entry(reg_it->second, pred);
            if (index < 0) return corrupt("a write overwrites an unknown value");
            overwritten.push_back(uint32_t(index));
        }
        if (op.action == Action::Delete && reg_it == props.end()) return Ok{};
        if (reg_it == props.end()) reg_it = props.emplace(op.key, Register{}).first;
        Register& reg = reg_it->second;
        for (uint32_t index : overwritten) {
            if (reg.entries[index].succ++ == 0) hide(reg, index);
        }
        if (op.action == Action::Put) {
            reg.entries.push_back(Entry{id, to_value(op.value), 0});
        } else if (op.action == Action::MakeMap) {
            uint32_t child = child_object(op.obj, op.key);
            // child_object may have grown `objects`; `reg` lives in a map node and stays valid.
            reg.entries.push_back(Entry{id, ObjId{child}, 0});
        } else {
            return Ok{};
        }
        reg.visible.push_back(uint32_t(reg.entries.size() - 1));
        return Ok{};
    }

    // Exact inverse of apply_op; writes are undone newest first, so an appended entry is the
    // last of its register.
    void unapply_op(const Op& op) {
        auto& props = objects[op.obj].props;
        auto reg_it = props.find(op.key);
        if (reg_it == props.end()) return;
        Register& reg = reg_it->second;
        if (op.action != Action::Delete) {
            hide(reg, uint32_t(reg.entries.size() - 1));
            reg.entries.pop_back();
        }
        for (const auto& pred : op.preds) {
            int index = find_entry(reg, pred);
            if (index >= 0 && --reg.entries[size_t(index)].succ == 0) reg.visible.push_back(uint32_t(index));
        }
        if (reg.entries.empty()) props.erase(reg_it);
    }

    // ---- changes ----------------------------------------------------------------------------

    void record_change(Change change) {
        for (const auto& dep : change.deps) heads.erase(dep);
        heads.insert(DepRef{change.actor, change.seq});
        seq_of[change.actor] = change.seq;
        uint64_t last = change.start_op + change.ops.size() - 1;
        last_op_of[change.actor] = last;
        max_op = std::max(max_op, last);
        log.push_back(std::move(change));
    }

    // Applies every write of a change that passed its header checks; all or nothing.
    Status apply_change_ops(const Change& change) {
        for (size_t i = 0; i < change.ops.size(); ++i) {
            const Op& op = change.ops[i];
            OpRef id{change.start_op + i, change.actor};
            for (const auto& pred : op.preds) {
                if (pred.counter >= id.counter) return undo_ops(change, i, corrupt("a write overwrites a later one"));
            }
            if (auto st = apply_op(op, id); !st) return undo_ops(change, i, err(st.error()));
        }
        return Ok{};
    }

    Status undo_ops(const Change& change, size_t applied, Err<std::string> failure) {
        for (size_t i = applied; i > 0; --i) unapply_op(change.ops[i - 1]);
        return failure;
    }

    Status check_change_header(const Change& change) const {
        if (change.actor >= actors.size()) return corrupt("change by an unknown actor");
        if (change.seq != seq_of[change.actor] + 1) return corrupt("changes of an actor out of sequence");
        if (change.ops.empty()) return corrupt("empty change");
        if (change.start_op <= last_op_of[change.actor]) return corrupt("write ids out of order");
        if (change.start_op > std::numeric_limits<uint64_t>::max() - change.ops.size()) return corrupt("write id overflow");
        for (const auto& dep : change.deps) {
            if (dep.actor >= actors.size() || dep.seq == 0 || dep.seq > seq_of[dep.actor]) {
                return corrupt("change depends on an unknown change");
            }
        }
        return Ok{};
    }

    // ---- checkpoints ------------------------------------------------------------------------

    Checkpoint checkpoint() const {
        return Checkpoint{log.size(), objects.size(), actors.size(), heads, seq_of, last_op_of, max_op};
    }

    void restore(Checkpoint cp) {
        for (size_t c = log.size(); c > cp.log_size; --c) {
            const Change& change = log[c - 1];
            for (size_t i = change.ops.size(); i > 0; --i) unapply_op(change.ops[i - 1]);
        }
        log.resize(cp.log_size);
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

    std::vector<OpRef> visible_ids(uint32_t obj, std::string_view key) const {
        std::vector<OpRef> ids;
        const auto& props = objects[obj].props;
        if (auto it = props.find(key); it != props.end()) {
            for (uint32_t index : it->second.visible) ids.push_back(it->second.entries[index].id);
        }
        return ids;
    }

    Status local_op(Op op) {
        if (pending.empty()) {
            pending_checkpoint = checkpoint();
            pending_start = max_op + 1;
        }
        OpRef id{max_op + 1, self};
        if (auto st = apply_op(op, id); !st) return st;
        max_op = id.counter;
        pending.push_back(std::move(op));
        return Ok{};
    }

    void commit() {
        if (pending.empty()) return;
        Change change;
        change.actor = self;
        change.seq = seq_of[self] + 1;
        change.start_op = pending_start;
        change.deps.assign(heads.begin(), heads.end());
        change.ops = std::move(pending);
        pending.clear();
        record_change(std::move(change));
    }

    void rollback() {
        for (size_t i = pending.size(); i > 0; --i) unapply_op(pending[i - 1]);
        pending.clear();
        restore(std::move(pending_checkpoint));
        pending_checkpoint = Checkpoint{};
    }

    // ---- reading ----------------------------------------------------------------------------

    const Register* find_register(ObjId obj, std::string_view key) const {
        const auto& props = objects[obj.index].props;
        auto it = props.find(key);
        return it == props.end() ? nullptr : &it->second;
    }

    std::vector<const Entry*> sorted_visible(const Register& reg) const {
        std::vector<const Entry*> out;
        out.reserve(reg.visible.size());
        for (uint32_t index : reg.visible) out.push_back(&reg.entries[index]);
        std::sort(out.begin(), out.end(), [this](const Entry* a, const Entry* b) { return less(a->id, b->id); });
        return out;
    }

    // ---- encoding ---------------------------------------------------------------------------

    static void encode_value(codec::Writer& w, const Op& op) {
        if (op.action == Action::MakeMap) return w.u8(TAG_MAP);
        if (op.action == Action::Delete) return w.u8(TAG_DELETE);
        std::visit(
            [&w](const auto& v) {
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
                } else if constexpr (std::is_same_v<T, std::string>) {
                    w.u8(TAG_TEXT);
                    w.str(v);
                } else {
                    w.u8(TAG_BYTES);
                    w.str(v.data);
                }
            },
            op.value);
    }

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
        for (uint32_t a : used) w.bytes(std::string_view(reinterpret_cast<const char*>(actors[a].data()), actors[a].size()));
        w.uvar(objects.size() - 1);
        for (size_t i = 1; i < objects.size(); ++i) {
            w.uvar(objects[i].parent);
            w.str(objects[i].key);
        }
        w.uvar(log.size());
        for (const auto& change : log) {
            w.uvar(remap[change.actor]);
            w.uvar(change.seq);
            w.uvar(change.start_op);
            w.uvar(change.deps.size());
            for (const auto& dep : change.deps) {
                w.uvar(remap[dep.actor]);
                w.uvar(dep.seq);
            }
            w.uvar(change.ops.size());
            for (const auto& op : change.ops) {
                w.uvar(op.obj);
                w.str(op.key);
                encode_value(w, op);
                w.uvar(op.preds.size());
                for (const auto& pred : op.preds) {
                    w.uvar(pred.counter);
                    w.uvar(remap[pred.actor]);
                }
            }
        }
        return std::move(w.out());
    }

    // ---- decoding ---------------------------------------------------------------------------

    static Status read_pair(codec::Reader& r, uint64_t& first, uint64_t& second) {
        auto a = r.uvar();
        if (!a) return err(a.error());
        auto b = r.uvar();
        if (!b) return err(b.error());
        first = *a;
        second = *b;
        return Ok{};
    }

    static Result<std::string> read_text(codec::Reader& r) {
        auto s = r.str();
        if (!s) return err(s.error());
        if (!text::is_valid_utf8(*s)) return corrupt("text is not valid UTF-8");
        return std::string(*s);
    }

    static Status read_value(codec::Reader& r, Op& op) {
        auto tag = r.u8();
        if (!tag) return err(tag.error());
        switch (*tag) {
            case TAG_NULL: op.value = Null{}; return Ok{};
            case TAG_FALSE: op.value = false; return Ok{};
            case TAG_TRUE: op.value = true; return Ok{};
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
                op.value = std::move(*v);
                return Ok{};
            }
            case TAG_BYTES: {
                auto v = r.str();
                if (!v) return err(v.error());
                op.value = Bytes{std::string(*v)};
                return Ok{};
            }
            case TAG_MAP: op.action = Action::MakeMap; return Ok{};
            case TAG_DELETE: op.action = Action::Delete; return Ok{};
            default: return corrupt(fmt::format("unknown value tag {}", *tag));
        }
    }

    Result<Op> read_op(codec::Reader& r) {
        Op op;
        auto obj = r.uvar();
        if (!obj) return err(obj.error());
        if (*obj >= objects.size()) return corrupt("write to an unknown object");
        op.obj = uint32_t(*obj);
        auto key = read_text(r);
        if (!key) return err(key.error());
        op.key = std::move(*key);
        if (auto st = read_value(r, op); !st) return err(st.error());
        auto preds = r.count(2);
        if (!preds) return err(preds.error());
        op.preds.reserve(*preds);
        for (size_t i = 0; i < *preds; ++i) {
            uint64_t counter = 0, actor = 0;
            if (auto st = read_pair(r, counter, actor); !st) return err(st.error());
            if (actor >= actors.size()) return corrupt("write by an unknown actor");
            op.preds.push_back(OpRef{counter, uint32_t(actor)});
        }
        return op;
    }

    Result<Change> read_change(codec::Reader& r) {
        Change change;
        uint64_t actor = 0;
        if (auto st = read_pair(r, actor, change.seq); !st) return err(st.error());
        if (actor >= actors.size()) return corrupt("change by an unknown actor");
        change.actor = uint32_t(actor);
        auto start_op = r.uvar();
        if (!start_op) return err(start_op.error());
        change.start_op = *start_op;
        auto deps = r.count(2);
        if (!deps) return err(deps.error());
        change.deps.reserve(*deps);
        for (size_t i = 0; i < *deps; ++i) {
            uint64_t actor = 0, seq = 0;
            if (auto st = read_pair(r, actor, seq); !st) return err(st.error());
            if (actor >= actors.size()) return corrupt("change depends on an unknown actor");
            change.deps.push_back(DepRef{uint32_t(actor), seq});
        }
        auto ops = r.count(4);
        if (!ops) return err(ops.error());
        change.ops.reserve(*ops);
        for (size_t i = 0; i < *ops; ++i) {
            auto op = read_op(r);
            if (!op) return err(op.error());
            // A map write creates its map here, so later writes in the same change can name it.
            if (op->action == Action::MakeMap) child_object(op->obj, op->key);
            change.ops.push_back(std::move(*op));
        }
        return change;
    }

    Status decode(std::string_view body) {
        codec::Reader r(body);
        auto actor_count = r.count(16);
        if (!actor_count) return err(actor_count.error());
        for (size_t i = 0; i < *actor_count; ++i) {
            auto raw = r.fixed(16);
            if (!raw) return err(raw.error());
            ActorId actor;
            std::memcpy(actor.data(), raw->data(), actor.size());
            if (add_actor(actor) != i) return corrupt("an actor is listed twice");
        }
        auto object_count = r.count(2);
        if (!object_count) return err(object_count.error());
        for (size_t i = 0; i < *object_count; ++i) {
            auto parent = r.uvar();
            if (!parent) return err(parent.error());
            if (*parent >= objects.size()) return corrupt("a map inside an unknown map");
            auto key = read_text(r);
            if (!key) return err(key.error());
            size_t before = objects.size();
            child_object(uint32_t(*parent), *key);
            if (objects.size() == before) return corrupt("a map is listed twice");
        }
        auto change_count = r.count(5);
        if (!change_count) return err(change_count.error());
        log.reserve(*change_count);
        for (size_t i = 0; i < *change_count; ++i) {
            auto change = read_change(r);
            if (!change) return err(change.error());
            if (auto st = check_change_header(*change); !st) return st;
            if (auto st = apply_change_ops(*change); !st) return st;
            record_change(std::move(*change));
        }
        if (!r.at_end()) return corrupt("trailing bytes");
        return Ok{};
    }

    // ---- merging ----------------------------------------------------------------------------

    Status merge_from(const State& other) {
        std::vector<uint32_t> actor_map(other.actors.size());
        for (size_t i = 0; i < other.actors.size(); ++i) actor_map[i] = add_actor(other.actors[i]);
        std::vector<uint32_t> obj_map(other.objects.size(), 0);
        for (size_t i = 1; i < other.objects.size(); ++i) {
            obj_map[i] = child_object(obj_map[other.objects[i].parent], other.objects[i].key);
        }
        for (const auto& theirs : other.log) {
            uint32_t actor = actor_map[theirs.actor];
            if (theirs.seq <= seq_of[actor]) continue;
            Change change;
            change.actor = actor;
            change.seq = theirs.seq;
            change.start_op = theirs.start_op;
            change.deps.reserve(theirs.deps.size());
            for (const auto& dep : theirs.deps) change.deps.push_back(DepRef{actor_map[dep.actor], dep.seq});
            change.ops.reserve(theirs.ops.size());
            for (const auto& op : theirs.ops) {
                Op mine{obj_map[op.obj], op.key, op.action, op.value, {}};
                mine.preds.reserve(op.preds.size());
                for (const auto& pred : op.preds) mine.preds.push_back(OpRef{pred.counter, actor_map[pred.actor]});
                change.ops.push_back(std::move(mine));
            }
            if (auto st = check_change_header(change); !st) return st;
            if (auto st = apply_change_ops(change); !st) return st;
            record_change(std::move(change));
        }
        return Ok{};
    }
};

Document::Document() : s_(std::make_unique<State>()) { s_->self = s_->add_actor(random_actor()); }
Document::Document(std::unique_ptr<State> state) : s_(std::move(state)) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Result<Document> Document::load(std::string_view bytes, const LoadLimits& limits) {
    // zlib counts in 32 bits; nothing this engine stores comes near that.
    constexpr size_t k_hard_limit = (size_t(1) << 31) - 1;
    size_t max_input = std::min(limits.max_bytes, k_hard_limit);
    size_t max_body = max_input > k_hard_limit / std::max<size_t>(limits.max_expansion, 1)
                          ? k_hard_limit
                          : max_input * std::max<size_t>(limits.max_expansion, 1);
    auto body = codec::unseal(bytes, max_input, max_body);
    if (!body) return err(body.error());
    auto state = std::make_unique<State>();
    if (auto st = state->decode(*body); !st) return err(st.error());
    state->self = state->add_actor(random_actor());
    return Document(std::move(state));
}

std::string Document::save() {
    s_->commit();
    return codec::seal(s_->encode());
}

Result<std::optional<Value>> Document::get(ObjId obj, std::string_view key) const {
    if (auto st = s_->check_obj(obj); !st) return err(st.error());
    const Register* reg = s_->find_register(obj, key);
    if (reg == nullptr || reg->visible.empty()) return std::optional<Value>();
    const Entry* winner = nullptr;
    for (uint32_t index : reg->visible) {
        const Entry& e = reg->entries[index];
        if (winner == nullptr || s_->less(winner->id, e.id)) winner = &e;
    }
    return std::optional<Value>(winner->value);
}

Result<std::vector<Value>> Document::get_all(ObjId obj, std::string_view key) const {
    if (auto st = s_->check_obj(obj); !st) return err(st.error());
    std::vector<Value> values;
    if (const Register* reg = s_->find_register(obj, key)) {
        for (const Entry* e : s_->sorted_visible(*reg)) values.push_back(e->value);
    }
    return values;
}

Result<std::vector<std::string>> Document::keys(ObjId obj) const {
    if (auto st = s_->check_obj(obj); !st) return err(st.error());
    std::vector<std::string> out;
    for (const auto& [key, reg] : s_->objects[obj.index].props) {
        if (!reg.visible.empty()) out.push_back(key);
    }
    return out;
}

Status Document::put(ObjId obj, std::string_view key, const Scalar& value) {
    if (auto st = s_->check_obj(obj); !st) return st;
    if (!text::is_valid_utf8(key)) return err("key is not valid UTF-8");
    if (auto* t = std::get_if<std::string>(&value); t && !text::is_valid_utf8(*t)) return err("text is not valid UTF-8");
    return s_->local_op(Op{obj.index, std::string(key), Action::Put, value, s_->visible_ids(obj.index, key)});
}

Result<ObjId> Document::put_map(ObjId obj, std::string_view key) {
    if (auto st = s_->check_obj(obj); !st) return err(st.error());
    if (!text::is_valid_utf8(key)) return err("key is not valid UTF-8");
    auto ids = s_->visible_ids(obj.index, key);
    if (auto st = s_->local_op(Op{obj.index, std::string(key), Action::MakeMap, Null{}, std::move(ids)}); !st) {
        return err(st.error());
    }
    uint32_t child = s_->child_object(obj.index, key);
    // The map at this path may hold values from an earlier life; a new map starts empty here,
    // while writes another replica makes concurrently still arrive with a merge.
    std::vector<std::string> old_keys;
    for (const auto& [k, reg] : s_->objects[child].props) {
        if (!reg.visible.empty()) old_keys.push_back(k);
    }
    for (auto& k : old_keys) {
        auto preds = s_->visible_ids(child, k);
        if (auto st = s_->local_op(Op{child, std::move(k), Action::Delete, Null{}, std::move(preds)}); !st) {
            return err(st.error());
        }
    }
    return ObjId{child};
}

void Document::commit() { s_->commit(); }

void Document::rollback() {
    if (!s_->pending.empty()) s_->rollback();
}

size_t Document::pending_ops() const { return s_->pending.size(); }

Status Document::merge(Document& other) {
    s_->commit();
    if (&other == this) return Ok{};
    other.s_->commit();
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
    std::sort(out.begin(), out.end());
    return out;
}

ActorId Document::actor_id() const { return s_->actors[s_->self]; }

}  // namespace mavo::doc
