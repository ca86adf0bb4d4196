#pragma once
// The JSON records that travel inside Data packets between this device and a Grayjay device, and
// the pairing invite. Field names, order and types are Grayjay's: writing keeps the declared order
// exactly; reading takes fields in any order, ignores unknown ones, refuses a record whose required
// field is missing or of the wrong type, and fills defaulted fields that are missing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/wire/sync_transport.h"

namespace reko {

// Data subopcodes of the payloads below.
enum class DataSubopcode : uint8_t { StateExchange = 150, Subscriptions = 202, History = 203 };

// The name under which Grayjay files the video site's channels.
inline constexpr std::string_view k_grayjay_platform_name = "YouTube";

struct SyncStateExchange {
    std::string public_key;  // this device's key text
    int64_t last_history = -1;
    int64_t last_subscription = -1;
};

struct PlatformID {
    std::string platform;
    std::optional<std::string> value;
    std::optional<std::string> plugin_id;
    int32_t claim_type = 0;
    int32_t claim_field_type = -1;

    bool operator==(const PlatformID&) const = default;
};

struct SerializedChannel {
    PlatformID id;
    std::string name;
    std::optional<std::string> thumbnail;
    std::optional<std::string> banner;
    int64_t subscribers = 0;
    std::optional<std::string> description;
    std::string url;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> url_alternatives;

    bool operator==(const SerializedChannel&) const = default;
};

struct Subscription {
    SerializedChannel channel;
    int64_t creation_time = 0;  // Unix seconds

    bool operator==(const Subscription&) const = default;
};

struct SyncSubscriptionsPackage {
    std::vector<Subscription> subscriptions;
    std::vector<std::pair<std::string, int64_t>> subscription_removals;

    bool operator==(const SyncSubscriptionsPackage&) const = default;
};

// A watched video as a device reports it; only its link is kept.
struct Vid {
    std::optional<std::string> url;
};
struct Hist {
    std::optional<Vid> video;
};

using sync_transport::SyncDeviceInfo;

// Writing: compact JSON in declaration order.
std::string write_state_exchange(const SyncStateExchange& record);
std::string write_subscriptions_package(const SyncSubscriptionsPackage& record);

// Reading: the whole payload must be one record (or one list of them). Error texts name fields and
// positions, never values.
mavo::Result<SyncSubscriptionsPackage> read_subscriptions_package(std::string_view json);
mavo::Result<std::vector<Hist>> read_history_list(std::string_view json);
// The invite; its pairing code is left in no freed memory, whether reading succeeds or not.
mavo::Result<SyncDeviceInfo> read_device_info(std::string_view json);
// What a state exchange keeps of a payload, read as strictly as the records above but holding
// nothing else: the channel links of a package, the video links of a history list. Memory stays
// near the size of the links kept.
mavo::Result<std::vector<std::string>> read_subscription_urls(std::string_view json);
mavo::Result<std::vector<std::string>> read_history_urls(std::string_view json);
inline std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The channel record pushed for a bare channel id: the id stands in for its name and link too.
SerializedChannel serialized_channel_for(std::string_view channel_id);
std::vector<Subscription> subscriptions_for(std::span<const std::string> channel_ids, int64_t creation_time);
// The channel links of a received package, in order.
std::vector<std::string> subscription_urls(std::span<const Subscription> subscriptions);
// The video links of a received history, in order; items without a video or a link are skipped.
std::vector<std::string> history_urls(std::span<const Hist> history);

}  // namespace reko
