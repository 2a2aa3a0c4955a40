/*
 * Checks how deployment settings are parsed from JSON: which members replace defaults, which URLs
 * are refused and how the error is worded. The tests pass JSON text together with a file name,
 * which reappears at the front of the expected errors. Unencrypted ws and http are tied to
 * loopback hosts, so the host check is also tested by itself.
 */
#include "app/DeploymentSettings.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

TEST(DeploymentSettings, MembersOverrideDefaultsAndTrailingSlashesGo) {
    auto s = DeploymentSettings::parse(R"({"relayURL": "ws://127.0.0.1:8080/", "authURL": "http://localhost:9999",
                                          "authAnonKey": "anon"})",
                                       "settings.json");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s.value().relayURL, "ws://127.0.0.1:8080");
    EXPECT_EQ(s.value().authURL, "http://localhost:9999");
    EXPECT_EQ(s.value().authAnonKey, "anon");
    // A member absent from the JSON keeps the value of a default-constructed object.
    EXPECT_EQ(s.value().deepgramURL, DeploymentSettings{}.deepgramURL);
}

TEST(DeploymentSettings, BadFilesAreRejectedNamingFileAndMember) {
    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        {"{", "/etc/x.json: not valid JSON"},
        {"[]", "/etc/x.json: expected one JSON object"},
        {R"({"relayURL": "ws://relay.example.com"})",
         "/etc/x.json: \"relayURL\" — ws:// is accepted only for loopback hosts"},
        {R"({"authURL": "http://10.0.0.5"})", "/etc/x.json: \"authURL\" — http:// is accepted only for loopback hosts"},
        {R"({"authURL": "ftp://x"})", "/etc/x.json: \"authURL\" — scheme must be https"},
        {R"({"relayURL": "https://x"})", "/etc/x.json: \"relayURL\" — scheme must be wss"},
        {R"({"relayURL": "ws://127.0.0.1@evil.example"})",
         "/etc/x.json: \"relayURL\" — user information is not allowed"},
        {R"({"authAnonKey": 5})", "/etc/x.json: \"authAnonKey\" must be a string"},
        {R"({"relayURL": "ws://0127.0.0.1:8080"})", "/etc/x.json: \"relayURL\" — an IPv4 address must be"},
        {R"({"deepgramURL": "ws://4294967423.0.0.1:8080"})", "/etc/x.json: \"deepgramURL\" — an IPv4 address must be"},
        {R"({"authURL": "http://0x7f.1:9999"})", "/etc/x.json: \"authURL\" — an IPv4 address must be"},
    };
    for (const auto& c : cases) {
        auto s = DeploymentSettings::parse(c.json, "/etc/x.json");
        ASSERT_FALSE(s.ok()) << c.json;
        // Only the start is compared, which lets the expected IPv4 messages above stop early.
        EXPECT_EQ(s.error().rfind(c.expected, 0), 0u) << s.error();
    }
}

TEST(DeploymentSettings, DashboardAddressKeepsItsTrailingSlash) {
    EXPECT_EQ(DeploymentSettings{}.dashboardURL, "https://parlovo.app/dashboard/");
    auto s = DeploymentSettings::parse(R"({"dashboardURL": "http://127.0.0.1:8/dashboard/"})", "settings.json");
    ASSERT_TRUE(s.ok()) << s.error();
    // Unlike relayURL, this member is stored with its slash, whether it comes from the default or
    // from the JSON.
    EXPECT_EQ(s.value().dashboardURL, "http://127.0.0.1:8/dashboard/");
}

TEST(DeploymentSettings, LoopbackHosts) {
    for (const char* h : {"localhost", "127.0.0.1", "127.1.2.3", "[::1]", "::1"}) EXPECT_TRUE(isLoopbackHost(h)) << h;
    for (const char* h : {"128.0.0.1", "localhost.example.com", "127.0.0.1.nip.io", "0.0.0.0", "[::2]"})
        EXPECT_FALSE(isLoopbackHost(h)) << h;
}

}  // namespace
}  // namespace parlovo
