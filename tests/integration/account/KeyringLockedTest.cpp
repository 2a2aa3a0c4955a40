// A locked collection: items read as Unavailable (they exist, we cannot see them), writes and
// deletes are refused, and nothing prompts. Runs its own bus and keyring so that locking it
// disturbs no other test; its own executable, because libsecret keeps its first connection.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "KeyringTestSupport.h"
#include "fakes/TempDir.h"
#include "platform/linux/SecretServiceCredentialStore.h"

namespace parlovo {
namespace {

using test::runCommand;
using test::shellQuote;

class KeyringLockedTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
        const std::string root = dir.path();
        const std::string bus = root + "/bus";
        std::filesystem::create_directories(root + "/home");
        std::filesystem::create_directories(root + "/run");
        std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
        runCommand("dbus-daemon --session --nofork --nopidfile --address=unix:path=" + shellQuote(bus) +
                   " >/dev/null 2>&1 & echo $! >" + shellQuote(root + "/dbus.pid"));
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
        for (int i = 0; i < 200 && !std::filesystem::exists(bus); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        runCommand("cd " + shellQuote(root) + " && HOME=" + shellQuote(root + "/home") +
                   " XDG_DATA_HOME=" + shellQuote(root + "/home/data") + " XDG_RUNTIME_DIR=" + shellQuote(root + "/run") +
                   " sh -c \"printf x | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 & echo \\$! >keyring.pid\"");
        for (int i = 0; i < 200; ++i) {
            if (runCommand("dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "
                           "string:org.freedesktop.secrets 2>/dev/null").output.find("boolean true") != std::string::npos)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        FAIL() << "private keyring did not start";
    }
    void TearDown() override {
        for (const char* pidFile : {"/keyring.pid", "/dbus.pid"})
            runCommand("[ -f " + shellQuote(dir.path() + pidFile) + " ] && kill $(cat " + shellQuote(dir.path() + pidFile) + ")");
    }

    void lockDefaultCollection() {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        ASSERT_NE(service, nullptr);
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_NE(collection, nullptr);
        GList* objects = g_list_append(nullptr, collection);
        secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
        g_list_free(objects);
        ASSERT_TRUE(secret_collection_get_locked(collection) || error == nullptr);
        if (error) g_error_free(error);
        g_object_unref(collection);
        g_object_unref(service);
    }

    test::TempDir dir;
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

}  // namespace
}  // namespace parlovo
