#pragma once
// The history on disk: the whole list as one JSON array, sealed with AES-256-GCM under a
// per-installation key kept in the keyring, in one file replaced atomically. Also the
// one-time migration of the older history kept inside a keyring item.
//
// Main thread; every call blocks on the keyring and the disk (small, one file). The key is
// looked up afresh by every load and save, never kept in memory.
#include <memory>
#include <string>
#include <vector>

#include "history/FileLock.h"
#include "history/FileStamp.h"
#include "history/TranscriptEntry.h"
#include "platform/CredentialStore.h"

namespace parlovo {

class EncryptedHistoryStore {
public:
    static constexpr const char* kKeyService = "com.parlovo.app.encryption";
    static constexpr const char* kKeyAccount = "history-key";
    static constexpr const char* kLegacyService = "com.parlovo.app.transcript-history";
    static constexpr const char* kLegacyAccount = "history";

    // <data folder>/Parlovo/history.enc
    static std::string filePathIn(const std::string& dataHome);

    EncryptedHistoryStore(std::shared_ptr<CredentialStore> credentials, std::string filePath);

    enum class LoadStatus {
        Loaded,           // `entries` is what is stored (empty when nothing readable is stored)
        KeyUnavailable,   // the keyring did not answer: what is stored is unknown, touch nothing
        FileUnavailable,  // the file exists but could not be read: touch nothing either
    };
    struct LoadResult {
        LoadStatus status = LoadStatus::Loaded;
        std::vector<TranscriptEntry> entries;
        // The file was read but does not open under the key or does not decode: `entries`
        // are not its content. It is set aside by the next save (see save()).
        bool fileUndecodable = false;
    };
    // Creates the key when there is none, removes temporary files of interrupted saves,
    // reads the file, and falls back to migrating the older keyring item (saved to the
    // file, then deleted) when the file is missing or cannot be opened and decoded.
    // Only a missing file counts as an empty history. Posts no notification.
    LoadResult load();

    enum class SaveOutcome {
        Written,
        KeyUnavailable,  // no usable stored key right now: nothing written, old file kept
        SealFailed,      // encoding or sealing failed: nothing written
        WriteFailed,     // the folder or the file could not be written (logged)
    };
    // A file that the last load() found undecodable is first renamed to
    // "history.enc.unreadable-<UTC time>" (0600, logged), once; when that fails nothing is
    // written, so no bytes the user might still open are ever overwritten.
    SaveOutcome save(const std::vector<TranscriptEntry>& entries);

    // Deletes the history file and the temporary files of interrupted saves; a missing
    // file is fine and errors are ignored.
    void removeFile();

    // Whether the file differs (another version, created or removed) from the one this
    // store last loaded, saved or removed.
    bool changedOnDisk() const;
    // Held around every read-change-write so that another process (parlovoctl) never
    // interleaves with this one. Blocks while the other holds it.
    FileLock lock() const;
    // Deletes the older keyring item; the result is ignored.
    void deleteLegacyItem();

    const std::string& filePath() const { return filePath_; }

private:
    enum class KeyState { Stored, NotStored, Unavailable };
    struct KeyLookup {
        KeyState state = KeyState::Unavailable;
        std::vector<std::uint8_t> key;
    };
    KeyLookup getOrCreateEncryptionKey();
    void reportUnavailable(const std::string& error);
    std::optional<std::vector<TranscriptEntry>> openAndDecode(const std::vector<std::uint8_t>& sealed,
                                                              const std::vector<std::uint8_t>& key) const;
    bool setUndecodableFileAside();

    std::shared_ptr<CredentialStore> credentials_;
    std::string filePath_;
    bool unavailableReported_ = false;  // one log line per keyring outage
    bool undecodableFile_ = false;      // the file on disk must be set aside before a write
    FileStamp knownStamp_;              // the version of the file this store last saw
};

}  // namespace parlovo
