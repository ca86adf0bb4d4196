#include "sync/grayjay_records.h"

#include <limits>

#include <fmt/format.h>

#include "platform/base/json.h"

namespace reko {

using mavo::err;
using mavo::Result;
using mavo::json::Json;

namespace {

// One JSON object read field by field, by the tolerant rules of these records.
class FieldReader {
public:
    static Result<FieldReader> of(const Json& value) {
        if (!value.is_object()) return err(mavo::json::invalid_type(value, "a map"));
        return FieldReader(value);
    }

    Result<const Json*> required(std::string_view key) const {
        const Json* found = mavo::json::find(object_, key);
        if (!found) return err(fmt::format("missing field `{}`", key));
        return found;
    }
    // Missing and null are both absent.
    const Json* optional(std::string_view key) const {
        const Json* found = mavo::json::find(object_, key);
        return found && !found->is_null() ? found : nullptr;
    }

    Result<std::string> text(std::string_view key) const {
        auto found = required(key);
        if (!found) return err(found.error());
        return mavo::json::as_string(**found);
    }
    Result<std::optional<std::string>> optional_text(std::string_view key) const {
        const Json* found = optional(key);
        if (!found) return std::optional<std::string>{};
        auto text = mavo::json::as_string(*found);
        if (!text) return err(text.error());
        return std::optional<std::string>{std::move(*text)};
    }
    Result<int64_t> i64_or(std::string_view key, int64_t fallback) const {
        const Json* found = mavo::json::find(object_, key);
        if (!found) return fallback;
        return mavo::json::as_i64(*found);
    }
    Result<int32_t> i32_or(std::string_view key, int32_t fallback) const {
        const Json* found = mavo::json::find(object_, key);
        if (!found) return fallback;
        return as_i32(*found);
    }
    Result<int32_t> i32(std::string_view key) const {
        auto found = required(key);
        if (!found) return err(found.error());
        return as_i32(**found);
    }

    static Result<int32_t> as_i32(const Json& value) {
        auto wide = mavo::json::as_i64(value);
        if (!wide) return err(mavo::json::invalid_type(value, "i32"));
        if (*wide < std::numeric_limits<int32_t>::min() || *wide > std::numeric_limits<int32_t>::max())
            return err(fmt::format("invalid value: integer `{}`, expected i32", *wide));
        return static_cast<int32_t>(*wide);
    }

private:
    explicit FieldReader(const Json& object) : object_(object) {}
    const Json& object_;
};

template <class T, class ReadOne>
Result<std::vector<T>> read_list(const Json& value, ReadOne read_one) {
    if (!value.is_array()) return err(mavo::json::invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& item : value) {
        auto one = read_one(item);
        if (!one) return err(one.error());
        out.push_back(std::move(*one));
    }
    return out;
}

template <class T, class ReadOne>
Result<std::vector<std::pair<std::string, T>>> read_map(const Json& value, ReadOne read_one) {
    if (!value.is_object()) return err(mavo::json::invalid_type(value, "a map"));
    std::vector<std::pair<std::string, T>> out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto one = read_one(it.value());
        if (!one) return err(one.error());
        out.emplace_back(it.key(), std::move(*one));
    }
    return out;
}

template <class T, class ReadOne>
Result<std::vector<T>> list_or_empty(const FieldReader& fields, std::string_view key, ReadOne read_one) {
    auto found = fields.required(key);
    if (!found) return std::vector<T>{};
    return read_list<T>(**found, read_one);
}

Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

#define REKO_TRY(var, expr)                  \
    auto var##_result = (expr);              \
    if (!var##_result) return err(var##_result.error()); \
    auto var = std::move(*var##_result)

Result<PlatformID> read_platform_id(const Json& value) {
    REKO_TRY(fields, FieldReader::of(value));
    REKO_TRY(platform, fields.text("platform"));
    REKO_TRY(id_value, fields.optional_text("value"));
    REKO_TRY(plugin_id, fields.optional_text("pluginId"));
    REKO_TRY(claim_type, fields.i32_or("claimType", 0));
    REKO_TRY(claim_field_type, fields.i32_or("claimFieldType", -1));
    return PlatformID{std::move(platform), std::move(id_value), std::move(plugin_id), claim_type, claim_field_type};
}

Result<SerializedChannel> read_channel(const Json& value) {
    REKO_TRY(fields, FieldReader::of(value));
    SerializedChannel channel;
    REKO_TRY(id_json, fields.required("id"));
    REKO_TRY(id, read_platform_id(*id_json));
    channel.id = std::move(id);
    REKO_TRY(name, fields.text("name"));
    channel.name = std::move(name);
    REKO_TRY(thumbnail, fields.optional_text("thumbnail"));
    channel.thumbnail = std::move(thumbnail);
    REKO_TRY(banner, fields.optional_text("banner"));
    channel.banner = std::move(banner);
    REKO_TRY(subscribers, fields.i64_or("subscribers", 0));
    channel.subscribers = subscribers;
    REKO_TRY(description, fields.optional_text("description"));
    channel.description = std::move(description);
    REKO_TRY(url, fields.text("url"));
    channel.url = std::move(url);
    if (auto links = fields.required("links")) {
        REKO_TRY(read_links, read_map<std::string>(**links, mavo::json::as_string));
        channel.links = std::move(read_links);
    }
    REKO_TRY(alternatives, list_or_empty<std::string>(fields, "urlAlternatives", mavo::json::as_string));
    channel.url_alternatives = std::move(alternatives);
    return channel;
}

Result<Subscription> read_subscription(const Json& value) {
    REKO_TRY(fields, FieldReader::of(value));
    REKO_TRY(channel_json, fields.required("channel"));
    REKO_TRY(channel, read_channel(*channel_json));
    REKO_TRY(creation_time, fields.i64_or("creationTime", 0));
    return Subscription{std::move(channel), creation_time};
}

Result<Hist> read_hist(const Json& value) {
    REKO_TRY(fields, FieldReader::of(value));
    const Json* video = fields.optional("video");
    if (!video) return Hist{};
    REKO_TRY(video_fields, FieldReader::of(*video));
    REKO_TRY(url, video_fields.optional_text("url"));
    return Hist{Vid{std::move(url)}};
}

Json platform_id_json(const PlatformID& id) {
    Json out = Json::object();
    out["platform"] = id.platform;
    out["value"] = optional_json(id.value);
    out["pluginId"] = optional_json(id.plugin_id);
    out["claimType"] = id.claim_type;
    out["claimFieldType"] = id.claim_field_type;
    return out;
}

Json channel_json(const SerializedChannel& channel) {
    Json out = Json::object();
    out["id"] = platform_id_json(channel.id);
    out["name"] = channel.name;
    out["thumbnail"] = optional_json(channel.thumbnail);
    out["banner"] = optional_json(channel.banner);
    out["subscribers"] = channel.subscribers;
    out["description"] = optional_json(channel.description);
    out["url"] = channel.url;
    Json links = Json::object();
    for (const auto& [key, link] : channel.links) links[key] = link;
    out["links"] = std::move(links);
    Json alternatives = Json::array();
    for (const std::string& alternative : channel.url_alternatives) alternatives.push_back(alternative);
    out["urlAlternatives"] = std::move(alternatives);
    return out;
}

}  // namespace

std::string write_state_exchange(const SyncStateExchange& record) {
    Json out = Json::object();
    out["publicKey"] = record.public_key;
    out["lastHistory"] = record.last_history;
    out["lastSubscription"] = record.last_subscription;
    return mavo::json::write(out);
}

std::string write_subscriptions_package(const SyncSubscriptionsPackage& record) {
    Json subscriptions = Json::array();
    for (const Subscription& subscription : record.subscriptions) {
        Json entry = Json::object();
        entry["channel"] = channel_json(subscription.channel);
        entry["creationTime"] = subscription.creation_time;
        subscriptions.push_back(std::move(entry));
    }
    Json removals = Json::object();
    for (const auto& [key, time] : record.subscription_removals) removals[key] = time;
    Json out = Json::object();
    out["subscriptions"] = std::move(subscriptions);
    out["subscriptionRemovals"] = std::move(removals);
    return mavo::json::write(out);
}

Result<SyncSubscriptionsPackage> read_subscriptions_package(std::string_view json) {
    REKO_TRY(value, mavo::json::parse(json));
    REKO_TRY(fields, FieldReader::of(value));
    REKO_TRY(list_json, fields.required("subscriptions"));
    REKO_TRY(subscriptions, read_list<Subscription>(*list_json, read_subscription));
    SyncSubscriptionsPackage package;
    package.subscriptions = std::move(subscriptions);
    if (auto removals = fields.required("subscriptionRemovals")) {
        REKO_TRY(read_removals, read_map<int64_t>(**removals, mavo::json::as_i64));
        package.subscription_removals = std::move(read_removals);
    }
    return package;
}

Result<std::vector<Hist>> read_history_list(std::string_view json) {
    REKO_TRY(value, mavo::json::parse(json));
    return read_list<Hist>(value, read_hist);
}

Result<SyncDeviceInfo> read_device_info(std::string_view json) {
    REKO_TRY(value, mavo::json::parse(json));
    REKO_TRY(fields, FieldReader::of(value));
    SyncDeviceInfo info;
    REKO_TRY(public_key, fields.text("publicKey"));
    info.public_key = std::move(public_key);
    REKO_TRY(addresses_json, fields.required("addresses"));
    REKO_TRY(addresses, read_list<std::string>(*addresses_json, mavo::json::as_string));
    info.addresses = std::move(addresses);
    REKO_TRY(port, fields.i32("port"));
    info.port = port;
    REKO_TRY(pairing_code, fields.optional_text("pairingCode"));
    info.pairing_code = std::move(pairing_code);
    return info;
}

#undef REKO_TRY

SerializedChannel serialized_channel_for(std::string_view channel_id) {
    SerializedChannel channel;
    channel.id = PlatformID{std::string(k_grayjay_platform_name), std::string(channel_id), std::nullopt, 0, -1};
    channel.name = std::string(channel_id);
    channel.url = std::string(channel_id);
    return channel;
}

std::vector<Subscription> subscriptions_for(std::span<const std::string> channel_ids, int64_t creation_time) {
    std::vector<Subscription> out;
    out.reserve(channel_ids.size());
    for (const std::string& id : channel_ids) out.push_back({serialized_channel_for(id), creation_time});
    return out;
}

std::vector<std::string> subscription_urls(std::span<const Subscription> subscriptions) {
    std::vector<std::string> out;
    out.reserve(subscriptions.size());
    for (const Subscription& subscription : subscriptions) out.push_back(subscription.channel.url);
    return out;
}

std::vector<std::string> history_urls(std::span<const Hist> history) {
    std::vector<std::string> out;
    for (const Hist& item : history)
        if (item.video && item.video->url) out.push_back(*item.video->url);
    return out;
}

}  // namespace reko
