// The keyring ends and starts again while the store is in use: the store says when it is
// back, once, and reads through the new daemon (the old one's session is gone with it).
// Its own executable: the bus of its private keyring must be set before libsecret and Qt
// D-Bus first connect.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <thread>

#include "KeyringTestSupport.h"
#include "platform/keyring/SecretServiceCredentialStore.h"

namespace parlovo {
namespace {

// Runs the event loop until `done` or ten seconds have passed.
template <typename Done>
bool processEventsUntil(Done done) {
    for (int i = 0; i < 400 && !done(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
}

TEST(KeyringReturnsTest, TheStoreSaysWhenTheKeyringIsBackAndReadsThroughTheNewOne) {
    if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
    test::PrivateKeyring keyring;
    int argc = 1;
    char name[] = "keyring_returns_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SecretServiceCredentialStore store;
    int available = 0;
    store.setOnAvailable([&] { ++available; });
    ASSERT_TRUE(store.add("com.parlovo.test.returns", "item", {'k', 'e', 'p', 't'}).ok());

    keyring.stopKeyring();
    keyring.startKeyring();
    const bool said = processEventsUntil([&] { return available > 0; });
    const auto read = store.read("com.parlovo.test.returns", "item");

    EXPECT_TRUE(said);
    EXPECT_EQ(available, 1);
    EXPECT_EQ(read.status, CredentialReadStatus::Found) << read.error;
    EXPECT_EQ(std::string(read.data.begin(), read.data.end()), "kept");
}

}  // namespace
}  // namespace parlovo
