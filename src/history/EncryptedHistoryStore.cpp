#include "history/EncryptedHistoryStore.h"

#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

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

// "20261215T120304Z": sorts by time, no characters a shell or file manager trips over.
std::string utcStampNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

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

    // No save is in progress while the caller holds lock(): any temporary file left is
    // from a save that was killed, and holds transcripts the user may since have cleared.
    if (const int removed = removeStaleTemporaryFiles(filePath_))
        v2log("TranscriptHistory: removed " + std::to_string(removed) + " temporary file(s) of interrupted saves");

    // Stamped before reading: a change made meanwhile then shows up as a change later.
    const FileStamp stamp = FileStamp::of(filePath_);
    bool missing = false;
    auto file = readWholeFile(filePath_, &missing);
    if (!file && !missing) {
        // Only "no file" means an empty history. Anything else (an I/O error, no
        // permission, a folder in its place) may hide the user's history: touch nothing.
        v2log("TranscriptHistory: history file unreadable — history kept in memory, nothing written: " + file.error());
        return {LoadStatus::FileUnavailable, {}};
    }
    knownStamp_ = stamp;
    undecodableFile_ = false;
    if (file) {
        if (auto entries = openAndDecode(file.value(), key.key)) return {LoadStatus::Loaded, std::move(*entries)};
        // Sealed under another key (another keyring answered) or damaged: kept for the
        // user, set aside before anything new is written.
        undecodableFile_ = true;
    }

    LoadResult result;
    result.fileUndecodable = undecodableFile_;
    const CredentialRead legacy = credentials_->read(kLegacyService, kLegacyAccount);
    if (legacy.status == CredentialReadStatus::Unavailable) {
        reportUnavailable(legacy.error);
        return {LoadStatus::KeyUnavailable, {}};
    }
    if (legacy.status == CredentialReadStatus::NotFound) return result;

    std::optional<std::vector<TranscriptEntry>> migrated = openAndDecode(legacy.data, key.key);
    if (!migrated) {
        if (auto unscrambled = cipher::xorDecrypt(legacy.data, key.key))
            migrated = decodeTranscriptEntries(toString(*unscrambled));
    }
    if (!migrated || migrated->empty()) return result;

    // The older item goes only once the file holds its entries; otherwise the next start
    // tries again.
    if (save(*migrated) == SaveOutcome::Written) {
        deleteLegacyItem();
        v2log("TranscriptHistory: migrated " + std::to_string(migrated->size()) +
              " entries from Keychain to file store");
    }
    result.entries = std::move(*migrated);
    return result;
}

bool EncryptedHistoryStore::setUndecodableFileAside() {
    const std::string base = filePath_ + ".unreadable-" + utcStampNow();
    for (int n = 0; n < 100; ++n) {
        const std::string aside = n == 0 ? base : base + "-" + std::to_string(n);
        // link() never replaces an existing file, unlike rename().
        if (::link(filePath_.c_str(), aside.c_str()) != 0) {
            if (errno == EEXIST) continue;
            if (errno == ENOENT) {
                undecodableFile_ = false;  // gone meanwhile: nothing left to keep
                return true;
            }
            v2log("TranscriptHistory: file write failed: could not set the unreadable history file aside as " + aside +
                  ": " + std::strerror(errno));
            return false;
        }
        ::chmod(aside.c_str(), 0600);
        ::unlink(filePath_.c_str());
        undecodableFile_ = false;
        v2log("TranscriptHistory: the history file could not be opened with the current key or decoded — kept as " +
              aside);
        return true;
    }
    v2log("TranscriptHistory: file write failed: no free name to set the unreadable history file aside");
    return false;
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
    if (undecodableFile_ && !setUndecodableFileAside()) return SaveOutcome::WriteFailed;
    const Status written = writeFileAtomically(filePath_, *sealed, 0600);
    if (!written) {
        v2log("TranscriptHistory: file write failed: " + written.error());
        return SaveOutcome::WriteFailed;
    }
    knownStamp_ = FileStamp::of(filePath_);
    return SaveOutcome::Written;
}

void EncryptedHistoryStore::removeFile() {
    ::unlink(filePath_.c_str());
    removeStaleTemporaryFiles(filePath_);
    undecodableFile_ = false;
    knownStamp_ = FileStamp::of(filePath_);
}

bool EncryptedHistoryStore::changedOnDisk() const { return !(FileStamp::of(filePath_) == knownStamp_); }

FileLock EncryptedHistoryStore::lock() const {
    // Without the folder there is nothing to guard yet; the lock file is not worth
    // creating the folder before the first addition.
    const std::string folder = folderOf(filePath_);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return FileLock(std::string());
    FileLock lock(filePath_ + ".lock");
    if (lock.timedOut()) v2log("History: another process holds the history lock \xE2\x80\x94 going on without it");
    return lock;
}

void EncryptedHistoryStore::deleteLegacyItem() { (void)credentials_->remove(kLegacyService, kLegacyAccount); }

}  // namespace parlovo
