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
    auto loaded = store_.load();
    loadPending_ = loaded.status == EncryptedHistoryStore::LoadStatus::KeyUnavailable;
    if (loadPending_) lastSave_ = EncryptedHistoryStore::SaveOutcome::KeyUnavailable;
    entries_ = std::move(loaded.entries);
}

void TranscriptHistory::addTranscript(const std::string& text, double durationSeconds) {
    assertOnOwnerThread();
    double timestamp = clock_();
    // The timestamp is the entry's identity: two additions within one clock tick must not
    // share it, or deleting one would delete both.
    while (std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.timestamp == timestamp; }))
        timestamp = std::nextafter(timestamp, std::numeric_limits<double>::infinity());
    entries_.insert(entries_.begin(), TranscriptEntry{text, timestamp, durationSeconds, false});
    evictIfNeeded();
    persist();
    announce();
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
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.timestamp == timestamp; });
    if (it == entries_.end()) return;
    it->pinned = !it->pinned;
    persist();
    announce();
}

void TranscriptHistory::deleteEntries(double timestamp) {
    assertOnOwnerThread();
    std::erase_if(entries_, [&](const auto& e) { return e.timestamp == timestamp; });
    persist();
    announce();
}

void TranscriptHistory::clearHistory() {
    assertOnOwnerThread();
    entries_.clear();
    store_.removeFile();
    store_.deleteLegacyItem();
    // Nothing stored is left to merge later.
    loadPending_ = false;
    lastSave_ = EncryptedHistoryStore::SaveOutcome::Written;
    announce();
}

void TranscriptHistory::persist() {
    if (loadPending_) {
        auto loaded = store_.load();
        if (loaded.status == EncryptedHistoryStore::LoadStatus::KeyUnavailable) {
            lastSave_ = EncryptedHistoryStore::SaveOutcome::KeyUnavailable;
            return;
        }
        loadPending_ = false;
        // Everything added in this run is newer than what was stored.
        entries_.insert(entries_.end(), std::make_move_iterator(loaded.entries.begin()),
                        std::make_move_iterator(loaded.entries.end()));
        evictIfNeeded();
    }
    lastSave_ = store_.save(entries_);
}

void TranscriptHistory::assertOnOwnerThread() const { PARLOVO_CHECK_THREAD(ownerThread_); }

void TranscriptHistory::announce() {
    if (notifications_) notifications_->post(kDidChangeNotification);
}

TranscriptHistory::StorageState TranscriptHistory::storageState() const {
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
