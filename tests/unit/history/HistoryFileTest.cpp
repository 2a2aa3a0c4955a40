/*
 * Checks what the history leaves on disk: the sealed format, the key it is sealed under, and what
 * happens when the file, key or folder is damaged, missing or in the way. A test usually prepares
 * the keyring and file, calls open() to load them, makes a change that triggers a save, then opens
 * the file with the separate reference cipher and compares it with the list in memory. Bytes that
 * cannot be decoded are set aside before being replaced, and a file that cannot be read is not
 * written over. Table cases share one fixture, so each clears the log, file or key it depends on.
 */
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

// Opening is enough to create and store the key; the file has to wait for the first change.
TEST_F(HistoryFileTest, FirstStartCreatesTheKeyButNoFile) {
    auto history = open();

    EXPECT_EQ(key().size(), 32u);
    EXPECT_FALSE(fileExists());
    EXPECT_TRUE(history->history().empty());
}

TEST_F(HistoryFileTest, FileIsNonceCiphertextTagUnderTheStoredKeyWithAFreshNonceEachWrite) {
    auto history = open();
    history->addTranscript("hello", Seconds{0});
    // Copied now because the next addition replaces the file, and the two nonces are compared
    // below.
    const Bytes first = fileBytes();

    history->addTranscript("again", Seconds{1});

    const Bytes second = fileBytes();
    const std::string json = encodeTranscriptEntries(history->history());
    // The nonce takes 12 bytes, the tag 16, and the ciphertext is as long as the JSON, so 100
    // bytes of JSON make a file of 128.
    EXPECT_EQ(second.size(), 12 + json.size() + 16);
    EXPECT_EQ(referenceOpen(second, key()), json);
    // Sealing is deterministic for a given key, nonce and text. Resealing with the nonce taken
    // from the file must therefore give back every byte, which fixes the order of the parts as
    // well as their content.
    EXPECT_EQ(second, referenceSeal(json, key(), Bytes(second.begin(), second.begin() + 12)));
    // Reusing a nonce under one key breaks GCM's secrecy and its protection against forgery, so
    // each save needs a new one.
    EXPECT_NE(Bytes(first.begin(), first.begin() + 12), Bytes(second.begin(), second.begin() + 12));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits in the comparison, so exactly owner read
    // and write is accepted.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(HistoryFileTest, EmptiedHistoryIsSavedAsAnEmptyArray) {
    auto history = open();
    history->addTranscript("a", Seconds{0});
    now += 1;
    history->addTranscript("b", Seconds{0});

    // The later entry carries the current time and the earlier one a second less, so these two
    // calls empty the list. Unlike clearHistory, deleting the last entry leaves a file behind.
    history->deleteEntries(now);
    history->deleteEntries(now - 1);

    EXPECT_EQ(plaintext(), "[]");
}

TEST_F(HistoryFileTest, UnreadableFileLoadsEmptyAndStaysUntilTheNextChange) {
    const Bytes otherKey(32, 0x99);
    // A lambda, so that key() is read when a case runs, after the loop has put the key in place.
    const auto good = [&] { return referenceSeal(encodeTranscriptEntries(entries(2)), key(), Bytes(12, 1)); };
    // The last two cases open under the key and fail only in decoding: one is not JSON, the other
    // gives its timestamp as a string. Those before them already fail at the cipher.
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
             // One byte less than the smallest possible file, 12 of nonce plus 16 of tag.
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
        log.clear();
        putKey(Bytes(32, 0x42));
        const Bytes damaged = c.file();
        writeFile(damaged);

        auto history = open();
        // Both facts are taken before the additions, which replace the file and fill the list.
        const bool loadedEmpty = history->history().empty();
        const bool untouched = fileBytes() == damaged;
        history->addTranscript("new", Seconds{0});
        // A second change shows that the damaged bytes are set aside once, not again at every
        // save.
        history->addTranscript("newer", Seconds{0});

        EXPECT_TRUE(loadedEmpty);
        EXPECT_TRUE(untouched);
        EXPECT_EQ(plaintext(), encodeTranscriptEntries(history->history()));
        // The bytes the user might still open (under the right key) are kept, once.
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readBytes(aside[0]), damaged);
        struct stat st {};
        ASSERT_EQ(::stat(aside[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_TRUE(log.contains(
            "TranscriptHistory: the history file could not be opened with the current key or decoded — kept as " +
            aside[0]));
        // The next case counts the set-aside files from zero.
        std::filesystem::remove(aside[0]);
    }
}

// Only a missing file is an empty history. A file that exists but cannot be read may hold
// everything the user has: nothing is written over it, neither at the start nor later.
TEST_F(HistoryFileTest, FileThatCannotBeReadKeepsTheListInMemoryAndIsNeverWritten) {
    const struct {
        const char* name;
        bool afterLoad;  // the file becomes unreadable after the start (else before)
    } cases[] = {{"unreadable at the start", false}, {"unreadable after the start", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        seed(entries(2));
        const auto makeUnreadable = [&] {
            // A folder in the file's place: open() works, read() fails (EISDIR), even as root.
            std::filesystem::rename(path, path + ".real");
            std::filesystem::create_directory(path);
        };
        if (!c.afterLoad) makeUnreadable();
        auto history = open();
        if (c.afterLoad) makeUnreadable();

        history->addTranscript("new", Seconds{0});

        EXPECT_EQ(history->history().front().text, "new");
        // Two stored entries plus the new one if the load came first; otherwise the stored ones
        // were never seen and only the new one is there.
        EXPECT_EQ(history->history().size(), c.afterLoad ? 3u : 1u);
        EXPECT_EQ(history->storageState(), TranscriptHistory::StorageState::FileUnavailable);
        EXPECT_TRUE(std::filesystem::is_directory(path));
        // A save must neither replace the folder standing at the path nor leave anything inside
        // it.
        EXPECT_TRUE(std::filesystem::is_empty(path));
        EXPECT_TRUE(asideFiles().empty());

        // Readable again: the stored list comes back behind this run's entries, nothing doubled.
        std::filesystem::remove(path);
        std::filesystem::rename(path + ".real", path);
        now += 1;
        history->addTranscript("later", Seconds{0});

        EXPECT_EQ(history->storageState(), TranscriptHistory::StorageState::Saved);
        std::vector<std::string> texts;
        for (const auto& e : history->history()) texts.push_back(e.text);
        // When the file became unreadable after the load, memory already holds "entry 2" and
        // "entry 1", so reading them again must not add them twice.
        EXPECT_EQ(texts, (std::vector<std::string>{"later", "new", "entry 2", "entry 1"}));
        EXPECT_EQ(plaintext(), encodeTranscriptEntries(history->history()));
    }
}

// A save killed between creating its temporary file and the rename leaves a full copy of
// the history beside the file; "cleared" transcripts must not stay readable there.
TEST_F(HistoryFileTest, TemporaryFilesOfInterruptedSavesAreRemovedAtTheStartAndByClear) {
    const std::string folder = dir.path() + "/data/Parlovo";
    const auto leftover = [&](const std::string& name) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + name) << "copy";
    };
    seed(entries(1));
    // Six letters or digits follow the prefix, as in the other name that gets removed below;
    // "notours" has seven.
    leftover(".history.enc.a1B2c3");
    leftover(".history.enc.notours");  // not a name our saves use
    leftover("notes.txt");

    auto history = open();
    EXPECT_FALSE(std::filesystem::exists(folder + "/.history.enc.a1B2c3"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/.history.enc.notours"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/notes.txt"));

    // Created after the start, so only clearHistory can be what removes it.
    leftover(".history.enc.Zz9Yy8");
    history->clearHistory();

    EXPECT_FALSE(std::filesystem::exists(folder + "/.history.enc.Zz9Yy8"));
    EXPECT_FALSE(fileExists());
    EXPECT_TRUE(std::filesystem::exists(folder + "/notes.txt"));
}

TEST_F(HistoryFileTest, KeyItemDeletedLoadsEmptyAndTheNextAdditionUsesTheNewKey) {
    seed(entries(2));
    keyring->remove(EncryptedHistoryStore::kKeyService, EncryptedHistoryStore::kKeyAccount);

    auto history = open();
    const Bytes newKey = key();
    history->addTranscript("new", Seconds{0});

    EXPECT_EQ(newKey.size(), 32u);
    // seed() stored 0x42 repeated, so this shows that open() made a key of its own once the item
    // was gone. The old file does not open under it, which is why the list ends with a single
    // entry.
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
    // An empty expected list stands for "nothing migrated", and the checks below branch on that.
    // An older item holding an empty list counts as such and stays in the keyring.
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
        // Forty bytes are more than the nonce and tag need, so this file is not refused merely for
        // being short.
        if (c.damagedFile) writeFile(Bytes(40, 1));

        auto history = open();

        const bool migrated = !c.expected.empty();
        // One of the three entries is pinned, so the comparison also covers that flag.
        EXPECT_EQ(history->history(), c.expected);
        EXPECT_EQ(
            keyring->text(EncryptedHistoryStore::kLegacyService, EncryptedHistoryStore::kLegacyAccount).has_value(),
            !migrated);
        if (migrated) {
            EXPECT_EQ(plaintext(), json);
            EXPECT_TRUE(log.contains("TranscriptHistory: migrated 3 entries from Keychain to file store"));
            EXPECT_EQ(log.lines().size(), c.damagedFile ? 2u : 1u);  // and the damaged file set aside
            EXPECT_EQ(asideFiles().size(), c.damagedFile ? 1u : 0u);
            // Removed so that the next case does not count this one's set-aside file.
            for (const auto& f : asideFiles()) std::filesystem::remove(f);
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
    // A plain file where the folder belongs makes every attempt to create the folder fail,
    // whatever the user's rights.
    std::ofstream(dir.path() + "/data/Parlovo") << "in the way";

    auto history = open();

    EXPECT_EQ(history->history(), entries(2));
    // With no file written, the keyring item is the only lasting copy, so it may go only after a
    // successful write.
    EXPECT_TRUE(keyring->text(EncryptedHistoryStore::kLegacyService, EncryptedHistoryStore::kLegacyAccount));
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the line depends on the system's error
    // text.
    EXPECT_EQ(log.lines()[0].rfind("TranscriptHistory: file write failed: ", 0), 0u);
}

TEST_F(HistoryFileTest, CipherRejectsWrongKeySizesAndShortData) {
    namespace c = history_cipher;
    const Bytes k(32, 1);

    EXPECT_FALSE(c::aesEncrypt({1, 2}, Bytes(16, 1)));
    // 27 bytes cannot hold a nonce and a tag.
    EXPECT_FALSE(c::aesDecrypt(Bytes(27, 0), k));
    // An empty key has no bytes to repeat over the data, so it is refused.
    EXPECT_FALSE(c::xorDecrypt({1, 2}, {}));
    // Empty text is valid: it seals to nonce and tag alone and opens as an empty value, which must
    // stay distinct from a failure.
    EXPECT_EQ(c::aesDecrypt(*c::aesEncrypt({}, k), k), Bytes{});
}

// A child process saves in a loop and is killed at random moments: whatever it leaves
// behind must open under the key and decode, never be torn or empty.
TEST_F(HistoryFileTest, KillDuringSaveLeavesTheOldOrTheNewFile) {
    // Puts a complete file in place before the first kill, so even a child that dies before its
    // first save leaves something to open.
    auto history = open();
    history->addTranscript("seed", Seconds{0});
    // The fixed seed repeats the same delays in every run, though where a kill lands still depends
    // on scheduling.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            EncryptedHistoryStore store(keyring, path);
            // Runs until the kill, so the child never returns into the test runner. The lists go
            // from 1 to 150 entries and back to 1, so a save may replace a longer file or a
            // shorter one.
            for (int n = 0;; ++n) store.save(entries(1 + n % 150));
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(rng));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        // The child has been waited for, so nothing is writing while the file is read.
        const auto text = plaintext();
        ASSERT_TRUE(text) << "round " << round;
        EXPECT_TRUE(decodeTranscriptEntries(*text)) << "round " << round;
    }
}

}  // namespace
}  // namespace parlovo::test
