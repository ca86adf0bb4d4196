#include <gtest/gtest.h>

#include <map>
#include <set>

#include "backend/service_hosts.h"
#include "platform/base/log.h"
#include "platform/net/http.h"

namespace {

using reko::ServiceHosts;

ServiceHosts::Lookup env(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

std::size_t warnings(const mavo::log::Capture& capture) {
    std::size_t n = 0;
    for (const auto& e : capture.events()) n += e.level == mavo::log::Level::Warn;
    return n;
}

TEST(ServiceHosts, DefaultsAreSecureWebAddressesWithSixDistinctInstances) {
    auto hosts = ServiceHosts::defaults();
    for (const auto* url : {&hosts.site, &hosts.images, &hosts.sponsorblock, &hosts.dearrow, &hosts.dearrow_thumbnails,
                            &hosts.dislikes, &hosts.demo_clip}) {
        EXPECT_TRUE(mavo_net::http::is_web_url(*url)) << *url;
        EXPECT_EQ(url->rfind("https://", 0), 0u) << *url;
        EXPECT_NE(url->back(), '/') << *url;
    }
    ASSERT_EQ(hosts.invidious.size(), 6u);
    EXPECT_EQ(std::set<std::string>(hosts.invidious.begin(), hosts.invidious.end()).size(), 6u);
    for (const auto& base : hosts.invidious) EXPECT_EQ(base.rfind("https://", 0), 0u) << base;
}

TEST(ServiceHosts, EmptyEnvironmentGivesTheDefaults) {
    EXPECT_EQ(ServiceHosts::from_env(env({})), ServiceHosts::defaults());
}

TEST(ServiceHosts, EachVariableOverridesOnlyItsOwnHost) {
    struct Case {
        const char* variable;
        std::string ServiceHosts::*field;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"MAVO_REKO_SITE_URL", &ServiceHosts::site, "http://127.0.0.1:4000", "http://127.0.0.1:4000"},
        {"MAVO_REKO_IMAGES_URL", &ServiceHosts::images, "http://127.0.0.1:4001/img/", "http://127.0.0.1:4001/img"},
        {"MAVO_REKO_SPONSORBLOCK_URL", &ServiceHosts::sponsorblock, " http://127.0.0.1:4002// ",
         "http://127.0.0.1:4002"},
        {"MAVO_REKO_DEARROW_URL", &ServiceHosts::dearrow, "http://127.0.0.1:4003", "http://127.0.0.1:4003"},
        {"MAVO_REKO_DEARROW_THUMBNAILS_URL", &ServiceHosts::dearrow_thumbnails, "https://thumbs.test",
         "https://thumbs.test"},
        {"MAVO_REKO_DISLIKES_URL", &ServiceHosts::dislikes, "http://127.0.0.1:4005", "http://127.0.0.1:4005"},
        // A clip address is a whole URL and keeps its final slash.
        {"MAVO_REKO_DEMO_CLIP_URL", &ServiceHosts::demo_clip, "http://127.0.0.1:4006/clip/",
         "http://127.0.0.1:4006/clip/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        auto hosts = ServiceHosts::from_env(env({{c.variable, c.value}}));
        EXPECT_EQ(hosts.*c.field, c.expected);
        auto expected = ServiceHosts::defaults();
        expected.*c.field = c.expected;
        EXPECT_EQ(hosts, expected);
    }
}

TEST(ServiceHosts, NonWebOverridesAreIgnoredWithAWarning) {
    for (const char* value : {"file:///etc/passwd", "ftp://127.0.0.1/", "127.0.0.1:4000", "", "javascript:alert(1)",
                              "https://user@evil.example"}) {
        SCOPED_TRACE(value);
        mavo::log::Capture capture;
        auto hosts = ServiceHosts::from_env(env({{"MAVO_REKO_SPONSORBLOCK_URL", value}}));
        EXPECT_EQ(hosts, ServiceHosts::defaults());
        EXPECT_EQ(warnings(capture), 1u);
    }
}

TEST(ServiceHosts, ARefusedAddressIsLoggedWithoutItsCredentials) {
    mavo::log::Capture capture;
    (void)ServiceHosts::from_env(
        env({{"MAVO_REKO_DISLIKES_URL", "https://user:secret@host.example/"},
             {"MAVO_REKO_INVIDIOUS", "https://inv.example, https://me:hunter2@inv2.example"}}));
    size_t refused = 0;
    for (const auto& e : capture.events()) {
        for (const auto& f : e.fields) {
            EXPECT_EQ(f.value.find("secret"), std::string::npos) << f.value;
            EXPECT_EQ(f.value.find("hunter2"), std::string::npos) << f.value;
            if (f.name == "value") ++refused;
        }
    }
    EXPECT_EQ(refused, 2u);
}

TEST(ServiceHosts, InvidiousVariableAddsInstancesBeforeTheBuiltInOnes) {
    struct Case {
        const char* value;
        std::vector<std::string> first;
        std::size_t refused;
    };
    const Case cases[] = {
        {" http://127.0.0.1:5000/ ,,https://b.test", {"http://127.0.0.1:5000/", "https://b.test"}, 0},
        {"file:///tmp/x, http://a.test", {"http://a.test"}, 1},
        {", ,", {}, 0},
        {"", {}, 0},
    };
    const auto builtin = ServiceHosts::defaults().invidious;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        mavo::log::Capture capture;
        auto hosts = ServiceHosts::from_env(env({{"MAVO_REKO_INVIDIOUS", c.value}}));
        auto expected = c.first;
        expected.insert(expected.end(), builtin.begin(), builtin.end());
        EXPECT_EQ(hosts.invidious, expected);
        EXPECT_EQ(warnings(capture), c.refused);
    }
}

}  // namespace
