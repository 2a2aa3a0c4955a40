#pragma once
// The history of past transcripts: newest first, at most `maxEntries` unpinned-evictable
// entries, saved encrypted after every change (EncryptedHistoryStore) and announced with
// the notification `kDidChangeNotification` after the save.
//
// Main thread only; every operation blocks briefly on the keyring and the disk. Failures
// to save never reach the callers: they are logged, the in-memory list stays correct, and
// storageState() tells a window or tool whether the last change reached the disk.
//
// Other processes (parlovoctl) change the same file: every change first re-reads the file
// when it changed on disk, under the file's lock, so their changes are never undone.
//
// One process-wide instance, shared(), built from the services given to configure()
// before first use. Tests and tools may build their own instances.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Names.h"
#include "base/ThreadChecker.h"
#include "history/EncryptedHistoryStore.h"
#include "history/TranscriptEntry.h"
#include "history/TranscriptRecorder.h"
#include "platform/CredentialStore.h"
#include "platform/Notifications.h"

#include "base/Duration.h"

namespace parlovo {

class TranscriptHistory : public TranscriptRecorder {
public:
    static constexpr int maxEntries = 200;
    // The keyring service of the older history storage.
    static constexpr const char* storageKey = EncryptedHistoryStore::kLegacyService;
    static constexpr const char* kDidChangeNotification = names::kTranscriptHistoryDidChangeNotification;

    struct Config {
        std::shared_ptr<CredentialStore> credentials;  // required
        std::shared_ptr<Notifications> notifications;  // may be null: nothing is announced
        std::string filePath;                          // EncryptedHistoryStore::filePathIn(data folder)
        std::function<double()> clock;                 // seconds since 2001-01-01 UTC; default: wall clock
    };

    // Gives the shared instance its services; false (and no change) once it exists.
    static bool configure(Config config);
    // Created on first use from the configured services, loading the stored history.
    // Aborts with a message when configure() was never called (a wiring error).
    static TranscriptHistory& shared();

    // Loads the stored history (migrating the older keyring item if needed). Posts nothing.
    explicit TranscriptHistory(Config config);

    const std::vector<TranscriptEntry>& history() const { return entries_; }

    // Adds a new unpinned entry at the front with timestamp now, evicts, saves, announces.
    void addTranscript(const std::string& text, Seconds duration) override;
    // Flips `pinned` of the first entry with exactly this timestamp; nothing at all when
    // none matches.
    void togglePin(double timestamp);
    // Removes every entry with exactly this timestamp; saves and announces even when none
    // matched.
    void deleteEntries(double timestamp);
    // Removes everything, pinned entries included; deletes the file and the older keyring
    // item, keeps the key; announces. No file exists until the next addition.
    void clearHistory();

    // Re-reads the file when another process changed it; announces when the list changed.
    // For a window about to show the list.
    void reloadIfChanged();

    enum class StorageState {
        Saved,               // the disk holds the list as of the last change
        KeyringUnavailable,  // the key cannot be read now: changes are kept in memory only
        FileUnavailable,     // the file cannot be read now: changes are kept in memory only
        WriteFailed,         // the last change could not be written
    };
    StorageState storageState() const;

private:
    void add(const std::string& text, double durationSeconds);
    void evictIfNeeded();
    // Adopts the file's list when another process changed it; false when nothing changed.
    // The caller holds the store's lock.
    bool syncFromDisk();
    void persist();
    void announce();
    void assertOnOwnerThread() const;

    ThreadChecker ownerThread_;
    EncryptedHistoryStore store_;
    std::shared_ptr<Notifications> notifications_;
    std::function<double()> clock_;
    std::vector<TranscriptEntry> entries_;
    // The stored list could not be read (keyring or file unavailable): it is read and
    // merged behind the entries of this run at the first save that can read it; until
    // then nothing is written.
    bool loadPending_ = false;
    EncryptedHistoryStore::LoadStatus pendingReason_ = EncryptedHistoryStore::LoadStatus::Loaded;
    EncryptedHistoryStore::SaveOutcome lastSave_ = EncryptedHistoryStore::SaveOutcome::Written;
};

}  // namespace parlovo
