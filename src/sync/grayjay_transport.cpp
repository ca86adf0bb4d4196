#include "sync/grayjay_transport.h"

#include <string.h>

#include <chrono>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "sync/grayjay_records.h"

namespace reko {

namespace {

using mavo_wire::IoError;
using sync_transport::SyncDeviceInfo;
using sync_transport::SyncEvent;
using sync_transport::SyncSession;
namespace event = sync_transport::sync_event;

constexpr size_t k_max_addresses = 8;
constexpr size_t k_max_address_bytes = 255;
constexpr size_t k_max_pairing_code_bytes = 1024;
constexpr auto k_exchange_grace = std::chrono::milliseconds(500);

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

// Wipes a pairing code when it goes out of scope, on every way out.
struct CodeWipe {
    std::optional<std::string>& code;
    ~CodeWipe() {
        if (code) wipe(*code);
    }
};

// The device closed or reset the connection, said nothing more until a time-out, or was gone
// when a Ping was answered: the end of what it had to send, not a fault of the exchange.
bool device_finished(const SyncError& error) {
    const auto kind = error.io_kind();
    return kind == IoError::Kind::UnexpectedEof || kind == IoError::Kind::TimedOut ||
           kind == IoError::Kind::ConnectionReset || kind == IoError::Kind::BrokenPipe;
}

// An invite given as base64: the whole text when it decodes to a device record (standard base64
// may itself hold '/'), else the part after its last '/' or ':', as the end of a link.
SyncResult<SyncDeviceInfo> read_encoded_invite(std::string_view text) {
    if (auto whole = sync_transport::decode_base64_lenient(text)) {
        if (whole->size() <= k_max_invite_bytes) {
            auto info = read_device_info(text_of(*whole));
            // Decoded text that opens like JSON was meant as the record: say what is wrong with it.
            const bool json = !whole->empty() && whole->front() == '{';
            wipe(*whole);
            if (info) return std::move(*info);
            if (json) return pairing_error("unrecognized pairing blob: " + info.error());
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
    if (!info) return pairing_error("unrecognized pairing blob: " + info.error());
    return std::move(*info);
}

// The invite as a device record: JSON as it stands, else base64 of it. Text that opens like JSON
// is only ever JSON, so a record of the wrong shape is reported as such rather than as base64.
SyncResult<SyncDeviceInfo> read_invite(std::string_view text) {
    auto read = read_device_info(text);
    if (read) return std::move(*read);
    if (text.front() == '{') return pairing_error("unrecognized pairing blob: " + read.error());
    return read_encoded_invite(text);
}

}  // namespace

std::string canonical_key_text(std::string_view key_text) {
    auto bytes = sync_transport::decode_base64_lenient(key_text);
    if (!bytes) return std::string(key_text);
    return sync_transport::encode_base64(*bytes);
}

SyncResult<void> validate_device_info(const SyncDeviceInfo& info) {
    auto key = sync_transport::decode_base64_lenient(info.public_key);
    if (!key) return mavo::err(key.error());
    bool sound = key->size() == mavo_wire::noise::DHLEN && !info.addresses.empty() &&
                 info.addresses.size() <= k_max_addresses && info.port >= 1 && info.port <= 65535 &&
                 (!info.pairing_code || info.pairing_code->size() <= k_max_pairing_code_bytes);
    for (const std::string& address : info.addresses)
        if (address.empty() || address.size() > k_max_address_bytes) sound = false;
    if (!sound) return pairing_error("pairing metadata is malformed or exceeds its bounds");
    // A longer code does not fit the one-way pairing message and could never be sent.
    if (info.pairing_code && info.pairing_code->size() > k_max_sendable_pairing_code)
        return pairing_error(
            fmt::format("the pairing code is longer than the {} bytes a device accepts", k_max_sendable_pairing_code));
    return {};
}

SyncResult<std::unique_ptr<GrayjayTransport>> GrayjayTransport::create(const DeviceKeyPair& key_pair,
                                                                       std::string_view display_name) {
    auto noise_pair = mavo_wire::noise::key_pair_from_private(key_pair.private_key);
    // The handshakes prove the key its text names, so both halves must belong together.
    if (!noise_pair || noise_pair->public_key != key_pair.public_key)
        return mavo::err(SyncError::device_key("the device key cannot be used for the handshake"));
    std::unique_ptr<GrayjayTransport> transport(new GrayjayTransport());
    transport->own_key_ = device_public_key_text(key_pair);
    transport->settings_.key_pair = std::move(*noise_pair);
    // Both lengths of the announcement are one byte.
    transport->settings_.display_name = std::string(mavo::text::utf8_prefix(display_name, k_max_display_name_bytes));
    return transport;
}

const SyncDeviceInfo* GrayjayTransport::find(const std::string& peer_id) const {
    auto found = peers_.find(canonical_key_text(peer_id));
    return found == peers_.end() ? nullptr : &found->second;
}

SyncResult<std::string> GrayjayTransport::pair(std::string_view invite, const PairingSteps& steps) {
    const std::string_view text = mavo::text::trim(invite);
    if (text.empty()) return pairing_error("pairing invite is empty");
    if (text.size() > k_max_invite_bytes)
        return pairing_error(fmt::format("the invite is too long (more than {} bytes); copy it again from the device",
                                         k_max_invite_bytes));

    SyncResult<SyncDeviceInfo> info = read_invite(text);
    if (!info) return mavo::err(info.error());
    const CodeWipe invite_code{info->pairing_code};
    if (auto valid = validate_device_info(*info); !valid) return mavo::err(valid.error());
    if (steps.admit)
        if (auto admitted = steps.admit(canonical_key_text(info->public_key)); !admitted)
            return mavo::err(admitted.error());
    // Moved, not copied: the one buffer that holds the code is the one wiped.
    std::optional<std::string> code;
    if (info->pairing_code && !info->pairing_code->empty()) code = std::move(info->pairing_code);
    const CodeWipe sent_code{code};
    info->pairing_code.reset();

    auto session = sync_transport::connect_peer(settings_, *info, code, steps.on_awaiting_approval);
    if (!session) {
        if (session.error().kind() == SyncError::Kind::Refused) return pairing_error("the device refused the pairing");
        return mavo::err(session.error());
    }
    std::string peer_id = session->peer_key;
    SyncDeviceInfo entry = *info;
    entry.public_key = peer_id;
    peers_[peer_id] = std::move(entry);
    return peer_id;
}

ExchangeOutcome GrayjayTransport::exchange_state(const std::string& peer_id) {
    ExchangeOutcome outcome;
    const SyncDeviceInfo* peer = find(peer_id);
    if (!peer) {
        outcome.failure = SyncError::pairing("unknown peer " + peer_id);
        return outcome;
    }
    auto session = sync_transport::connect_peer(settings_, *peer, std::nullopt);
    if (!session) {
        outcome.failure = session.error();
        return outcome;
    }

    const std::string request = write_state_exchange(SyncStateExchange{own_key_, -1, -1});
    auto sent = sync_transport::send_data(*session, uint8_t(DataSubopcode::StateExchange),
                                          std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()));
    if (!sent) {
        outcome.failure = sent.error();
        return outcome;
    }

    PulledChanges& pulled = outcome.pulled;
    bool have_subscriptions = false;
    const auto deadline = settings_.clock->now() + settings_.exchange_timeout;
    while (settings_.clock->now() < deadline) {
        auto next = sync_transport::receive_packet(*session, deadline);
        if (!next) {
            // What arrived whole is kept either way; a device that broke the protocol (or our own
            // stop) is also reported.
            if (!device_finished(next.error())) outcome.failure = next.error();
            break;
        }
        if (!*next) break;
        if (const auto* data = std::get_if<event::Data>(&**next)) {
            if (data->subopcode == uint8_t(DataSubopcode::Subscriptions)) {
                if (auto urls = read_subscription_urls(text_of(data->payload))) {
                    pulled.subscriptions = std::move(*urls);
                    have_subscriptions = true;
                }
            } else if (data->subopcode == uint8_t(DataSubopcode::History)) {
                auto urls = read_history_urls(text_of(data->payload));
                pulled.history = urls ? std::move(*urls) : std::vector<std::string>{};
            }
        }
        if (have_subscriptions && settings_.clock->now() + k_exchange_grace >= deadline) break;
    }
    return outcome;
}

SyncResult<void> GrayjayTransport::push_subscriptions(const std::string& peer_id,
                                                      const std::vector<std::string>& channel_ids) {
    const SyncDeviceInfo* peer = find(peer_id);
    if (!peer) return pairing_error("unknown peer " + peer_id);
    auto session = sync_transport::connect_peer(settings_, *peer, std::nullopt);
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
    if (!validate_device_info(info))
        return mavo::err(SyncError::peer_store("stored peer connection metadata is invalid"));
    info.public_key = canonical_key_text(descriptor.public_key);
    peers_[info.public_key] = std::move(info);
    return {};
}

void GrayjayTransport::forget_peer(const std::string& peer_id) { peers_.erase(canonical_key_text(peer_id)); }

std::optional<PeerDescriptor> GrayjayTransport::peer_route(const std::string& peer_id) const {
    const SyncDeviceInfo* peer = find(peer_id);
    if (!peer) return std::nullopt;
    return PeerDescriptor{peer->public_key, peer->addresses, peer->port};
}

}  // namespace reko
