// The keyring store against the real Secret Service of scripts/test-env (gnome-keyring).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KeyringTestSupport.h"
#include "platform/keyring/SecretServiceCredentialStore.h"

namespace parlovo {
namespace {

using test::runCommand;
using test::shellQuote;

// Writes items through the store and checks them from a second side, the secret-tool command,
// which also plants an item for the store to find. Each test builds its own service name, works
// under it with the fixture's store, and compares statuses and bytes. Strings are turned into byte
// vectors by their iterators, so zero bytes inside a value are kept.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

class SecretServiceCredentialStoreTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but the store member already exists by then,
    // as the fixture is constructed before SetUp.
    void SetUp() override {
        if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
    }
    // A service name of this test alone, so tests running at once never meet.
    std::string service() const {
        // The process id separates executables running at once, the test name the tests within
        // one. Repeated calls in a test give the same name. gtest has a current test only while
        // one runs, so don't call this from suite-wide setup.
        return "com.parlovo.test.store." + std::to_string(getpid()) + "." +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // Only the output comes back, so a missing item and an empty value both look like "".
    std::string secretToolLookup(const std::string& account) const {
        return runCommand("secret-tool lookup service " + shellQuote(service()) + " account " + shellQuote(account))
            .output;
    }
    SecretServiceCredentialStore store;
};

TEST_F(SecretServiceCredentialStoreTest, StoredValuesReadBackByteForByte) {
    // The binary case needs its explicit length: without it the string would end at the leading
    // zero byte. The 9 counts eight written bytes and the literal's own terminator, so the value
    // ends in two zeros. The empty case must come back as Found with no data, not as NotFound.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text", "eyJhbGciOi.J9.payload-_sig"},
        {"unicode", "p\xC3\xA4ss w\xC3\xB6rd \xF0\x9F\x8E\x89"},
        {"binary", std::string("\x00\xFF\x10 key\x00", 9)},
        {"empty", ""},
    };
    for (const auto& [account, value] : cases) {
        ASSERT_TRUE(store.add(service(), account, bytes(value)).ok()) << account;
        auto read = store.read(service(), account);
        EXPECT_EQ(read.status, CredentialReadStatus::Found) << account;
        EXPECT_EQ(read.data, bytes(value)) << account;
    }
    EXPECT_EQ(secretToolLookup("text"), "eyJhbGciOi.J9.payload-_sig");
}

TEST_F(SecretServiceCredentialStoreTest, AddingAgainReplacesTheOneItem) {
    ASSERT_TRUE(store.add(service(), "access_token", bytes("first")).ok());
    ASSERT_TRUE(store.add(service(), "access_token", bytes("second")).ok());

    auto read = store.read(service(), "access_token");
    auto search =
        runCommand("secret-tool search --all service " + shellQuote(service()) + " account access_token 2>&1");
    // Each item in the listing starts with a line opening with "[". The loop counts those after a
    // newline, and the check below adds one at the very start of the output, which has no newline
    // before it: "[x]...\n[y]" gives 1 + 1 = 2.
    std::size_t items = 0;
    for (std::size_t at = search.output.find("\n["); at != std::string::npos; at = search.output.find("\n[", at + 1))
        ++items;
    if (search.output.rfind("[", 0) == 0) ++items;

    EXPECT_EQ(read.data, bytes("second"));
    EXPECT_EQ(items, 1u) << search.output;
}

TEST_F(SecretServiceCredentialStoreTest, ItemsOfOtherToolsAreFoundByServiceAndAccount) {
    // printf adds no newline, so the stored secret is exactly the 12 bytes compared below.
    runCommand("printf 'from outside' | secret-tool store --label=x service " + shellQuote(service()) +
               " account email");

    auto read = store.read(service(), "email");

    EXPECT_EQ(read.status, CredentialReadStatus::Found);
    EXPECT_EQ(read.data, bytes("from outside"));
}

TEST_F(SecretServiceCredentialStoreTest, RemovedOrNeverStoredItemsAreNotFound) {
    ASSERT_TRUE(store.add(service(), "user_id", bytes("u-1")).ok());

    // Removing is repeatable: the second call finds nothing to remove and must still report
    // success.
    auto removed = store.remove(service(), "user_id");
    auto removedAgain = store.remove(service(), "user_id");
    auto afterRemove = store.read(service(), "user_id");
    auto never = store.read(service(), "never-stored");

    EXPECT_TRUE(removed.ok()) << removed.error();
    EXPECT_TRUE(removedAgain.ok()) << removedAgain.error();
    EXPECT_EQ(afterRemove.status, CredentialReadStatus::NotFound);
    EXPECT_EQ(never.status, CredentialReadStatus::NotFound);
    EXPECT_EQ(secretToolLookup("user_id"), "");
}

TEST_F(SecretServiceCredentialStoreTest, ItemsAreSeparatedByServiceAndAccount) {
    // The three items differ in one attribute at a time: "a" exists under two services, and the
    // first service holds two accounts. A lookup that ignored either attribute could return a
    // wrong value.
    const std::string other = service() + ".other";
    ASSERT_TRUE(store.add(service(), "a", bytes("1")).ok());
    ASSERT_TRUE(store.add(other, "a", bytes("2")).ok());
    ASSERT_TRUE(store.add(service(), "b", bytes("3")).ok());

    EXPECT_EQ(store.read(service(), "a").data, bytes("1"));
    EXPECT_EQ(store.read(other, "a").data, bytes("2"));
    EXPECT_EQ(store.read(service(), "b").data, bytes("3"));
    store.remove(other, "a");
}

}  // namespace
}  // namespace parlovo
