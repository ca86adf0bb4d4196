/*
 * Tests reading and writing of sync records. Written subscription packages and state exchanges
 * must equal exact JSON text, with their fields in a fixed order, and a written package must read
 * back equal. Readers of subscription packages, history lists and pairing invites accept unknown
 * fields, any field order and missing optional fields, but reject wrong types, numbers out of
 * range and trailing text. In each table, a case without an expected value must fail to read;
 * otherwise the parsed links or the whole record are compared.
 */
#include "sync/grayjay_records.h"

#include <gtest/gtest.h>

namespace {

using namespace reko;

// subscriptions_for fills a channel from the one id: name and url both take "UCabc", claimType is
// 0, claimFieldType -1 and subscribers 0, optional texts come out as null, empty links as {} and
// no alternatives as []; the given time becomes creationTime.
TEST(GrayjayRecords, SubscriptionsPackageIsWrittenFieldByFieldInOrder) {
    const std::vector<std::string> ids = {"UCabc"};
    SyncSubscriptionsPackage package{subscriptions_for(ids, 1700000000), {}};
    EXPECT_EQ(write_subscriptions_package(package),
              R"({"subscriptions":[{"channel":{"id":{"platform":"YouTube","value":"UCabc","pluginId":null,)"
              R"("claimType":0,"claimFieldType":-1},"name":"UCabc","thumbnail":null,"banner":null,"subscribers":0,)"
              R"("description":null,"url":"UCabc","links":{},"urlAlternatives":[]},"creationTime":1700000000}],)"
              R"("subscriptionRemovals":{}})");
    // An empty package still writes both fields, as an empty list and an empty object.
    EXPECT_EQ(write_subscriptions_package({}), R"({"subscriptions":[],"subscriptionRemovals":{}})");
}

// The key text is written as given, its '+', '/' and '=' unescaped, and the three fields come out
// in this order.
TEST(GrayjayRecords, StateExchangeIsWrittenInOrder) {
    EXPECT_EQ(write_state_exchange({"K3y+/=", -1, -1}),
              R"({"publicKey":"K3y+/=","lastHistory":-1,"lastSubscription":-1})");
}

TEST(GrayjayRecords, WrittenPackageReadsBackUnchanged) {
    // The quoted id checks that writing escapes quotes and reading undoes it; links, alternatives
    // and the removal {"gone", 7} fill fields subscriptions_for leaves empty.
    SyncSubscriptionsPackage package{subscriptions_for(std::vector<std::string>{"a", "b \"quoted\""}, 5),
                                     {{"gone", 7}}};
    package.subscriptions[0].channel.links = {{"site", "https://x"}};
    package.subscriptions[0].channel.url_alternatives = {"alt"};
    auto read = read_subscriptions_package(write_subscriptions_package(package));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, package);
}

// A channel with every field, for the reading table to break one field at a time.
std::string package_with_channel(std::string_view channel, std::string_view subscription_rest = R"(,"creationTime":9)",
                                 std::string_view package_rest = R"(,"subscriptionRemovals":{"x":1})") {
    // package_with_channel("C") yields
    // {"subscriptions":[{"channel":C,"creationTime":9}],"subscriptionRemovals":{"x":1}}; passing
    // "" as a rest drops that field.
    return std::string(R"({"subscriptions":[{"channel":)") + std::string(channel) + std::string(subscription_rest) +
           "}]" + std::string(package_rest) + "}";
}

// An id with every field; its claimFieldType of 2 is the table's default expectation.
constexpr std::string_view k_id =
    R"({"platform":"YouTube","value":"v","pluginId":"p","claimType":1,"claimFieldType":2})";

std::string channel_with(std::string_view id, std::string_view fields) {
    // channel_with(k_id, R"("name":"n")") gives {"id":{...},"name":"n"}; the id always comes
    // first, and fields must not be empty or a bare comma is left behind.
    return std::string(R"({"id":)") + std::string(id) + "," + std::string(fields) + "}";
}

TEST(GrayjayRecords, SubscriptionsPackageReadingIsTolerantButNotLoose) {
    const std::string full_fields =
        R"("name":"n","thumbnail":"t","banner":null,"subscribers":3,"description":"d","url":"https://c","links":{"a":"b"},"urlAlternatives":["u"])";
    struct Case {
        const char* name;
        std::string json;
        // creation_time and claim_field_type default to 9 and 2, what package_with_channel and
        // k_id write; cases that leave those out expect 0 and -1, the values read for a missing
        // creationTime and claimFieldType.
        std::optional<std::vector<std::string>> urls;  // nothing: unreadable
        int64_t creation_time = 9;
        int32_t claim_field_type = 2;
    };
    // Name, url and id are required; an optional text may be null but not another type;
    // subscribers must be a whole number, not null or 1.5; claimType must fit 32 bits, so
    // 3000000000 fails; subscriptionRemovals must be an object, and subscriptions must be present.
    const std::vector<Case> cases = {
        {"complete", package_with_channel(channel_with(k_id, full_fields)), {{"https://c"}}},
        {"only required fields",
         R"({"subscriptions":[{"channel":{"id":{"platform":"P"},"name":"n","url":"https://c"}}]})",
         {{"https://c"}},
         0,
         -1},
        {"unknown fields everywhere",
         R"({"v":2,"subscriptions":[{"z":[1],"channel":{"extra":{},"id":{"platform":"P","more":true},"name":"n","url":"u"}}]})",
         {{"u"}},
         0,
         -1},
        {"fields in another order",
         R"({"subscriptionRemovals":{},"subscriptions":[{"creationTime":9,"channel":{"url":"u","name":"n","id":{"claimFieldType":2,"platform":"P"}}}]})",
         {{"u"}}},
        {"empty list", R"({"subscriptions":[]})", {{}}},
        {"channel without url", package_with_channel(channel_with(k_id, R"("name":"n")")), std::nullopt},
        {"channel without name", package_with_channel(channel_with(k_id, R"("url":"u")")), std::nullopt},
        {"channel without id", package_with_channel(R"({"name":"n","url":"u"})"), std::nullopt},
        {"url not a text", package_with_channel(channel_with(k_id, R"("name":"n","url":5)")), std::nullopt},
        {"null optional texts",
         package_with_channel(channel_with(R"({"platform":"P","value":null,"pluginId":null})",
                                           R"("name":"n","url":"u","thumbnail":null)")),
         {{"u"}},
         9,
         -1},
        {"optional text of the wrong type",
         package_with_channel(channel_with(k_id, R"("name":"n","url":"u","banner":1)")), std::nullopt},
        {"fractional subscriber count",
         package_with_channel(channel_with(k_id, R"("name":"n","url":"u","subscribers":1.5)")), std::nullopt},
        {"null subscriber count",
         package_with_channel(channel_with(k_id, R"("name":"n","url":"u","subscribers":null)")), std::nullopt},
        {"claim type wider than 32 bits",
         package_with_channel(channel_with(R"({"platform":"P","claimType":3000000000})", R"("name":"n","url":"u")")),
         std::nullopt},
        {"link that is not a text", package_with_channel(channel_with(k_id, R"("name":"n","url":"u","links":{"a":1})")),
         std::nullopt},
        {"subscription without creation time",
         package_with_channel(channel_with(k_id, R"("name":"n","url":"u")"), ""),
         {{"u"}},
         0},
        {"removals of the wrong type",
         package_with_channel(channel_with(k_id, R"("name":"n","url":"u")"), "", R"(,"subscriptionRemovals":[])"),
         std::nullopt},
        {"no subscriptions field", R"({"subscriptionRemovals":{}})", std::nullopt},
        {"not an object", R"([])", std::nullopt},
        {"trailing garbage", R"({"subscriptions":[]} x)", std::nullopt},
    };
    for (const Case& c : cases) {
        auto read = read_subscriptions_package(c.json);
        // A case without links expects reading to fail.
        if (!c.urls) {
            EXPECT_FALSE(read) << c.name;
            continue;
        }
        ASSERT_TRUE(read) << c.name << ": " << read.error();
        EXPECT_EQ(subscription_urls(read->subscriptions), *c.urls) << c.name;
        // Only the first subscription's creation time and claim type are checked, and not at all
        // for an empty list.
        if (!read->subscriptions.empty()) {
            EXPECT_EQ(read->subscriptions[0].creation_time, c.creation_time) << c.name;
            EXPECT_EQ(read->subscriptions[0].channel.id.claim_field_type, c.claim_field_type) << c.name;
        }
    }
}

// Items with no video, a null or empty video, or a null link are dropped silently, but a video or
// link of the wrong type, or an item that is not an object, fails the whole list.
TEST(GrayjayRecords, HistoryKeepsOnlyItemsWithAVideoLink) {
    struct Case {
        const char* name;
        std::string json;
        std::optional<std::vector<std::string>> urls;
    };
    const Case cases[] = {
        {"links in order", R"([{"video":{"url":"a"}},{"video":{"url":"b"}}])", {{"a", "b"}}},
        {"items without a video or a link",
         R"([{"video":null},{},{"video":{}},{"video":{"url":null}},{"video":{"url":"k"}}])",
         {{"k"}}},
        {"other fields beside video",
         R"([{"video":{"url":"a","name":"x","duration":3},"position":12,"date":"t"}])",
         {{"a"}}},
        {"empty", "[]", {{}}},
        {"video of the wrong type", R"([{"video":"a"}])", std::nullopt},
        {"link of the wrong type", R"([{"video":{"url":1}}])", std::nullopt},
        {"item that is not an object", R"([{"video":{"url":"a"}},3])", std::nullopt},
        {"not a list", R"({"video":{"url":"a"}})", std::nullopt},
    };
    for (const Case& c : cases) {
        auto read = read_history_list(c.json);
        if (!c.urls) {
            EXPECT_FALSE(read) << c.name;
            continue;
        }
        ASSERT_TRUE(read) << c.name << ": " << read.error();
        EXPECT_EQ(history_urls(*read), *c.urls) << c.name;
    }
}

// publicKey, addresses and port are required and pairingCode is optional, a null code reading as
// none; a port is kept if it fits 32 bits even past 65535, as 70000 shows, but 3000000000, 12.5 or
// "1" fail.
TEST(GrayjayRecords, PairingInviteReadsTheFourFields) {
    struct Case {
        const char* name;
        std::string json;
        std::optional<SyncDeviceInfo> info;
    };
    const Case cases[] = {
        {"complete", R"({"publicKey":"k","addresses":["10.0.0.2","h"],"port":12315,"pairingCode":"c"})",
         SyncDeviceInfo{"k", {"10.0.0.2", "h"}, 12315, "c"}},
        {"no pairing code, extra fields", R"({"x":1,"publicKey":"k","addresses":[],"port":1})",
         SyncDeviceInfo{"k", {}, 1, std::nullopt}},
        {"null pairing code", R"({"publicKey":"k","addresses":["a"],"port":1,"pairingCode":null})",
         SyncDeviceInfo{"k", {"a"}, 1, std::nullopt}},
        {"port beyond TCP but within 32 bits", R"({"publicKey":"k","addresses":["a"],"port":70000})",
         SyncDeviceInfo{"k", {"a"}, 70000, std::nullopt}},
        {"port beyond 32 bits", R"({"publicKey":"k","addresses":["a"],"port":3000000000})", std::nullopt},
        {"fractional port", R"({"publicKey":"k","addresses":["a"],"port":12.5})", std::nullopt},
        {"port as text", R"({"publicKey":"k","addresses":["a"],"port":"1"})", std::nullopt},
        {"no addresses", R"({"publicKey":"k","port":1})", std::nullopt},
        {"address not a text", R"({"publicKey":"k","addresses":[1],"port":1})", std::nullopt},
        {"key not a text", R"({"publicKey":7,"addresses":["a"],"port":1})", std::nullopt},
    };
    for (const Case& c : cases) {
        auto read = read_device_info(c.json);
        if (!c.info) {
            EXPECT_FALSE(read) << c.name;
            continue;
        }
        ASSERT_TRUE(read) << c.name << ": " << read.error();
        // The whole record is compared, so addresses must keep their order.
        EXPECT_EQ(*read, *c.info) << c.name;
    }
}

}  // namespace
