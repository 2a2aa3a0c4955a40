// The history on the real keyring of the test desktop (gnome-keyring over a private D-Bus).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "history/HistoryCipher.h"
#include "history/TranscriptHistory.h"
#include "platform/keyring/SecretServiceCredentialStore.h"

namespace parlovo::test {
namespace {

// Checks that the history's encryption key lives in the real keyring and outlasts the objects that
// use it. SetUp removes the stored key, start builds a history with its own keyring connection on
// the shared path, and storedKey reads the key through the fixture's separate connection. Tests
// imitate a restart by calling start again on the same file and comparing keys and entries.
class NoNotifications : public Notifications {
public:
    Token observe(const std::string&, std::function<void()>) override { return nullptr; }
    void post(const std::string&) override {}
};

class HistoryKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so keyring stays null and the test body does not run.
        if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
        keyring = std::make_shared<SecretServiceCredentialStore>();
        ASSERT_TRUE(keyring->isAvailable());
        // The tests share one keyring, so a key from an earlier test would hide whether this one
        // creates its own.
        ASSERT_TRUE(keyring->remove(EncryptedHistoryStore::kKeyService, EncryptedHistoryStore::kKeyAccount));
    }
    std::unique_ptr<TranscriptHistory> start() {
        // A fresh keyring connection each time, like a new process.
        return std::make_unique<TranscriptHistory>(TranscriptHistory::Config{
            std::make_shared<SecretServiceCredentialStore>(), std::make_shared<NoNotifications>(), path, {}});
    }
    std::vector<std::uint8_t> storedKey() {
        return keyring->read(EncryptedHistoryStore::kKeyService, EncryptedHistoryStore::kKeyAccount).data;
    }

    LogCapture log;
    TempDir dir;
    std::string path = dir.path() + "/Parlovo/history.enc";
    std::shared_ptr<SecretServiceCredentialStore> keyring;
};

TEST_F(HistoryKeyringTest, KeyIsCreatedOnceAndReusedAcrossRestarts) {
    auto first = start();
    const auto keyAtFirstStart = storedKey();
    first->addTranscript("before the restart", Seconds{0});
    first.reset();

    auto second = start();
    second->addTranscript("after the restart", Seconds{0});
    const auto keyAfterRestart = storedKey();
    second.reset();
    auto third = start();

    EXPECT_EQ(keyAtFirstStart.size(), 32u);
    EXPECT_EQ(keyAfterRestart, keyAtFirstStart);
    ASSERT_EQ(third->history().size(), 2u);
    EXPECT_EQ(third->history()[0].text, "after the restart");
    EXPECT_EQ(third->history()[1].text, "before the restart");
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(history_cipher::aesDecrypt(file, keyAtFirstStart));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(HistoryKeyringTest, ClearKeepsTheKeyAndTheNextAdditionUsesIt) {
    auto history = start();
    const auto key = storedKey();
    history->addTranscript("one", Seconds{0});

    history->clearHistory();
    history->addTranscript("two", Seconds{0});

    EXPECT_EQ(storedKey(), key);
    auto restarted = start();
    ASSERT_EQ(restarted->history().size(), 1u);
    EXPECT_EQ(restarted->history()[0].text, "two");
}

}  // namespace
}  // namespace parlovo::test
