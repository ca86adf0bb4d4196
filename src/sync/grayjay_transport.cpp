#include "sync/grayjay_transport.h"

#include <string.h>

#include <chrono>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "platform/base/text.h"
#include "sync/grayjay_records.h"

namespace reko {

namespace {

using sync_transport::SyncDeviceInfo;
using sync_transport::SyncEvent;
using sync_transport::SyncSession;
namespace event = sync_transport::sync_event;

constexpr size_t k_max_addresses = 8;
constexpr size_t k_max_address_bytes = 255;
constexpr size_t k_max_pairing_code_bytes = 1024;
constexpr auto k_exchange_grace = std::chrono::milliseconds(500);

// The reader's text about an invite that did not read, without any of the invite's own text: a
// quoted value or the input the reader saw last could be its pairing code.
std::string without_invite_text(std::string text) {
    const size_t cut = std::min(text.find("; last read"), text.find('"'));
    if (cut != std::string::npos) text.resize(cut);
    return text;
}

std::string_view text_of(std::span<const uint8_t> bytes) { return as_text(bytes); }

mavo::Err<SyncError> pairing_error(std::string detail) { return mavo::err(SyncError::pairing(std::move(detail))); }

void wipe(std::string& text) {
    if (!text.empty()) ::explicit_bzero(text.data(), text.size());
    text.clear();
}

void wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

// The peer closed the connection, or said nothing more until the socket's time-out: the end of
// what it had to send. Anything else it did wrong is a failure of the exchange.
bool ends_exchange(const SyncError& error) {
    if (error.kind() != SyncError::Kind::Transport) return false;
    for (const mavo_wire::IoError& io : {mavo_wire::IoError::unexpected_eof(), mavo_wire::IoError::timed_out(),
                                         mavo_wire::IoError::from_errno(ECONNRESET)})
        if (error == SyncError::from_io(io)) return true;
    return false;
}

// An invite given as base64: the whole text when it decodes to a device record (standard base64
// may itself hold '/'), else the part after its last '/' or ':', as the end of a link.
SyncResult<SyncDeviceInfo> read_encoded_invite(std::string_view text) {
    if (auto whole = sync_transport::decode_base64_lenient(text)) {
        if (whole->size() <= k_max_invite_bytes) {
            auto info = read_device_info(text_of(*whole));
            wipe(*whole);
            if (info) return std::move(*info);
        } else {
            wipe(*whole);
        }
    }
    const size_t cut = text.find_last_of("/:");
    const std::string_view part = cut == std::string_view::npos ? text : text.substr(cut + 1);
    auto decoded = sync_transport::decode_base64_lenient(part);
    if (!decoded) return mavo::err(decoded.error());
    if (decoded->size() > k_max_invite_bytes) {
        wipe(*decoded);
        return pairing_error("decoded pairing invite is too large");
    }
    auto info = read_device_info(text_of(*decoded));
    wipe(*decoded);
    if (!info) return pairing_error("unrecognized pairing blob: " + without_invite_text(info.error()));
    return std::move(*info);
}

}  // namespace

SyncResult<void> validate_device_info(const SyncDeviceInfo& info) {
    auto key = sync_transport::decode_base64_lenient(info.public_key);
    if (!key) return mavo::err(key.error());
    bool sound = key->size() == mavo_wire::noise::DHLEN && !info.addresses.empty() &&
                 info.addresses.size() <= k_max_addresses && info.port >= 1 && info.port <= 65535 &&
                 (!info.pairing_code || info.pairing_code->size() <= k_max_pairing_code_bytes);
    for (const std::string& address : info.addresses)
        if (address.empty() || address.size() > k_max_address_bytes) sound = false;
    if (!sound) return pairing_error("pairing metadata is malformed or exceeds its bounds");
    return {};
}

GrayjayTransport::GrayjayTransport(const DeviceKeyPair& key_pair, std::string_view display_name)
    : own_key_(device_public_key_text(key_pair)) {
    auto noise_pair = mavo_wire::noise::key_pair_from_private(key_pair.private_key);
    if (noise_pair) settings_.key_pair = std::move(*noise_pair);
    // Both lengths of the announcement are one byte.
    settings_.display_name = std::string(mavo::text::utf8_prefix(display_name, k_max_display_name_bytes));
}

SyncResult<std::string> GrayjayTransport::pair(std::string_view invite) {
    const std::string_view text = mavo::text::trim(invite);
    if (text.empty() || text.size() > k_max_invite_bytes) return pairing_error("pairing invite is empty or too large");

    auto read = read_device_info(text);
    SyncResult<SyncDeviceInfo> info = read ? SyncResult<SyncDeviceInfo>(std::move(*read)) : read_encoded_invite(text);
    if (!info) return mavo::err(info.error());
    // The pairing code is wiped on every way out.
    struct CodeWipe {
        std::optional<std::string>& code;
        ~CodeWipe() {
            if (code) wipe(*code);
        }
    } code_wipe{info->pairing_code};

    if (auto valid = validate_device_info(*info); !valid) return mavo::err(valid.error());
    std::optional<std::string> code;
    if (info->pairing_code && !info->pairing_code->empty()) code = info->pairing_code;
    struct SentWipe {
        std::optional<std::string>& code;
        ~SentWipe() {
            if (code) wipe(*code);
        }
    } sent_wipe{code};
    info->pairing_code.reset();

    auto session = sync_transport::connect_peer(settings_, *info, code);
    if (!session) return mavo::err(session.error());
    std::string peer_id = session->peer_key;
    SyncDeviceInfo entry = *info;
    entry.public_key = peer_id;
    entry.pairing_code.reset();
    peers_[peer_id] = std::move(entry);
    return peer_id;
}

SyncResult<PulledChanges> GrayjayTransport::exchange_state(const std::string& peer_id) {
    auto found = peers_.find(peer_id);
    if (found == peers_.end()) return pairing_error("unknown peer " + peer_id);
    auto session = sync_transport::connect_peer(settings_, found->second, std::nullopt);
    if (!session) return mavo::err(session.error());

    const std::string request = write_state_exchange(SyncStateExchange{own_key_, -1, -1});
    auto sent = sync_transport::send_data(
        *session, uint8_t(DataSubopcode::StateExchange),
        std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()));
    if (!sent) return mavo::err(sent.error());

    PulledChanges pulled;
    bool have_subscriptions = false;
    const auto deadline = settings_.clock->now() + settings_.exchange_timeout;
    while (settings_.clock->now() < deadline) {
        auto next = sync_transport::receive_packet(*session, deadline);
        if (!next) {
            if (ends_exchange(next.error())) break;
            // A device that breaks the protocol gets nothing of what it sent imported.
            return mavo::err(next.error());
        }
        if (!*next) break;
        if (const auto* data = std::get_if<event::Data>(&**next)) {
            if (data->subopcode == uint8_t(DataSubopcode::Subscriptions)) {
                if (auto package = read_subscriptions_package(text_of(data->payload))) {
                    pulled.subscriptions = subscription_urls(package->subscriptions);
                    have_subscriptions = true;
                }
            } else if (data->subopcode == uint8_t(DataSubopcode::History)) {
                auto history = read_history_list(text_of(data->payload));
                pulled.history = history ? history_urls(*history) : std::vector<std::string>{};
            }
        }
        if (have_subscriptions && settings_.clock->now() + k_exchange_grace >= deadline) break;
    }
    return pulled;
}

SyncResult<void> GrayjayTransport::push_subscriptions(const std::string& peer_id,
                                                      const std::vector<std::string>& channel_ids) {
    auto found = peers_.find(peer_id);
    if (found == peers_.end()) return pairing_error("unknown peer " + peer_id);
    auto session = sync_transport::connect_peer(settings_, found->second, std::nullopt);
    if (!session) return mavo::err(session.error());
    const std::string package =
        write_subscriptions_package(SyncSubscriptionsPackage{subscriptions_for(channel_ids, unix_seconds_now()), {}});
    auto sent = sync_transport::send_data(*session, uint8_t(DataSubopcode::Subscriptions),
                                          std::span(reinterpret_cast<const uint8_t*>(package.data()), package.size()));
    if (!sent) return mavo::err(sent.error());
    return {};
}

SyncResult<void> GrayjayTransport::restore_peer(const PeerDescriptor& descriptor) {
    SyncDeviceInfo info{descriptor.public_key, descriptor.addresses, descriptor.port, std::nullopt};
    if (!validate_device_info(info)) return mavo::err(SyncError::peer_store("stored peer connection metadata is invalid"));
    peers_[descriptor.public_key] = std::move(info);
    return {};
}

void GrayjayTransport::forget_peer(const std::string& peer_id) { peers_.erase(peer_id); }

std::optional<PeerDescriptor> GrayjayTransport::peer_route(const std::string& peer_id) const {
    auto found = peers_.find(peer_id);
    if (found == peers_.end()) return std::nullopt;
    return PeerDescriptor{found->second.public_key, found->second.addresses, found->second.port};
}

}  // namespace reko
