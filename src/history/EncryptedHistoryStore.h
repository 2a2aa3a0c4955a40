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
        Loaded,          // `entries` is what is stored (empty when nothing readable is stored)
        KeyUnavailable,  // the keyring did not answer: what is stored is unknown, touch nothing
    };
    struct LoadResult {
        LoadStatus status = LoadStatus::Loaded;
        std::vector<TranscriptEntry> entries;
    };
    // Creates the key when there is none, reads the file, and falls back to migrating the
    // older keyring item (saved to the file, then deleted) when the file is missing or
    // cannot be opened and decoded. Posts no notification.
    LoadResult load();

    enum class SaveOutcome {
        Written,
        KeyUnavailable,  // no usable stored key right now: nothing written, old file kept
        SealFailed,      // encoding or sealing failed: nothing written
        WriteFailed,     // the folder or the file could not be written (logged)
    };
    SaveOutcome save(const std::vector<TranscriptEntry>& entries);

    // Deletes the history file; a missing file is fine and errors are ignored.
    void removeFile();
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

    std::shared_ptr<CredentialStore> credentials_;
    std::string filePath_;
    bool unavailableReported_ = false;  // one log line per keyring outage
};

}  // namespace parlovo
