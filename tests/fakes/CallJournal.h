#pragma once
// A shared, thread-safe record of the calls several fakes received, in order, so that a
// test can assert the order across collaborators ("tracker.reactivateSavedApp" before
// "clipboard.pasteStoredTranscript"). Fakes take an optional journal and write
// "<prefix>.<call>" entries to it.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace parlovo::test {

class CallJournal {
public:
    void record(std::string call) {
        std::scoped_lock lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> calls() const {
        std::scoped_lock lock(mutex_);
        return calls_;
    }
    bool contains(const std::string& call) const {
        std::scoped_lock lock(mutex_);
        return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
    }
    void clear() {
        std::scoped_lock lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Base of the recording fakes: its own call list plus the optional shared journal.
class RecordingFake {
public:
    explicit RecordingFake(std::string prefix, std::shared_ptr<CallJournal> journal = nullptr)
        : prefix_(std::move(prefix)), journal_(std::move(journal)) {}
    std::vector<std::string> calls() const { return own_.calls(); }
    bool called(const std::string& call) const { return own_.contains(call); }
    void clearCalls() { own_.clear(); }

protected:
    void record(const std::string& call) {
        own_.record(call);
        if (journal_) journal_->record(prefix_ + "." + call);
    }

private:
    std::string prefix_;
    std::shared_ptr<CallJournal> journal_;
    CallJournal own_;
};

}  // namespace parlovo::test
