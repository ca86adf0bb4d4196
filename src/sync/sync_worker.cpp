#include "sync/sync_worker.h"

#include <string.h>

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/base/overloaded.h"
#include "sync/grayjay_transport.h"

namespace reko {

namespace {

constexpr const char* k_log_target = "reko::device_sync";
constexpr size_t k_name_key_chars = 8;

void wipe(std::string& text) {
    if (!text.empty()) ::explicit_bzero(text.data(), text.size());
    text.clear();
}

// Appends the items not seen yet, keeping the first occurrence and the order of arrival.
void add_unique(std::vector<std::string>& into, std::unordered_set<std::string>& seen,
                std::vector<std::string>& items) {
    for (std::string& item : items)
        if (!seen.contains(item)) {
            seen.insert(item);
            into.push_back(std::move(item));
        }
}

// Ids are compared in one form: a record written with its key in another base64 form is still
// the same device.
PeerRecord* find_record(std::vector<PeerRecord>& peers, const std::string& id) {
    const std::string wanted = canonical_key_text(id);
    auto it = std::find_if(peers.begin(), peers.end(),
                           [&](const PeerRecord& r) { return canonical_key_text(r.id) == wanted; });
    return it == peers.end() ? nullptr : &*it;
}

// Pairing never stops for good because of devices the user revoked long ago: the oldest revoked
// record gives way when the list is full.
bool drop_oldest_revoked(std::vector<PeerRecord>& peers) {
    auto oldest = peers.end();
    for (auto it = peers.begin(); it != peers.end(); ++it)
        if (it->revoked_at && (oldest == peers.end() || *it->revoked_at < *oldest->revoked_at)) oldest = it;
    if (oldest == peers.end()) return false;
    peers.erase(oldest);
    return true;
}

std::string_view no_active_peer_text(const std::vector<PeerRecord>& peers) {
    const bool waiting = std::any_of(peers.begin(), peers.end(),
                                     [](const PeerRecord& r) { return !r.revoked_at && r.pending_approval; });
    return waiting ? k_sync_text_approve_first : k_sync_text_pair_first;
}

}  // namespace

SyncWorker::SyncWorker(mavo::channel::Receiver<SyncCommand> commands, mavo::channel::Sender<SyncUpdate> updates,
                       std::unique_ptr<DeviceSyncTransport> transport, std::string own_key,
                       std::filesystem::path store_path, std::shared_ptr<const mavo_wire::Interrupt> stop,
                       std::chrono::milliseconds idle_interval)
    : commands_(std::move(commands)),
      updates_(std::move(updates)),
      transport_(std::move(transport)),
      own_key_(std::move(own_key)),
      store_{store_path, store_path},
      stop_(std::move(stop)),
      idle_interval_(idle_interval) {
    transport_->stop_on(stop_);
}

void SyncWorker::publish(uint8_t kind, std::string text, uint64_t pass) {
    SyncStatus status{std::move(text), own_key_, peers_, kind};
    status.pass = pass;
    (void)updates_.try_send(sync_update::Status{std::move(status)});
}

SyncResult<void> SyncWorker::write(const std::vector<PeerRecord>& peers) {
    return peer_store::write(store_.target, peers);
}

bool SyncWorker::commit(std::vector<PeerRecord> next) {
    auto written = write(next);
    if (!written) {
        publish(sync_kind::k_needs_attention, written.error().text());
        return false;
    }
    peers_ = std::move(next);
    return true;
}

bool SyncWorker::start() {
    auto loaded = peer_store::open(store_.path);
    if (!loaded) {
        mavo::log::warn(k_log_target, "peer store could not be read",
                        {mavo::log::field("error", loaded.error().text())});
        publish(sync_kind::k_needs_attention, loaded.error().text());
        return false;
    }
    peers_ = std::move(loaded->peers);
    store_ = std::move(loaded->location);
    if (loaded->made_private_at_next_write)
        mavo::log::warn(k_log_target,
                        "peer store is readable by others or reached through a link; the next save makes it private",
                        {mavo::log::field("path", store_.target.string())});

    // One stored device that cannot be restored is shown on its own row; the others still sync.
    std::optional<std::string> first_failure;
    for (PeerRecord& record : peers_) {
        if (!record.is_active()) continue;
        auto restored = transport_->restore_peer(record.descriptor);
        if (restored) continue;
        record.last_error = restored.error().text();
        unrestored_.insert(record.id);
        if (!first_failure) first_failure = fmt::format("Could not restore {}: {}", record.name, *record.last_error);
    }
    if (first_failure)
        publish(sync_kind::k_needs_attention, *first_failure);
    else if (has_active_peer(peers_))
        publish(sync_kind::k_ready, "Approved devices are ready to sync.");
    else
        publish(sync_kind::k_ready, std::string(no_active_peer_text(peers_)));
    return true;
}

mavo::channel::RecvResult<SyncCommand> SyncWorker::next_command() {
    if (held_) {
        SyncCommand command = std::move(*held_);
        held_.reset();
        return command;
    }
    return commands_.recv_until(std::chrono::steady_clock::now() + idle_interval_);
}

void SyncWorker::run() {
    if (!start()) return;
    while (!stopping()) {
        auto command = next_command();
        if (stopping()) break;
        if (command) {
            if (std::holds_alternative<sync_command::Shutdown>(*command)) break;
            handle(std::move(*command));
            continue;
        }
        if (command.error() == mavo::channel::RecvError::Closed) break;
        // The pass runs on the library as it is now, which only the window knows: it answers with
        // a Sync. A library kept from an earlier pass would tell the devices an old list.
        if (passes_ > 0 && has_active_peer(peers_)) (void)updates_.try_send(sync_update::LibraryWanted{});
    }
}

void SyncWorker::handle(SyncCommand command) {
    std::visit(mavo::Overloaded{
                   [&](sync_command::Pair& p) { pair(*p.invite); },
                   [&](sync_command::Approve& a) { approve(a.peer_id); },
                   [&](sync_command::Revoke& r) { revoke(r.peer_id); },
                   [&](sync_command::Sync& s) {
                       // Sync requests waiting right behind this one make a single pass with the
                       // newest library; the first other command waits for its turn after it.
                       LibrarySnapshot snapshot = std::move(s.snapshot);
                       while (!held_) {
                           auto next = commands_.try_recv();
                           if (!next) break;
                           if (auto* later = std::get_if<sync_command::Sync>(&*next))
                               snapshot = std::move(later->snapshot);
                           else
                               held_ = std::move(*next);
                       }
                       sync(std::move(snapshot));
                   },
                   [&](sync_command::Shutdown&) {},
               },
               command);
}

void SyncWorker::pair(PairingInvite& pending) {
    // Replaced by a newer invite and taken with it already: nothing is left to do.
    std::optional<std::string> invite = pending.take();
    if (!invite) return;
    publish(sync_kind::k_pairing, std::string(k_sync_text_connecting));
    PairingSteps steps;
    // A device revoked here is refused before anything is sent to it: reached, it would accept
    // the pairing and believe itself paired with a desktop that refuses it.
    steps.admit = [&](const std::string& id) -> SyncResult<void> {
        const PeerRecord* known = find_record(peers_, id);
        if (known && known->revoked_at) return mavo::err(SyncError::peer_revoked());
        return {};
    };
    steps.on_awaiting_approval = [&] { publish(sync_kind::k_pairing, "Waiting for approval on the other device…"); };
    auto paired = transport_->pair(*invite, steps);
    wipe(*invite);
    if (stopping()) return;
    if (!paired) {
        publish(sync_kind::k_needs_attention, paired.error().text());
        return;
    }
    const std::string& peer_id = *paired;
    auto fail = [&](SyncError error) {
        transport_->forget_peer(peer_id);
        publish(sync_kind::k_needs_attention, error.text());
    };

    std::vector<PeerRecord> next = peers_;
    PeerRecord* existing = find_record(next, peer_id);
    if (existing && existing->revoked_at) return fail(SyncError::peer_revoked());
    const std::optional<PeerDescriptor> route = transport_->peer_route(peer_id);
    if (!route) return fail(SyncError::peer_store("transport did not expose a public peer route"));

    const bool already_waiting = existing && existing->pending_approval;
    if (existing) {
        existing->descriptor = *route;
        existing->pending_approval = true;
        existing->last_error.reset();
    } else {
        if (next.size() >= peer_store::k_max_records && !drop_oldest_revoked(next))
            return fail(SyncError::peer_store("the approved-device limit has been reached"));
        PeerRecord record;
        record.id = peer_id;
        record.name = fmt::format("Grayjay {}", peer_id.substr(0, k_name_key_chars));
        record.descriptor = *route;
        record.approved_at = unix_seconds_now();
        record.pending_approval = true;
        next.push_back(std::move(record));
    }
    if (!commit(std::move(next))) return;
    unrestored_.erase(peer_id);
    if (already_waiting) {
        // Until the user approves it, the device is not reachable for sync passes.
        transport_->forget_peer(peer_id);
        publish(sync_kind::k_ready, std::string(k_sync_text_still_waiting));
        return;
    }
    publish(sync_kind::k_ready, "Device authenticated. Review its fingerprint and approve access.");
}

void SyncWorker::approve(const std::string& peer_id) {
    std::vector<PeerRecord> next = peers_;
    PeerRecord* record = find_record(next, peer_id);
    if (!record || record->revoked_at) return;
    // Reachable first, then written: a file never says a device is approved that this run
    // cannot sync with.
    auto restored = transport_->restore_peer(record->descriptor);
    if (!restored) return publish(sync_kind::k_needs_attention, restored.error().text());
    record->pending_approval = false;
    record->approved_at = unix_seconds_now();
    const std::string id = record->id;
    if (!commit(std::move(next))) {
        transport_->forget_peer(id);
        return;
    }
    unrestored_.erase(id);
    publish(sync_kind::k_ready, "Device approved. Sync is ready.");
}

void SyncWorker::revoke(const std::string& peer_id) {
    std::vector<PeerRecord> next = peers_;
    PeerRecord* record = find_record(next, peer_id);
    if (!record) return;
    record->revoked_at = unix_seconds_now();
    record->last_error.reset();
    const std::string id = record->id;
    if (!commit(std::move(next))) return;
    transport_->forget_peer(id);
    unrestored_.erase(id);
    publish(sync_kind::k_ready, "Device revoked. Its key can no longer sync.");
}

void SyncWorker::sync(LibrarySnapshot library) {
    const uint64_t pass = ++passes_;
    if (!has_active_peer(peers_)) {
        // Nothing to sync with: the pass would only claim an up-to-date state it never checked.
        if (auto written = write(peers_); !written)
            return publish(sync_kind::k_needs_attention, written.error().text(), pass);
        return publish(sync_kind::k_ready, std::string(no_active_peer_text(peers_)), pass);
    }
    publish(sync_kind::k_syncing, std::string(k_sync_text_syncing), pass);

    PulledChanges gathered;
    std::unordered_set<std::string> seen_subscriptions, seen_history;
    size_t failures = 0;
    for (PeerRecord& record : peers_) {
        if (!record.is_active()) continue;
        if (unrestored_.contains(record.id)) {
            // Its row keeps the reason it could not be restored.
            ++failures;
            continue;
        }
        // A window that is closing waits for nothing: no further device is called, and what this
        // pass learnt is dropped with it.
        if (stopping()) return;
        ExchangeOutcome exchanged = transport_->exchange_state(record.id);
        if (stopping()) return;
        add_unique(gathered.subscriptions, seen_subscriptions, exchanged.pulled.subscriptions);
        add_unique(gathered.history, seen_history, exchanged.pulled.history);
        if (exchanged.failure) {
            record.last_error = exchanged.failure->text();
            ++failures;
            continue;
        }
        auto pushed = transport_->push_subscriptions(record.id, library.links());
        if (stopping()) return;
        if (!pushed) {
            record.last_error = pushed.error().text();
            ++failures;
            continue;
        }
        record.last_sync_at = unix_seconds_now();
        record.last_error.reset();
    }

    auto written = write(peers_);
    if (!written) {
        ++failures;
        if (!peers_.empty()) peers_.front().last_error = written.error().text();
    }
    if (!gathered.subscriptions.empty() || !gathered.history.empty())
        (void)updates_.try_send(sync_update::Pulled{std::move(gathered), pass});
    if (failures == 0)
        publish(sync_kind::k_ready, "Device sync is up to date.", pass);
    else
        publish(sync_kind::k_needs_attention, fmt::format("{} device operation(s) failed.", failures), pass);
}

}  // namespace reko
