/*
 * Checks the list's rules through its public actions: order, eviction, pinning, deletion, clearing
 * and restart, and how it carries on when the keyring or the folder fails. An action changes the
 * list in memory, saves it and then posts a notification, so most tests compare all three:
 * history(), the decrypted file and the recorded posts. Time comes from the fixture's `now`, which
 * a test moves by hand, and entries are found by their timestamps. The last test uses the
 * process-wide instance and needs it not to have been configured before.
 */
#include <algorithm>
#include <cmath>

#include "HistoryFixture.h"

namespace parlovo::test {
namespace {

using History = TranscriptHistory;

class TranscriptHistoryTest : public HistoryFixture {};

TEST_F(TranscriptHistoryTest, AddingPutsTheNewEntryFirstSavesThenAnnounces) {
    auto history = open();
    std::optional<std::string> fileAtPost;
    // Reads the file from inside post(), which shows that the save came first. Each post
    // overwrites the value, so the second addition's file is the one compared.
    notifications->onPost = [&] { fileAtPost = plaintext(); };
    now = 1000;
    history->addTranscript("first", Seconds{0});
    now = 1001.25;

    history->addTranscript("second words", Seconds{3.5});

    const std::vector<TranscriptEntry> expected = {{"second words", 1001.25, 3.5, false}, {"first", 1000, 0, false}};
    EXPECT_EQ(history->history(), expected);
    EXPECT_EQ(notifications->posted, (std::vector<std::string>{"com.parlovo.transcriptHistoryDidChange",
                                                               "com.parlovo.transcriptHistoryDidChange"}));
    EXPECT_EQ(fileAtPost, encodeTranscriptEntries(expected));
}

TEST_F(TranscriptHistoryTest, EvictionRemovesOldestUnpinnedAndNeverPinned) {
    // The limit is 200 entries, the new one included. Stored timestamps run from the count down to
    // 1, so index i has timestamp count - i. With indexes 197 to 199 pinned, timestamps 3, 2 and 1
    // are protected and 4 is the oldest that may go. With 205 stored, the addition makes 206 and
    // six must leave.
    const struct {
        const char* name;
        int stored;
        std::function<bool(int)> pinned;  // by index, 0 newest
        std::vector<double> removed;      // timestamps gone after one addition
        bool newEntryKept;
    } cases[] = {
        {"201st entry", 200, {}, {1}, true},
        {"oldest three pinned", 200, [](int i) { return i >= 197; }, {4}, true},
        {"all pinned: the new entry itself goes", 200, [](int) { return true; }, {}, false},
        {"longer stored list trimmed at the next addition", 205, {}, {1, 2, 3, 4, 5, 6}, true},
        {"199 entries: nothing to evict", 199, {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = entries(c.stored, c.pinned);
        seed(stored);
        auto history = open();
        // Loading does not trim: a list of 205 arrives whole and is cut only by the next addition.
        ASSERT_EQ(history->history().size(), stored.size());
        notifications->posted.clear();
        now = 5000;

        history->addTranscript("new", Seconds{0});

        std::vector<TranscriptEntry> expected;
        if (c.newEntryKept) expected.push_back({"new", 5000, 0, false});
        for (const auto& e : stored)
            if (std::find(c.removed.begin(), c.removed.end(), e.timestamp) == c.removed.end()) expected.push_back(e);
        EXPECT_EQ(history->history(), expected);
        EXPECT_EQ(plaintext(), encodeTranscriptEntries(expected));
        // One post per addition, even when the new entry is itself the one evicted.
        EXPECT_EQ(notifications->posted.size(), 1u);
    }
}

TEST_F(TranscriptHistoryTest, PinAndDeleteFindEntriesByExactTimestamp) {
    const double t = 760000000.1;
    // "a" is one representable step above t, so a comparison with any tolerance would wrongly
    // match it. "b" and "c" share t, to tell an action on the first match from one on every match.
    const std::vector<TranscriptEntry> stored = {
        {"a", std::nextafter(t, 1e18), 0, false}, {"b", t, 0, false}, {"c", t, 0, false}, {"d", 5, 0, true}};
    const struct {
        const char* name;
        std::function<void(History&)> act;
        std::vector<TranscriptEntry> expected;
    } cases[] = {
        {"pin flips the first match only",
         [&](History& h) { h.togglePin(t); },
         {stored[0], {"b", t, 0, true}, stored[2], stored[3]}},
        {"pin twice restores",
         [&](History& h) {
             // "d" is stored pinned, so the first call unpins it and the second pins it again.
             h.togglePin(5);
             h.togglePin(5);
         },
         stored},
        {"delete removes every match and keeps the order",
         [&](History& h) { h.deleteEntries(t); },
         {stored[0], stored[3]}},
        {"delete of a pinned entry", [&](History& h) { h.deleteEntries(5); }, {stored[0], stored[1], stored[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites the file, so each case starts from the same four entries.
        seed(stored);
        auto history = open();

        c.act(*history);

        EXPECT_EQ(history->history(), c.expected);
        EXPECT_EQ(plaintext(), encodeTranscriptEntries(c.expected));
    }
}

TEST_F(TranscriptHistoryTest, UnmatchedPinDoesNothingButUnmatchedDeleteStillSavesAndAnnounces) {
    seed(entries(2));
    auto history = open();
    const Bytes before = fileBytes();  // every save seals with a fresh nonce

    // The stored timestamps are 2 and 1, so 1.5 matches neither.
    history->togglePin(1.5);
    // Taken before the delete, which rewrites the file and posts even without a match.
    const bool rewrittenByPin = fileBytes() != before;
    const auto postedAfterPin = notifications->posted.size();
    history->deleteEntries(1.5);

    EXPECT_FALSE(rewrittenByPin);
    EXPECT_EQ(postedAfterPin, 0u);
    EXPECT_NE(fileBytes(), before);
    EXPECT_EQ(plaintext(), encodeTranscriptEntries(entries(2)));
    EXPECT_EQ(notifications->posted.size(), 1u);
}

TEST_F(TranscriptHistoryTest, AdditionsInOneClockTickGetDistinctTimestamps) {
    auto history = open();
    history->addTranscript("one", Seconds{0});
    // `now` has not moved since the first addition. Were the two timestamps equal, the delete
    // below would remove both entries, because it takes every match.
    history->addTranscript("two", Seconds{0});

    // New entries go in front, so index 1 is "one".
    history->deleteEntries(history->history()[1].timestamp);

    ASSERT_EQ(history->history().size(), 1u);
    EXPECT_EQ(history->history()[0].text, "two");
}

TEST_F(TranscriptHistoryTest, ClearRemovesPinnedEntriesTheFileAndTheOlderItemButKeepsTheKey) {
    seed(entries(3, [](int) { return true; }));
    // clearHistory has to remove this item too: an older item left in the keyring can be migrated
    // at a later start, which would bring cleared transcripts back.
    keyring->put(EncryptedHistoryStore::kLegacyService, EncryptedHistoryStore::kLegacyAccount, "old");
    auto history = open();
    const Bytes keyBefore = key();

    history->clearHistory();
    const bool fileAfterClear = fileExists();
    history->addTranscript("after", Seconds{0});

    EXPECT_FALSE(fileAfterClear);
    EXPECT_FALSE(keyring->text(EncryptedHistoryStore::kLegacyService, EncryptedHistoryStore::kLegacyAccount));
    EXPECT_EQ(key(), keyBefore);
    EXPECT_EQ(plaintext(), encodeTranscriptEntries({{"after", now, 0, false}}));
    // One post for the clear and one for the addition.
    EXPECT_EQ(notifications->posted.size(), 2u);
}

TEST_F(TranscriptHistoryTest, ListSurvivesARestart) {
    {
        // The inner scope destroys this instance before the next one opens, so the list can only
        // come back from the file.
        auto history = open();
        history->addTranscript("kept", Seconds{2});
        now += 1;
        history->addTranscript("pinned", Seconds{0});
        // `now` is still the timestamp of the entry just added.
        history->togglePin(now);
    }
    // Drops the posts of the first instance, so the check at the end shows that loading announces
    // nothing.
    notifications->posted.clear();

    auto restarted = open();

    EXPECT_EQ(restarted->history(),
              (std::vector<TranscriptEntry>{{"pinned", now, 0, true}, {"kept", now - 1, 2, false}}));
    EXPECT_TRUE(notifications->posted.empty());
}

TEST_F(TranscriptHistoryTest, LockedKeyringAtStartKeepsChangesInMemoryAndMergesWhenItAnswers) {
    seed(entries(3));
    const Bytes storedFile = fileBytes();
    const Bytes storedKey = key();
    // Locked before open(), so the stored list cannot be decrypted at the start and history begins
    // without it.
    keyring->setUnavailable(true);
    auto history = open();

    now = 9000;
    history->addTranscript("while locked", Seconds{0});
    now = 9001;
    history->addTranscript("still locked", Seconds{0});
    // Copied while the keyring is still locked, since the addition after the unlock is allowed to
    // rewrite the file.
    const Bytes fileWhileLocked = fileBytes();
    const auto stateWhileLocked = history->storageState();
    keyring->setUnavailable(false);
    now = 9002;
    history->addTranscript("unlocked", Seconds{0});

    EXPECT_EQ(fileWhileLocked, storedFile);
    EXPECT_EQ(stateWhileLocked, History::StorageState::KeyringUnavailable);
    // A locked keyring must not be taken for a missing key: a newly made key would leave the
    // stored file unreadable.
    EXPECT_EQ(key(), storedKey);
    std::vector<TranscriptEntry> expected = {
        {"unlocked", 9002, 0, false}, {"still locked", 9001, 0, false}, {"while locked", 9000, 0, false}};
    // The stored entries come back behind the three added in this run.
    for (const auto& e : entries(3)) expected.push_back(e);
    EXPECT_EQ(history->history(), expected);
    EXPECT_EQ(plaintext(), encodeTranscriptEntries(expected));
    EXPECT_EQ(history->storageState(), History::StorageState::Saved);
    // Two additions were made while locked, yet the reason is logged once, not per change.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "TranscriptHistory: encryption key unavailable — history kept in memory until the keyring answers: "
                  "The keyring is locked"}));
}

TEST_F(TranscriptHistoryTest, KeyThatCannotBeStoredIsLoggedAndNeverSealsAFile) {
    keyring->refuseWritesFor(EncryptedHistoryStore::kKeyAccount);
    auto history = open();

    history->addTranscript("kept in memory", Seconds{0});

    // A file sealed under a key that was never stored could not be opened after a restart, so
    // nothing is written.
    EXPECT_FALSE(fileExists());
    EXPECT_EQ(history->history().size(), 1u);
    EXPECT_EQ(history->storageState(), History::StorageState::KeyringUnavailable);
    // The line appears twice over open() and the one addition, so a failed key save is tried again
    // rather than remembered.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "TranscriptHistory: encryption key save failed: The keyring refused the item",
                               "TranscriptHistory: encryption key save failed: The keyring refused the item"}));
}

TEST_F(TranscriptHistoryTest, UnwritableFolderLogsOncePerChangeAndKeepsWorkingInMemory) {
    // A file where the folder should be: creating the folder fails even for root.
    std::filesystem::create_directories(dir.path() + "/data");
    std::ofstream(dir.path() + "/data/Parlovo") << "in the way";
    auto history = open();

    history->addTranscript("one", Seconds{0});
    now += 1;
    history->addTranscript("two", Seconds{0});
    // Pins "two", whose timestamp is the current `now`.
    history->togglePin(now);

    const std::string line = "TranscriptHistory: file write failed: could not create the folder " + dir.path() +
                             "/data/Parlovo: File exists";
    // One line for each of the three changes; open() itself adds none.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{line, line, line}));
    EXPECT_EQ(history->history(), (std::vector<TranscriptEntry>{{"two", now, 0, true}, {"one", now - 1, 0, false}}));
    EXPECT_EQ(history->storageState(), History::StorageState::WriteFailed);
    // The list in memory did change, so observers are told even though the save failed.
    EXPECT_EQ(notifications->posted.size(), 3u);
}

TEST_F(TranscriptHistoryTest, SharedInstanceIsBuiltFromTheConfiguredServices) {
    seed(entries(1));
    // Must precede the first shared() call in the process. The result is asserted because an
    // earlier configuration would leave the shared instance on another keyring and path.
    ASSERT_TRUE(History::configure({keyring, notifications, path, [this] { return now; }}));

    History& shared = History::shared();

    EXPECT_EQ(&shared, &History::shared());
    EXPECT_EQ(shared.history(), entries(1));
    // Once the instance exists, a further configure is refused and returns false.
    EXPECT_FALSE(History::configure({keyring, notifications, path, {}}));
}

}  // namespace
}  // namespace parlovo::test
