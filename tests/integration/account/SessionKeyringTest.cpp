// SessionManager on the real keyring: what it saves, a new instance (the next start) reads
// back, and secret-tool sees under service "com.parlovo.app.auth". A private keyring, so that
// the program's own service name meets no other test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KeyringTestSupport.h"
#include "account/SessionManager.h"
#include "fakes/FakeHttpClient.h"
#include "platform/keyring/SecretServiceCredentialStore.h"

namespace parlovo {
namespace {

using test::runCommand;

// Saves and clears sessions through one SessionManager and checks the result through a second one
// and through secret-tool. The suite starts a private keyring first, then each test gets its own
// store, which all managers made in that test share. Without the test environment the keyring
// pointer stays null and each test skips itself.
class SessionKeyringTest : public ::testing::Test {
protected:
    // One keyring for the whole executable: libsecret keeps its first connection.
    static void SetUpTestSuite() {
        // Suite setup runs before the first fixture object, and so before the first store member,
        // is constructed. Moving this into SetUp would create the store before the private bus
        // address is set.
        if (std::getenv("PARLOVO_TEST_ENV")) keyring = new test::PrivateKeyring();
    }
    static void TearDownTestSuite() {
        // Ends the private daemons through the destructor; after a skipped suite the pointer is
        // null and delete does nothing.
        delete keyring;
        keyring = nullptr;
    }
    void SetUp() override {
        if (!keyring) GTEST_SKIP() << "needs scripts/test-env";
    }

    // Each call builds a new manager with its own AuthManager and a fake HTTP client. Managers
    // share nothing but the store, so what a later one knows of a session has come through it.
    std::unique_ptr<SessionManager> make() {
        auto auth = std::make_shared<AuthManager>(std::make_shared<test::FakeHttpClient>(), "https://auth.test", "k",
                                                  "https://cb.test/");
        return std::make_unique<SessionManager>(SessionManager::Services{store, auth, {}, nullptr});
    }
    // The account goes into the shell command unquoted, so pass plain words only.
    static std::string secretTool(const std::string& account) {
        return runCommand("secret-tool lookup service com.parlovo.app.auth account " + account + " 2>/dev/null").output;
    }

    static inline test::PrivateKeyring* keyring = nullptr;
    std::shared_ptr<SecretServiceCredentialStore> store = std::make_shared<SecretServiceCredentialStore>();
};

TEST_F(SessionKeyringTest, SavedSessionIsReadBackByTheNextStartAndVisibleToSecretTool) {
    AuthSession session;
    session.accessToken = "eyJh.eyJz.sig";
    session.refreshToken = "rt-1";
    session.expiresIn = 3600;
    // The fraction .125 is 1/8, which a double holds exactly, so the checks below can compare
    // without a tolerance and would notice lost milliseconds.
    session.expiresAt = wallTimeFromSeconds(1765780000.125);
    session.userId = "u-1";
    session.email = "ada@example.com";

    // This manager is a temporary, destroyed at the end of the statement, before the next one is
    // made.
    make()->saveSession(session);
    auto next = make();

    EXPECT_TRUE(next->isLoggedIn());
    EXPECT_EQ(next->accessToken(), "eyJh.eyJz.sig");
    EXPECT_EQ(next->refreshToken(), "rt-1");
    EXPECT_EQ(next->userId(), "u-1");
    EXPECT_EQ(next->email(), "ada@example.com");
    // Stops the test here if there is no expiry, as the next line dereferences it.
    ASSERT_TRUE(next->expiresAt());
    EXPECT_EQ(secondsSince1970(*next->expiresAt()), 1765780000.125);
    EXPECT_EQ(secretTool("access_token"), "eyJh.eyJz.sig");
    EXPECT_EQ(secretTool("refresh_token"), "rt-1");
    EXPECT_EQ(secretTool("expires_at"), "1765780000.125");
    EXPECT_EQ(secretTool("user_id"), "u-1");
    EXPECT_EQ(secretTool("email"), "ada@example.com");
}

TEST_F(SessionKeyringTest, ClearedSessionIsGoneFromTheKeyring) {
    AuthSession session;
    session.accessToken = "a";
    session.refreshToken = "r";
    session.expiresAt = wallTimeFromSeconds(1765780000);
    auto sm = make();
    sm->saveSession(session);

    sm->clearSession();
    auto next = make();

    EXPECT_FALSE(next->isLoggedIn());
    // All five accounts are checked though user id and email were not set above: the keyring is
    // shared by the suite, so an earlier test may have left them there.
    for (const char* account : {"access_token", "refresh_token", "expires_at", "user_id", "email"})
        EXPECT_EQ(secretTool(account), "") << account;
}

}  // namespace
}  // namespace parlovo
