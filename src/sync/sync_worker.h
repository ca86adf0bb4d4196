#pragma once
// The device-sync worker: one thread that owns the transport and the peer list, takes commands
// from the window, and reports status sentences and pulled changes back.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/channel.h"
#include "platform/wire/interrupt.h"
#include "sync/device_sync.h"
#include "sync/device_sync_transport.h"
#include "sync/peer_store.h"

namespace reko {

inline constexpr std::string_view k_sync_thread_name = "reko-grayjay-sync";
inline constexpr std::chrono::seconds k_sync_idle_interval{300};

class SyncWorker {
public:
    // `stop` is raised by the handle when it goes; the transport's waits end with it.
    SyncWorker(mavo::channel::Receiver<SyncCommand> commands, mavo::channel::Sender<SyncUpdate> updates,
               std::unique_ptr<DeviceSyncTransport> transport, std::string own_key, std::filesystem::path store_path,
               std::shared_ptr<const mavo_wire::Interrupt> stop,
               std::chrono::milliseconds idle_interval = k_sync_idle_interval);

    // Loads the peers, restores the active ones and serves commands until Shutdown, the stop
    // signal, or the window's end of the queue going away.
    void run();

private:
    bool start();
    bool stopping() const { return stop_->raised(); }
    // The next command: one held back while coalescing first, else from the queue.
    mavo::channel::RecvResult<SyncCommand> next_command();
    void handle(SyncCommand command);
    void pair(PairingInvite& invite);
    void approve(const std::string& peer_id);
    void revoke(const std::string& peer_id);
    void sync(LibrarySnapshot snapshot);

    // Writes `next`; on success it becomes the list.
    bool commit(std::vector<PeerRecord> next);
    SyncResult<void> write(const std::vector<PeerRecord>& peers);
    // `pass` names the sync pass the status reports on; 0 for any other status.
    void publish(uint8_t kind, std::string text, uint64_t pass = 0);

    mavo::channel::Receiver<SyncCommand> commands_;
    mavo::channel::Sender<SyncUpdate> updates_;
    std::unique_ptr<DeviceSyncTransport> transport_;
    std::string own_key_;
    peer_store::Location store_;
    std::shared_ptr<const mavo_wire::Interrupt> stop_;
    std::chrono::milliseconds idle_interval_;
    std::vector<PeerRecord> peers_;
    // Active peers whose stored route could not be restored; they stay out of sync passes.
    std::set<std::string> unrestored_;
    // Passes so far; the idle wait asks for the library only once the window has asked for one.
    uint64_t passes_ = 0;
    // A command taken from the queue while Sync commands waiting behind each other were merged.
    std::optional<SyncCommand> held_;
};

}  // namespace reko
