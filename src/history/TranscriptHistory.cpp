#include "history/TranscriptHistory.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace parlovo {

namespace {

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::optional<TranscriptHistory::Config>& pendingConfig() {
    static std::optional<TranscriptHistory::Config> c;
    return c;
}
std::unique_ptr<TranscriptHistory>& sharedInstance() {
    static std::unique_ptr<TranscriptHistory> instance;
    return instance;
}

}  // namespace

bool TranscriptHistory::configure(Config config) {
    std::scoped_lock lock(sharedMutex());
    if (sharedInstance()) return false;
    pendingConfig() = std::move(config);
    return true;
}

TranscriptHistory& TranscriptHistory::shared() {
    std::scoped_lock lock(sharedMutex());
    if (!sharedInstance()) {
        if (!pendingConfig() || !pendingConfig()->credentials) {
            std::fputs("TranscriptHistory::shared() used before configure()\n", stderr);
            std::abort();
        }
        sharedInstance() = std::make_unique<TranscriptHistory>(std::move(*pendingConfig()));
        pendingConfig().reset();
    }
    return *sharedInstance();
}

TranscriptHistory::TranscriptHistory(Config config)
    : store_(std::move(config.credentials), std::move(config.filePath)),
      notifications_(std::move(config.notifications)),
      clock_(config.clock ? std::move(config.clock) : std::function<double()>(referenceDateNow)) {
    const auto lock = store_.lock();
    auto loaded = store_.load();
    loadPending_ = loaded.status != EncryptedHistoryStore::LoadStatus::Loaded;
    pendingReason_ = loaded.status;
    entries_ = std::move(loaded.entries);
}

bool TranscriptHistory::syncFromDisk() {
    // While the stored list is unknown, persist() reads and merges it.
    if (loadPending_ || !store_.changedOnDisk()) return false;
    auto loaded = store_.load();
    if (loaded.status != EncryptedHistoryStore::LoadStatus::Loaded) {
        // Keep what we have and write nothing until the file can be read again.
        loadPending_ = true;
        pendingReason_ = loaded.status;
        return false;
    }
    // A file we cannot open (set aside at the next save) does not empty the list we have.
    if (loaded.fileUndecodable) return false;
    if (loaded.entries == entries_) return false;
    entries_ = std::move(loaded.entries);
    return true;
}

void TranscriptHistory::reloadIfChanged() {
    assertOnOwnerThread();
    bool changed;
    {
        const auto lock = store_.lock();
        changed = syncFromDisk();
    }
    if (changed) announce();
}

void TranscriptHistory::addTranscript(const std::string& text, Seconds duration) {
    assertOnOwnerThread();
    {
        const auto lock = store_.lock();
        syncFromDisk();
        add(text, duration.count());
        persist();
    }
    announce();
}

void TranscriptHistory::add(const std::string& text, double durationSeconds) {
    double timestamp = clock_();
    // The timestamp is the entry's identity: two additions within one clock tick must not
    // share it, or deleting one would delete both.
    while (std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.timestamp == timestamp; }))
        timestamp = std::nextafter(timestamp, std::numeric_limits<double>::infinity());
    entries_.insert(entries_.begin(), TranscriptEntry{text, timestamp, durationSeconds, false});
    evictIfNeeded();
}

void TranscriptHistory::evictIfNeeded() {
    if (entries_.size() <= static_cast<std::size_t>(maxEntries)) return;
    std::size_t excess = entries_.size() - maxEntries;
    // From the oldest towards the newest; pinned entries stay, so the list may stay longer.
    for (std::size_t i = entries_.size(); i-- > 0 && excess > 0;) {
        if (!entries_[i].pinned) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            --excess;
        }
    }
}

void TranscriptHistory::togglePin(double timestamp) {
    assertOnOwnerThread();
    bool synced;
    {
        const auto lock = store_.lock();
        synced = syncFromDisk();
        auto it =
            std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.timestamp == timestamp; });
        if (it != entries_.end()) {
            it->pinned = !it->pinned;
            persist();
            synced = true;
        }
    }
    // No match: nothing written; announced only when the re-read changed the list.
    if (synced) announce();
}

void TranscriptHistory::deleteEntries(double timestamp) {
    assertOnOwnerThread();
    {
        const auto lock = store_.lock();
        syncFromDisk();
        std::erase_if(entries_, [&](const auto& e) { return e.timestamp == timestamp; });
        persist();
    }
    announce();
}

void TranscriptHistory::clearHistory() {
    assertOnOwnerThread();
    {
        const auto lock = store_.lock();
        entries_.clear();
        store_.removeFile();
        store_.deleteLegacyItem();
        // Nothing stored is left to merge later.
        loadPending_ = false;
        pendingReason_ = EncryptedHistoryStore::LoadStatus::Loaded;
        lastSave_ = EncryptedHistoryStore::SaveOutcome::Written;
    }
    announce();
}

void TranscriptHistory::persist() {
    if (loadPending_) {
        auto loaded = store_.load();
        if (loaded.status != EncryptedHistoryStore::LoadStatus::Loaded) {
            pendingReason_ = loaded.status;
            return;
        }
        loadPending_ = false;
        pendingReason_ = EncryptedHistoryStore::LoadStatus::Loaded;
        // Everything added in this run is newer than what was stored; an entry already
        // held (the list was known before the file became unreadable) is not doubled.
        for (auto& e : loaded.entries) {
            const bool held = std::any_of(entries_.begin(), entries_.end(),
                                          [&](const auto& mine) { return mine.timestamp == e.timestamp; });
            if (!held) entries_.push_back(std::move(e));
        }
        evictIfNeeded();
    }
    lastSave_ = store_.save(entries_);
}

void TranscriptHistory::assertOnOwnerThread() const { PARLOVO_CHECK_THREAD(ownerThread_); }

void TranscriptHistory::announce() {
    if (notifications_) notifications_->post(kDidChangeNotification);
}

TranscriptHistory::StorageState TranscriptHistory::storageState() const {
    if (loadPending_) {
        return pendingReason_ == EncryptedHistoryStore::LoadStatus::FileUnavailable ? StorageState::FileUnavailable
                                                                                    : StorageState::KeyringUnavailable;
    }
    switch (lastSave_) {
        case EncryptedHistoryStore::SaveOutcome::Written:
            return StorageState::Saved;
        case EncryptedHistoryStore::SaveOutcome::KeyUnavailable:
            return StorageState::KeyringUnavailable;
        case EncryptedHistoryStore::SaveOutcome::SealFailed:
        case EncryptedHistoryStore::SaveOutcome::WriteFailed:
            return StorageState::WriteFailed;
    }
    return StorageState::WriteFailed;
}

}  // namespace parlovo
