/*
 * Reads and writes the JSON records exchanged with another device during sync: state-exchange
 * requests, subscription packages, history lists and pairing invites. All reading goes through a
 * pull reader. `read_fields` and `read_items` walk objects and arrays, and the per-record readers
 * are built from them, each taking an optional destination so the same code can either keep a
 * value or only check it. `walk_package` and `walk_history` make one pass and report to callbacks.
 * The full readers keep everything, while the link-only readers run the pass twice, first to count
 * and then to fill a list reserved once. Writing builds a Json tree with keys set in declared
 * order and serializes it.
 */
#include "sync/grayjay_records.h"

#include <string.h>

#include <limits>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "sync/json_pull.h"

namespace reko {

using mavo::err;
using mavo::Result;
using mavo::json::Json;

namespace {

using json_pull::Kind;
using json_pull::Reader;

// Reading goes through a pull reader field by field: what a caller does not keep is checked and
// passed over, never stored, so a payload costs about what is kept of it. Error texts name fields,
// never values.

mavo::Err<std::string> field_error(std::string_view key, const std::string& detail) {
    // Each object level wraps its inner error, so the path grows outward. A missing platform
    // inside a subscription's channel id reads "`subscriptions`: `channel`: `id`: missing field
    // `platform`".
    return mavo::err(fmt::format("`{}`: {}", key, detail));
}

// Only peeks, so nothing is consumed. A reader error is passed on as is, and a kind mismatch gives
// a fixed text that never includes the value.
mavo::Status expect(Reader& in, Kind kind, std::string_view expected) {
    auto next = in.peek();
    if (!next) return mavo::err(next.error());
    if (*next != kind) return mavo::err(fmt::format("invalid type, expected {}", expected));
    return {};
}

// A text; `out` may be null to check it only.
mavo::Status read_text(Reader& in, std::string* out) {
    if (auto is_text = expect(in, Kind::String, "a string"); !is_text) return is_text;
    // With no destination the text is still type-checked, then consumed by skip.
    if (!out) return in.skip();
    out->clear();
    return in.read_string(*out);
}

// take_null consumes a null when one is there, so a null leaves the destination empty. Any other
// value must be a string.
mavo::Status read_optional_text(Reader& in, std::optional<std::string>* out) {
    auto null = in.take_null();
    if (!null) return mavo::err(null.error());
    if (*null) {
        if (out) out->reset();
        return {};
    }
    if (!out) return read_text(in, nullptr);
    out->emplace();
    return read_text(in, &**out);
}

// A number that read_i64 cannot give and one outside [min, max] get the same message. For example,
// 3000000000 read as i32 fails with "invalid value, expected i32".
mavo::Result<int64_t> read_integer(Reader& in, int64_t min, int64_t max, std::string_view expected) {
    if (auto is_number = expect(in, Kind::Number, expected); !is_number) return mavo::err(is_number.error());
    auto value = in.read_i64();
    if (!value || *value < min || *value > max) return mavo::err(fmt::format("invalid value, expected {}", expected));
    return *value;
}

mavo::Result<int32_t> read_i32(Reader& in) {
    auto value = read_integer(in, INT32_MIN, INT32_MAX, "i32");
    if (!value) return mavo::err(value.error());
    return static_cast<int32_t>(*value);
}

// The range is the whole of int64, so only a failed read_i64 is rejected.
mavo::Result<int64_t> read_i64(Reader& in) { return read_integer(in, INT64_MIN, INT64_MAX, "i64"); }

// Walks the keys of an object, handing each to `on_field`; `required` lists the keys that must
// appear.
template <class OnField>
mavo::Status read_fields(Reader& in, std::initializer_list<std::string_view> required, OnField on_field) {
    if (auto is_map = expect(in, Kind::Object, "a map"); !is_map) return is_map;
    if (auto opened = in.begin_object(); !opened) return opened;
    // `seen` is indexed by position in `required`. A repeated key calls on_field again and just
    // sets its flag again, so each field reader decides whether the last or the first occurrence
    // wins.
    std::vector<bool> seen(required.size(), false);
    std::string key;
    for (;;) {
        auto more = in.next_key(key);
        if (!more) return mavo::err(more.error());
        if (!*more) break;
        size_t index = 0;
        for (std::string_view name : required) {
            if (name == key) seen[index] = true;
            ++index;
        }
        // on_field must consume exactly one value, skipping keys it does not know. Otherwise the
        // next next_key starts in the wrong place.
        if (auto field = on_field(key); !field) return field_error(key, field.error());
    }
    size_t index = 0;
    for (std::string_view name : required) {
        // Only checked after the whole object has been read, so a type error in any field is
        // reported before a missing one. Of several missing fields, the first in `required` order
        // is named.
        if (!seen[index]) return mavo::err(fmt::format("missing field `{}`", name));
        ++index;
    }
    return {};
}

template <class OnItem>
mavo::Status read_items(Reader& in, OnItem on_item) {
    // An empty array succeeds without calling on_item. The first failing item ends the walk, with
    // its error returned unwrapped.
    if (auto is_list = expect(in, Kind::Array, "a sequence"); !is_list) return is_list;
    if (auto opened = in.begin_array(); !opened) return opened;
    for (;;) {
        auto more = in.next_item();
        if (!more) return mavo::err(more.error());
        if (!*more) return {};
        if (auto item = on_item(); !item) return item;
    }
}

mavo::Status read_text_list(Reader& in, std::vector<std::string>* out) {
    // Clearing first means a repeated key replaces the earlier list instead of adding to it.
    if (out) out->clear();
    return read_items(in, [&]() -> mavo::Status {
        if (!out) return read_text(in, nullptr);
        out->emplace_back();
        return read_text(in, &out->back());
    });
}

template <class T, class ReadValue>
mavo::Status read_map(Reader& in, std::vector<std::pair<std::string, T>>* out, ReadValue read_value) {
    // An empty required list accepts any keys. Every value goes through read_value even when
    // nothing is kept, and a key repeated inside the map gives two pairs in arrival order.
    if (out) out->clear();
    return read_fields(in, {}, [&](const std::string& key) -> mavo::Status {
        auto value = read_value(in);
        if (!value) return mavo::err(value.error());
        if (out) out->emplace_back(key, std::move(*value));
        return {};
    });
}

mavo::Status read_platform_id(Reader& in, PlatformID* out) {
    // Fields land in a local record, and `out` is only assigned once the whole object has read
    // cleanly. A failure therefore leaves the caller's id untouched. Absent claim fields keep the
    // defaults 0 and -1.
    PlatformID id;
    const mavo::Status read = read_fields(in, {"platform"}, [&](const std::string& key) -> mavo::Status {
        if (key == "platform") return read_text(in, out ? &id.platform : nullptr);
        if (key == "value") return read_optional_text(in, out ? &id.value : nullptr);
        if (key == "pluginId") return read_optional_text(in, out ? &id.plugin_id : nullptr);
        if (key == "claimType" || key == "claimFieldType") {
            auto value = read_i32(in);
            if (!value) return mavo::err(value.error());
            (key == "claimType" ? id.claim_type : id.claim_field_type) = *value;
            return {};
        }
        return in.skip();
    });
    if (read && out) *out = std::move(id);
    return read;
}

// The whole channel, or with `keep_all` off only its link: the rest is checked and passed over.
mavo::Status read_channel(Reader& in, SerializedChannel& out, bool keep_all) {
    // The link is always stored, even with keep_all off, because the link-only reader needs it.
    // subscribers is stored either way, since an integer costs nothing to keep.
    return read_fields(in, {"id", "name", "url"}, [&](const std::string& key) -> mavo::Status {
        if (key == "id") return read_platform_id(in, keep_all ? &out.id : nullptr);
        if (key == "name") return read_text(in, keep_all ? &out.name : nullptr);
        if (key == "url") return read_text(in, &out.url);
        if (key == "thumbnail") return read_optional_text(in, keep_all ? &out.thumbnail : nullptr);
        if (key == "banner") return read_optional_text(in, keep_all ? &out.banner : nullptr);
        if (key == "description") return read_optional_text(in, keep_all ? &out.description : nullptr);
        if (key == "subscribers") {
            auto value = read_i64(in);
            if (!value) return mavo::err(value.error());
            out.subscribers = *value;
            return {};
        }
        if (key == "links")
            return read_map<std::string>(in, keep_all ? &out.links : nullptr,
                                         [&](Reader& r) -> mavo::Result<std::string> {
                                             std::string text;
                                             // With keep_all off, read_map gets no destination, so
                                             // the checked text is dropped and the empty string
                                             // returned here is never stored.
                                             if (auto read = read_text(r, keep_all ? &text : nullptr); !read)
                                                 return mavo::err(read.error());
                                             return text;
                                         });
        if (key == "urlAlternatives") return read_text_list(in, keep_all ? &out.url_alternatives : nullptr);
        return in.skip();
    });
}

mavo::Status read_subscription(Reader& in, Subscription& out, bool keep_all) {
    // A missing creationTime keeps the record's default of 0.
    return read_fields(in, {"channel"}, [&](const std::string& key) -> mavo::Status {
        if (key == "channel") return read_channel(in, out.channel, keep_all);
        if (key == "creationTime") {
            auto value = read_i64(in);
            if (!value) return mavo::err(value.error());
            out.creation_time = *value;
            return {};
        }
        return in.skip();
    });
}

// One pass over a package: `on_list` when a "subscriptions" list starts (a repeated key starts
// the list over), `on_item` for each subscription read.
template <class OnList, class OnItem>
mavo::Status walk_package(std::string_view json, bool keep_all, std::vector<std::pair<std::string, int64_t>>* removals,
                          OnList on_list, OnItem on_item) {
    // Under the header's rule, the payload must be a single object, and in.finish() is the last
    // check once that object has been read. The subscription list is the only required key.
    Reader in(json);
    const mavo::Status read = read_fields(in, {"subscriptions"}, [&](const std::string& key) -> mavo::Status {
        if (key == "subscriptions") {
            // Called before any item, so a second "subscriptions" key lets the caller start its
            // list or count over, and the last list wins.
            on_list();
            return read_items(in, [&]() -> mavo::Status {
                // A fresh record for each item keeps fields of one subscription from showing up in
                // the next.
                Subscription subscription;
                if (auto one = read_subscription(in, subscription, keep_all); !one) return one;
                on_item(std::move(subscription));
                return {};
            });
        }
        // A null `removals` still checks every entry as an i64 and keeps none.
        if (key == "subscriptionRemovals") return read_map<int64_t>(in, removals, read_i64);
        return in.skip();
    });
    if (!read) return read;
    return in.finish();
}

// One pass over a history list, handing each item's video link (when it has one) to `on_link`.
template <class OnLink>
mavo::Status walk_history(std::string_view json, OnLink on_link) {
    Reader in(json);
    // One buffer is shared by all items and reset per item, so an item with no "video" key, or a
    // null one, reports no link.
    std::optional<std::string> url;
    const mavo::Status read = read_items(in, [&]() -> mavo::Status {
        url.reset();
        bool has_video = false;
        auto item = read_fields(in, {}, [&](const std::string& key) -> mavo::Status {
            if (key != "video") return in.skip();
            auto null = in.take_null();
            if (!null) return mavo::err(null.error());
            has_video = !*null;
            if (!has_video) {
                url.reset();
                return {};
            }
            url.reset();
            // A present video without a "url" key reports has_video true with no link. A repeated
            // "video" key resets both, so the last one counts.
            return read_fields(in, {}, [&](const std::string& video_key) -> mavo::Status {
                if (video_key == "url") return read_optional_text(in, &url);
                return in.skip();
            });
        });
        if (!item) return item;
        // The link is passed by reference so a caller may move it out. The next item resets it
        // anyway.
        on_link(has_video, url);
        return {};
    });
    if (!read) return read;
    return in.finish();
}

Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Zeroes the bytes before freeing, so the buffer handed back holds no copy of the code.
// explicit_bzero is not dropped as a dead store.
void wipe(std::optional<std::string>& text) {
    if (text && !text->empty()) ::explicit_bzero(text->data(), text->size());
    text.reset();
}

// The two claim fields are always written, even when they hold the defaults 0 and -1.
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

// Serializes the three fields with keys in declared order into one compact JSON text.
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
    // Removals go out as an object mapping channel key to time.
    Json removals = Json::object();
    for (const auto& [key, time] : record.subscription_removals) removals[key] = time;
    Json out = Json::object();
    out["subscriptions"] = std::move(subscriptions);
    out["subscriptionRemovals"] = std::move(removals);
    return mavo::json::write(out);
}

Result<SyncSubscriptionsPackage> read_subscriptions_package(std::string_view json) {
    SyncSubscriptionsPackage package;
    // keep_all is on, so every channel field is stored. Removals are read straight into the
    // package, and the list callback clears earlier subscriptions when the key repeats.
    const mavo::Status read = walk_package(
        json, true, &package.subscription_removals, [&] { package.subscriptions.clear(); },
        [&](Subscription&& subscription) { package.subscriptions.push_back(std::move(subscription)); });
    if (!read) return err(read.error());
    return package;
}

Result<std::vector<std::string>> read_subscription_urls(std::string_view json) {
    // The first pass checks the whole package and counts; the second keeps the links in a list
    // sized once, so no growing list ever holds two copies of them.
    size_t count = 0;
    const mavo::Status checked = walk_package(
        json, false, nullptr, [&] { count = 0; }, [&](Subscription&&) { ++count; });
    if (!checked) return err(checked.error());
    std::vector<std::string> urls;
    // The second pass reads the same text that just passed, so its status is not checked.
    urls.reserve(count);
    (void)walk_package(
        json, false, nullptr, [&] { urls.clear(); },
        [&](Subscription&& subscription) { urls.push_back(std::move(subscription.channel.url)); });
    return urls;
}

Result<std::vector<Hist>> read_history_list(std::string_view json) {
    std::vector<Hist> history;
    const mavo::Status read = walk_history(json, [&](bool has_video, std::optional<std::string>& url) {
        // Each item becomes one entry, including items without a video. The link is moved out of
        // the walker's buffer.
        history.push_back(has_video ? Hist{Vid{std::move(url)}} : Hist{});
    });
    if (!read) return err(read.error());
    return history;
}

Result<std::vector<std::string>> read_history_urls(std::string_view json) {
    size_t count = 0;
    const mavo::Status checked = walk_history(json, [&](bool, const std::optional<std::string>& url) {
        // Only items that carry a link count, which matches what the second pass keeps.
        if (url) ++count;
    });
    if (!checked) return err(checked.error());
    std::vector<std::string> urls;
    urls.reserve(count);
    (void)walk_history(json, [&](bool, std::optional<std::string>& url) {
        if (url) urls.push_back(std::move(*url));
    });
    return urls;
}

Result<SyncDeviceInfo> read_device_info(std::string_view json) {
    SyncDeviceInfo info;
    // The pairing code is the invite's secret: it is read straight into its own buffer, held on
    // the heap (a short code would otherwise sit inside the record and be copied by every move),
    // and wiped on every way out but success.
    constexpr size_t k_heap_capacity = 32;
    Reader in(json);
    mavo::Status read =
        read_fields(in, {"publicKey", "addresses", "port"}, [&](const std::string& key) -> mavo::Status {
            // publicKey, addresses and port are required, while pairingCode may be absent or null.
            if (key == "publicKey") return read_text(in, &info.public_key);
            if (key == "addresses") return read_text_list(in, &info.addresses);
            if (key == "port") {
                auto port = read_i32(in);
                if (!port) return mavo::err(port.error());
                info.port = *port;
                return {};
            }
            if (key == "pairingCode") {
                // A repeated pairingCode key wipes the earlier code before reading the new one.
                wipe(info.pairing_code);
                auto null = in.take_null();
                if (!null) return mavo::err(null.error());
                if (*null) return {};
                if (auto is_text = expect(in, Kind::String, "a string"); !is_text) return is_text;
                info.pairing_code.emplace();
                // 32 bytes is reserved before reading so the code goes straight into a heap
                // buffer.
                info.pairing_code->reserve(k_heap_capacity);
                return in.read_string(*info.pairing_code);
            }
            return in.skip();
        });
    // finish only runs after the fields succeed. Either failure falls to the wipe below.
    if (read) read = in.finish();
    if (!read) {
        wipe(info.pairing_code);
        return err(read.error());
    }
    return info;
}

SerializedChannel serialized_channel_for(std::string_view channel_id) {
    SerializedChannel channel;
    // For "abc", the platform is the constant name, value is "abc", there is no plugin id and the
    // claim types are 0 and -1. Name and url are also "abc".
    channel.id = PlatformID{std::string(k_grayjay_platform_name), std::string(channel_id), std::nullopt, 0, -1};
    channel.name = std::string(channel_id);
    channel.url = std::string(channel_id);
    return channel;
}

std::vector<Subscription> subscriptions_for(std::span<const std::string> channel_ids, int64_t creation_time) {
    std::vector<Subscription> out;
    out.reserve(channel_ids.size());
    // Every subscription gets the same creation time.
    for (const std::string& id : channel_ids) out.push_back({serialized_channel_for(id), creation_time});
    return out;
}

std::vector<std::string> subscription_urls(std::span<const Subscription> subscriptions) {
    std::vector<std::string> out;
    out.reserve(subscriptions.size());
    // Links are copied, so the input keeps its records.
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
