// Without a Secret Service the store says Unavailable (never NotFound) and refuses writes.
// Its own executable: the session bus address must be set before libsecret first connects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/keyring/SecretServiceCredentialStore.h"

namespace parlovo {
namespace {

TEST(KeyringUnavailableTest, NoSessionBusMeansUnavailableNotNotFound) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/parlovo-test-bus", 1);
    SecretServiceCredentialStore store;

    auto read = store.read("com.parlovo.app.auth", "access_token");
    auto added = store.add("com.parlovo.app.auth", "access_token", {'x'});
    auto removed = store.remove("com.parlovo.app.auth", "access_token");

    EXPECT_FALSE(store.isAvailable());
    EXPECT_EQ(read.status, CredentialReadStatus::Unavailable);
    EXPECT_FALSE(read.error.empty());
    EXPECT_FALSE(added.ok());
    EXPECT_FALSE(removed.ok());
}

}  // namespace
}  // namespace parlovo
