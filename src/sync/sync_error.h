#pragma once
// The error of device sync: a kind and a detail; `text()` is what the user reads.

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace reko {

class SyncError {
public:
    enum class Kind { Unavailable, Pairing, Transport, DeviceKey, PeerStore, PeerRevoked };

    SyncError() = default;
    SyncError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    static SyncError unavailable(std::string detail) { return {Kind::Unavailable, std::move(detail)}; }
    static SyncError pairing(std::string detail) { return {Kind::Pairing, std::move(detail)}; }
    static SyncError transport(std::string detail) { return {Kind::Transport, std::move(detail)}; }
    static SyncError device_key(std::string detail) { return {Kind::DeviceKey, std::move(detail)}; }
    static SyncError peer_store(std::string detail) { return {Kind::PeerStore, std::move(detail)}; }
    static SyncError peer_revoked() { return {Kind::PeerRevoked, {}}; }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    std::string text() const {
        switch (kind_) {
            case Kind::Unavailable: return "Grayjay sync unavailable: " + detail_;
            case Kind::Pairing: return "pairing failed: " + detail_;
            case Kind::Transport: return "transport error: " + detail_;
            case Kind::DeviceKey: return "device key unavailable: " + detail_;
            case Kind::PeerStore: return "peer store error: " + detail_;
            case Kind::PeerRevoked: return "peer was revoked on this device";
        }
        return detail_;
    }

    bool operator==(const SyncError&) const = default;

private:
    Kind kind_ = Kind::Transport;
    std::string detail_;
};

template <class T>
using SyncResult = mavo::Result<T, SyncError>;

}  // namespace reko
