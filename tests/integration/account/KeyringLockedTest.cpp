// A locked collection: items read as Unavailable (they exist, we cannot see them), writes and
// deletes are refused, and nothing prompts. Each test runs its own bus and keyring so that
// locking it disturbs no other test; run one test per process (libsecret keeps its first
// connection), which CTest does.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "KeyringTestSupport.h"
#include "account/SessionManager.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/LogCapture.h"
#include "platform/keyring/SecretServiceCredentialStore.h"

namespace parlovo {
namespace {

// Locks and unlocks the keyring through libsecret and D-Bus directly, beside the store under test,
// so the store meets the change as it would one made by another program.
class KeyringLockedTest : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so no test goes on without its
    // keyring.
    void SetUp() override {
        if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
        // Has to exist before the first libsecret call of the test, since that call fixes the bus
        // the process talks to.
        keyring = std::make_unique<test::PrivateKeyring>();
    }

    void lockDefaultCollection() {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        ASSERT_NE(service, nullptr);
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_NE(collection, nullptr);
        // The list only borrows the collection: g_list_free releases the nodes, and the collection
        // is released by its own unref below.
        GList* objects = g_list_append(nullptr, collection);
        secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
        g_list_free(objects);
        ASSERT_TRUE(secret_collection_get_locked(collection) || error == nullptr);
        if (error) g_error_free(error);
        g_object_unref(collection);
        g_object_unref(service);
    }

    // As the desktop does with the login password (here through gnome-keyring's own
    // interface for that, which asks no prompt).
    void unlockDefaultCollection() {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        ASSERT_NE(service, nullptr);
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_NE(collection, nullptr);
        // Both calls below use the connection libsecret already has, because a session belongs to
        // the bus client that opened it.
        GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
        // The plain algorithm sends secrets unencrypted, so no keys have to be agreed. The answer
        // holds a variant and the path of the new session.
        GVariant* opened = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
            g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, &error);
        ASSERT_NE(opened, nullptr) << error->message;
        GVariant* output = nullptr;
        const char* session = nullptr;
        // The & makes session point into opened, which must therefore stay alive until the secret
        // is built. output is a reference of its own and is released below.
        g_variant_get(opened, "(v&o)", &output, &session);
        const char password[] = "x";  // what the private keyring was unlocked with at its start
        // The Secret Service's secret structure: session path, parameters (none for plain), value
        // and content type. The value's length is 1, which leaves out the string's closing zero.
        GVariant* secret =
            g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, 1, 1), "text/plain");
        // The new tuple takes over the floating reference of secret, and the call that of the
        // tuple, so neither is released here.
        GVariant* unlocked = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), secret), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        ASSERT_NE(unlocked, nullptr) << error->message;
        g_variant_unref(unlocked);
        g_variant_unref(output);
        g_variant_unref(opened);
        g_object_unref(collection);
        g_object_unref(service);
    }

    std::unique_ptr<test::PrivateKeyring> keyring;
};

TEST_F(KeyringLockedTest, LockedItemsAreUnavailableAndWritesAreRefused) {
    SecretServiceCredentialStore store;
    // Stored before the lock, because a locked collection refuses writes.
    ASSERT_TRUE(store.add("com.parlovo.app.auth", "access_token", {'t', 'k'}).ok());
    lockDefaultCollection();

    auto read = store.read("com.parlovo.app.auth", "access_token");
    auto missing = store.read("com.parlovo.app.auth", "refresh_token");
    auto added = store.add("com.parlovo.app.auth", "access_token", {'n', 'e', 'w'});
    auto removed = store.remove("com.parlovo.app.auth", "access_token");

    EXPECT_EQ(read.status, CredentialReadStatus::Unavailable);
    EXPECT_EQ(read.error, "The keyring is locked");
    // For an item that was never stored the exact status is left open; it just must not count as
    // found.
    EXPECT_NE(missing.status, CredentialReadStatus::Found);
    EXPECT_FALSE(added.ok());
    EXPECT_FALSE(removed.ok());
}

TEST_F(KeyringLockedTest, SessionOnALockedKeyringIsSignedOutAndSaysSoOnce) {
    auto store = std::make_shared<SecretServiceCredentialStore>();
    ASSERT_TRUE(store->add(SessionManager::keychainService, "access_token", {'a'}).ok());
    ASSERT_TRUE(store->add(SessionManager::keychainService, "refresh_token", {'r'}).ok());
    lockDefaultCollection();
    // Starts after the set-up and before the session is made, so the log holds what the session's
    // construction writes.
    test::LogCapture log;

    auto auth = std::make_shared<AuthManager>(std::make_shared<test::FakeHttpClient>(), "https://auth.test", "k",
                                              "https://cb.test/");
    SessionManager session(SessionManager::Services{store, auth, {}, nullptr});

    EXPECT_FALSE(session.isLoggedIn());
    // Compares the whole log. The access and the refresh token are both unreadable, yet a single
    // line may come of it.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "SessionManager: keychain unavailable — The keyring is locked — signed out until it is back"});
}

// Locked at the start, unlocked later in the run (the desktop's unlock, another program's
// prompt): the session the keyring holds signs the user in then, without a restart.
TEST_F(KeyringLockedTest, ASessionLockedAtTheStartIsRestoredWhenTheKeyringIsUnlocked) {
    int argc = 1;
    char name[] = "keyring_locked_test";
    char* argv[] = {name, nullptr};
    // The wait loop below needs an application object to process events. argc and argv are
    // declared first so that they outlive it.
    QCoreApplication app(argc, argv);
    auto store = std::make_shared<SecretServiceCredentialStore>();
    ASSERT_TRUE(store->add(SessionManager::keychainService, "access_token", {'a'}).ok());
    ASSERT_TRUE(store->add(SessionManager::keychainService, "refresh_token", {'r'}).ok());
    lockDefaultCollection();
    auto auth = std::make_shared<AuthManager>(std::make_shared<test::FakeHttpClient>(), "https://auth.test", "k",
                                              "https://cb.test/");
    SessionManager session(SessionManager::Services{store, auth, {}, nullptr});
    int restored = 0;
    // Registered while the keyring is still locked, so that the unlock below arrives as a change.
    session.followKeyring([&] { ++restored; });
    test::LogCapture log;

    unlockDefaultCollection();
    // Waits up to 400 times 25 ms, about 10 s, and stops at the first restore. Events are
    // processed on this thread, so sleeping alone would not let the notice through.
    for (int i = 0; i < 400 && restored == 0; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

    // Still 0 if the wait ran out; 2 would mean that one unlock was reported twice.
    EXPECT_EQ(restored, 1);
    EXPECT_TRUE(session.isLoggedIn());
    EXPECT_EQ(session.accessToken(), "a");
    EXPECT_TRUE(log.contains("Keyring available again: session restored"));
}

}  // namespace
}  // namespace parlovo
