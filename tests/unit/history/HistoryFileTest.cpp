#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "HistoryFixture.h"
#include "history/HistoryCipher.h"

namespace parlovo::test {
namespace {

class HistoryFileTest : public HistoryFixture {};

TEST_F(HistoryFileTest, FirstStartCreatesTheKeyButNoFile) {
    auto history = open();

    EXPECT_EQ(key().size(), 32u);
    EXPECT_FALSE(fileExists());
    EXPECT_TRUE(history->history().empty());
}

TEST_F(HistoryFileTest, FileIsNonceCiphertextTagUnderTheStoredKeyWithAFreshNonceEachWrite) {
    auto history = open();
    history->addTranscript("hello", 0);
    const Bytes first = fileBytes();

    history->addTranscript("again", 1);

    const Bytes second = fileBytes();
    const std::string json = encodeTranscriptEntries(history->history());
    EXPECT_EQ(second.size(), 12 + json.size() + 16);
    EXPECT_EQ(referenceOpen(second, key()), json);
    EXPECT_EQ(second, referenceSeal(json, key(), Bytes(second.begin(), second.begin() + 12)));
    EXPECT_NE(Bytes(first.begin(), first.begin() + 12), Bytes(second.begin(), second.begin() + 12));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(HistoryFileTest, EmptiedHistoryIsSavedAsAnEmptyArray) {
    auto history = open();
    history->addTranscript("a", 0);
    now += 1;
    history->addTranscript("b", 0);

    history->deleteEntries(now);
    history->deleteEntries(now - 1);

    EXPECT_EQ(plaintext(), "[]");
}

TEST_F(HistoryFileTest, UnreadableFileLoadsEmptyAndStaysUntilTheNextChange) {
    const Bytes otherKey(32, 0x99);
    const auto good = [&] { return referenceSeal(encodeTranscriptEntries(entries(2)), key(), Bytes(12, 1)); };
    const struct {
        const char* name;
        std::function<Bytes()> file;
    } cases[] = {
        {"last byte flipped",
         [&] {
             Bytes b = good();
             b.back() ^= 1;
             return b;
         }},
        {"first byte flipped",
         [&] {
             Bytes b = good();
             b.front() ^= 0x80;
             return b;
         }},
        {"truncated",
         [&] {
             Bytes b = good();
             b.resize(b.size() - 1);
             return b;
         }},
        {"shorter than nonce and tag",
         [&] {
             Bytes b = good();
             b.resize(27);
             return b;
         }},
        {"empty", [&] { return Bytes{}; }},
        {"another key", [&] { return referenceSeal(encodeTranscriptEntries(entries(2)), otherKey, Bytes(12, 1)); }},
        {"sealed text that is not JSON", [&] { return referenceSeal("not json", key(), Bytes(12, 1)); }},
        {"sealed list with a bad member",
         [&] { return referenceSeal(R"([{"text":"a","timestamp":"1","durationSeconds":0}])", key(), Bytes(12, 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putKey(Bytes(32, 0x42));
        const Bytes damaged = c.file();
        writeFile(damaged);

        auto history = open();
        const bool loadedEmpty = history->history().empty();
        const bool untouched = fileBytes() == damaged;
        history->addTranscript("new", 0);

        EXPECT_TRUE(loadedEmpty);
        EXPECT_TRUE(untouched);
        EXPECT_EQ(plaintext(), encodeTranscriptEntries(history->history()));
    }
}

TEST_F(HistoryFileTest, KeyItemDeletedLoadsEmptyAndTheNextAdditionUsesTheNewKey) {
    seed(entries(2));
    keyring->remove(EncryptedHistoryStore::kKeyService, EncryptedHistoryStore::kKeyAccount);

    auto history = open();
    const Bytes newKey = key();
    history->addTranscript("new", 0);

    EXPECT_EQ(newKey.size(), 32u);
    EXPECT_NE(newKey, Bytes(32, 0x42));
    EXPECT_EQ(referenceOpen(fileBytes(), newKey), encodeTranscriptEntries(history->history()));
    EXPECT_EQ(history->history().size(), 1u);
}

TEST_F(HistoryFileTest, OlderKeyringItemIsMigratedFromEitherFormOrLeftAlone) {
    const Bytes k(32, 0x5a);
    // Longer than two key lengths, so the XOR form wraps around the key.
    const auto legacy = entries(3, [](int i) { return i == 1; });
    const std::string json = encodeTranscriptEntries(legacy);
    ASSERT_GT(json.size(), 64u);
    const struct {
        const char* name;
        Bytes item;
        bool damagedFile;
        std::vector<TranscriptEntry> expected;
    } cases[] = {
        {"sealed form", referenceSeal(json, k, Bytes(12, 3)), false, legacy},
        {"XOR form", referenceXor(json, k), false, legacy},
        {"sealed form behind a damaged file", referenceSeal(json, k, Bytes(12, 3)), true, legacy},
        {"neither form", Bytes{'n', 'o', 'p', 'e'}, false, {}},
        {"an empty list", referenceXor("[]", k), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        log.clear();
        putKey(k);
        keyring->put(EncryptedHistoryStore::kLegacyService, EncryptedHistoryStore::kLegacyAccount,
                     std::string(c.item.begin(), c.item.end()));
        if (c.damagedFile) writeFile(Bytes(40, 1));

        auto history = open();

        const bool migrated = !c.expected.empty();
        EXPECT_EQ(history->history(), c.expected);
        EXPECT_EQ(
            keyring->text(EncryptedHistoryStore::kLegacyService, EncryptedHistoryStore::kLegacyAccount).has_value(),
            !migrated);
        if (migrated) {
            EXPECT_EQ(plaintext(), json);
            EXPECT_EQ(log.lines(),
                      std::vector<std::string>{"TranscriptHistory: migrated 3 entries from Keychain to file store"});
        } else {
            EXPECT_EQ(fileExists(), c.damagedFile);
            EXPECT_TRUE(log.lines().empty());
        }
        EXPECT_TRUE(notifications->posted.empty());
    }
}

TEST_F(HistoryFileTest, MigrationWhoseWriteFailsKeepsTheOlderItemForTheNextStart) {
    const Bytes k(32, 0x5a);
    putKey(k);
    keyring->put(EncryptedHistoryStore::kLegacyService, EncryptedHistoryStore::kLegacyAccount, [&] {
        Bytes b = referenceXor(encodeTranscriptEntries(entries(2)), k);
        return std::string(b.begin(), b.end());
    }());
    std::filesystem::create_directories(dir.path() + "/data");
    std::ofstream(dir.path() + "/data/Parlovo") << "in the way";

    auto history = open();

    EXPECT_EQ(history->history(), entries(2));
    EXPECT_TRUE(keyring->text(EncryptedHistoryStore::kLegacyService, EncryptedHistoryStore::kLegacyAccount));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("TranscriptHistory: file write failed: ", 0), 0u);
}

TEST_F(HistoryFileTest, CipherRejectsWrongKeySizesAndShortData) {
    namespace c = history_cipher;
    const Bytes k(32, 1);

    EXPECT_FALSE(c::aesEncrypt({1, 2}, Bytes(16, 1)));
    EXPECT_FALSE(c::aesDecrypt(Bytes(27, 0), k));
    EXPECT_FALSE(c::xorDecrypt({1, 2}, {}));
    EXPECT_EQ(c::aesDecrypt(*c::aesEncrypt({}, k), k), Bytes{});
}

// A child process saves in a loop and is killed at random moments: whatever it leaves
// behind must open under the key and decode, never be torn or empty.
TEST_F(HistoryFileTest, KillDuringSaveLeavesTheOldOrTheNewFile) {
    auto history = open();
    history->addTranscript("seed", 0);
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            EncryptedHistoryStore store(keyring, path);
            for (int n = 0;; ++n) store.save(entries(1 + n % 150));
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(rng));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        const auto text = plaintext();
        ASSERT_TRUE(text) << "round " << round;
        EXPECT_TRUE(decodeTranscriptEntries(*text)) << "round " << round;
    }
}

}  // namespace
}  // namespace parlovo::test
