// A locked collection: items read as Unavailable (they exist, we cannot see them), writes and
// deletes are refused, and nothing prompts. Each test runs its own bus and keyring so that
// locking it disturbs no other test; run one test per process (libsecret keeps its first
// connection), which CTest does.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "KeyringTestSupport.h"
#include "account/SessionManager.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/LogCapture.h"
#include "platform/keyring/SecretServiceCredentialStore.h"

namespace parlovo {
namespace {

class KeyringLockedTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
        keyring = std::make_unique<test::PrivateKeyring>();
    }

    void lockDefaultCollection() {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        ASSERT_NE(service, nullptr);
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_NE(collection, nullptr);
        GList* objects = g_list_append(nullptr, collection);
        secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
        g_list_free(objects);
        ASSERT_TRUE(secret_collection_get_locked(collection) || error == nullptr);
        if (error) g_error_free(error);
        g_object_unref(collection);
        g_object_unref(service);
    }

    std::unique_ptr<test::PrivateKeyring> keyring;
};

TEST_F(KeyringLockedTest, LockedItemsAreUnavailableAndWritesAreRefused) {
    SecretServiceCredentialStore store;
    ASSERT_TRUE(store.add("com.parlovo.app.auth", "access_token", {'t', 'k'}).ok());
    lockDefaultCollection();

    auto read = store.read("com.parlovo.app.auth", "access_token");
    auto missing = store.read("com.parlovo.app.auth", "refresh_token");
    auto added = store.add("com.parlovo.app.auth", "access_token", {'n', 'e', 'w'});
    auto removed = store.remove("com.parlovo.app.auth", "access_token");

    EXPECT_EQ(read.status, CredentialReadStatus::Unavailable);
    EXPECT_EQ(read.error, "The keyring is locked");
    EXPECT_NE(missing.status, CredentialReadStatus::Found);
    EXPECT_FALSE(added.ok());
    EXPECT_FALSE(removed.ok());
}

TEST_F(KeyringLockedTest, SessionOnALockedKeyringIsSignedOutAndSaysSoOnce) {
    auto store = std::make_shared<SecretServiceCredentialStore>();
    ASSERT_TRUE(store->add(SessionManager::keychainService, "access_token", {'a'}).ok());
    ASSERT_TRUE(store->add(SessionManager::keychainService, "refresh_token", {'r'}).ok());
    lockDefaultCollection();
    test::LogCapture log;

    auto auth = std::make_shared<AuthManager>(std::make_shared<test::FakeHttpClient>(), "https://auth.test", "k",
                                              "https://cb.test/");
    SessionManager session(SessionManager::Services{store, auth, {}, nullptr});

    EXPECT_FALSE(session.isLoggedIn());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "SessionManager: keychain unavailable — The keyring is locked — signed out until it is back"});
}

}  // namespace
}  // namespace parlovo
