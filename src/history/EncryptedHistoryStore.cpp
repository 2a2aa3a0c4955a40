#include "history/EncryptedHistoryStore.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/DiagnosticLog.h"
#include "base/FileSystem.h"
#include "history/AtomicFile.h"
#include "history/HistoryCipher.h"

namespace parlovo {

namespace cipher = history_cipher;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

std::string EncryptedHistoryStore::filePathIn(const std::string& dataHome) { return dataHome + "/Parlovo/history.enc"; }

EncryptedHistoryStore::EncryptedHistoryStore(std::shared_ptr<CredentialStore> credentials, std::string filePath)
    : credentials_(std::move(credentials)), filePath_(std::move(filePath)) {}

void EncryptedHistoryStore::reportUnavailable(const std::string& error) {
    if (unavailableReported_) return;
    unavailableReported_ = true;
    v2log("TranscriptHistory: encryption key unavailable — history kept in memory until the keyring answers: " + error);
}

EncryptedHistoryStore::KeyLookup EncryptedHistoryStore::getOrCreateEncryptionKey() {
    const CredentialRead read = credentials_->read(kKeyService, kKeyAccount);
    if (read.status == CredentialReadStatus::Unavailable) {
        // A locked or absent keyring is not a missing key: a new key now would make the
        // stored file unreadable for good.
        reportUnavailable(read.error);
        return {};
    }
    if (read.status == CredentialReadStatus::Found) {
        if (read.data.size() != cipher::kKeyBytes) {
            reportUnavailable("the stored key has " + std::to_string(read.data.size()) + " bytes, not 32");
            return {};
        }
        unavailableReported_ = false;
        return {KeyState::Stored, read.data};
    }
    auto fresh = cipher::randomBytes(cipher::kKeyBytes);
    if (!fresh) {
        reportUnavailable("no random bytes for a new key");
        return {};
    }
    const Status added = credentials_->add(kKeyService, kKeyAccount, *fresh);
    if (!added) {
        v2log("TranscriptHistory: encryption key save failed: " + added.error());
        return {KeyState::NotStored, std::move(*fresh)};
    }
    unavailableReported_ = false;
    return {KeyState::Stored, std::move(*fresh)};
}

std::optional<std::vector<TranscriptEntry>> EncryptedHistoryStore::openAndDecode(const Bytes& sealed,
                                                                                 const Bytes& key) const {
    auto plain = cipher::aesDecrypt(sealed, key);
    if (!plain) return std::nullopt;
    return decodeTranscriptEntries(toString(*plain));
}

EncryptedHistoryStore::LoadResult EncryptedHistoryStore::load() {
    // The key first, so that one exists from the very first start.
    const KeyLookup key = getOrCreateEncryptionKey();
    if (key.state == KeyState::Unavailable) return {LoadStatus::KeyUnavailable, {}};

    if (auto file = readWholeFile(filePath_)) {
        if (auto entries = openAndDecode(file.value(), key.key)) return {LoadStatus::Loaded, std::move(*entries)};
    }
    // A damaged file or one sealed under another key stays until the next save replaces it.

    const CredentialRead legacy = credentials_->read(kLegacyService, kLegacyAccount);
    if (legacy.status == CredentialReadStatus::Unavailable) {
        reportUnavailable(legacy.error);
        return {LoadStatus::KeyUnavailable, {}};
    }
    if (legacy.status == CredentialReadStatus::NotFound) return {};

    std::optional<std::vector<TranscriptEntry>> migrated = openAndDecode(legacy.data, key.key);
    if (!migrated) {
        if (auto unscrambled = cipher::xorDecrypt(legacy.data, key.key))
            migrated = decodeTranscriptEntries(toString(*unscrambled));
    }
    if (!migrated || migrated->empty()) return {};

    // The older item goes only once the file holds its entries; otherwise the next start
    // tries again.
    if (save(*migrated) == SaveOutcome::Written) {
        deleteLegacyItem();
        v2log("TranscriptHistory: migrated " + std::to_string(migrated->size()) +
              " entries from Keychain to file store");
    }
    return {LoadStatus::Loaded, std::move(*migrated)};
}

EncryptedHistoryStore::SaveOutcome EncryptedHistoryStore::save(const std::vector<TranscriptEntry>& entries) {
    const Bytes plain = toBytes(encodeTranscriptEntries(entries));
    const KeyLookup key = getOrCreateEncryptionKey();
    // A key the keyring did not keep would seal a file nobody can open after a restart.
    if (key.state != KeyState::Stored) return SaveOutcome::KeyUnavailable;
    auto sealed = cipher::aesEncrypt(plain, key.key);
    if (!sealed) return SaveOutcome::SealFailed;

    const std::string folder = folderOf(filePath_);
    errno = 0;
    if (!makeDirs(folder, 0700)) {
        const int err = errno ? errno : ENOTDIR;
        v2log("TranscriptHistory: file write failed: could not create the folder " + folder + ": " +
              std::strerror(err));
        return SaveOutcome::WriteFailed;
    }
    const Status written = writeFileAtomically(filePath_, *sealed, 0600);
    if (!written) {
        v2log("TranscriptHistory: file write failed: " + written.error());
        return SaveOutcome::WriteFailed;
    }
    return SaveOutcome::Written;
}

void EncryptedHistoryStore::removeFile() { ::unlink(filePath_.c_str()); }

void EncryptedHistoryStore::deleteLegacyItem() { (void)credentials_->remove(kLegacyService, kLegacyAccount); }

}  // namespace parlovo
