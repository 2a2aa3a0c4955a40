/*
 * Keeps the items in a map, so tests need no real keyring. Add, read and remove each log
 * themselves before looking at the scripted failures, so failed calls are in the record too. The
 * test controls share the same mutex but leave no entry in that record, and put() and text() work
 * even while the store plays unavailable.
 */
#pragma once
// An in-memory CredentialStore. Records every call; can be told to be unavailable (reads
// answer Unavailable, writes and deletes fail) or to refuse writes for chosen accounts.
// Thread-safe. appear() plays the keyring coming back (setOnAvailable's handler).
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/CredentialStore.h"

namespace parlovo::test {

class FakeCredentialStore : public CredentialStore {
public:
    struct Call {
        std::string op;  // "add", "read" or "remove"
        std::string service;
        std::string account;
        // Lets a test compare the whole calls() list, order included, with an expected one.
        bool operator==(const Call&) const = default;
    };

    Status add(const std::string& service, const std::string& account, const std::vector<std::uint8_t>& data) override {
        std::scoped_lock lock(mutex_);
        calls_.push_back({"add", service, account});
        // Tested before the refusals, so a refused account reports the unavailable reason while
        // both apply.
        if (unavailable_) return Status::failure(unavailableReason_);
        if (refusedAccounts_.count(account)) return Status::failure("The keyring refused the item");
        // Adding the same service and account again replaces the data and succeeds.
        items_[{service, account}] = data;
        return success();
    }
    CredentialRead read(const std::string& service, const std::string& account) override {
        std::scoped_lock lock(mutex_);
        calls_.push_back({"read", service, account});
        CredentialRead r;
        if (unavailable_) {
            r.status = CredentialReadStatus::Unavailable;
            r.error = unavailableReason_;
            return r;
        }
        auto it = items_.find({service, account});
        if (it == items_.end()) return r;  // NotFound
        r.status = CredentialReadStatus::Found;
        r.data = it->second;
        return r;
    }
    Status remove(const std::string& service, const std::string& account) override {
        std::scoped_lock lock(mutex_);
        calls_.push_back({"remove", service, account});
        if (unavailable_) return Status::failure(unavailableReason_);
        // Erasing an item that does not exist is no error; the result is still success.
        items_.erase({service, account});
        return success();
    }

    void setOnAvailable(std::function<void()> available) override {
        std::scoped_lock lock(mutex_);
        // There is one handler: a later call replaces it, and an empty function removes it.
        onAvailable_ = std::move(available);
    }

    // Test controls.
    // The keyring answers again, and says so to the handler (if any).
    void appear() {
        std::function<void()> handler;
        {
            std::scoped_lock lock(mutex_);
            unavailable_ = false;
            handler = onAvailable_;
        }
        // Called on a copy after the lock is released: the mutex is not recursive, so a handler
        // that reads the store would otherwise deadlock. The flag is already cleared, so such a
        // read finds its items.
        if (handler) handler();
    }
    void setUnavailable(bool unavailable, std::string reason = "The keyring is locked") {
        std::scoped_lock lock(mutex_);
        // Passing false ends the outage silently; only appear() runs the handler.
        unavailable_ = unavailable;
        unavailableReason_ = std::move(reason);
    }
    void refuseWritesFor(const std::string& account) {
        std::scoped_lock lock(mutex_);
        // Refusals add up and match the account under every service. Only add() heeds them;
        // reading and removing still work.
        refusedAccounts_.insert(account);
    }
    void put(const std::string& service, const std::string& account, const std::string& text) {
        std::scoped_lock lock(mutex_);
        // Stores the text's bytes without a terminator, replacing what was there.
        items_[{service, account}] = std::vector<std::uint8_t>(text.begin(), text.end());
    }
    std::optional<std::string> text(const std::string& service, const std::string& account) const {
        std::scoped_lock lock(mutex_);
        auto it = items_.find({service, account});
        // A missing item gives nullopt, while one stored with no bytes gives an empty string.
        if (it == items_.end()) return std::nullopt;
        return std::string(it->second.begin(), it->second.end());
    }
    std::vector<Call> calls() const {
        std::scoped_lock lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::scoped_lock lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    // Keyed by service and account together, so one account name under two services is two items.
    std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items_;
    std::vector<Call> calls_;
    std::set<std::string> refusedAccounts_;
    bool unavailable_ = false;
    // Read only while unavailable_ is true, which setUnavailable() alone can cause, so it has been
    // set by then.
    std::string unavailableReason_;
    std::function<void()> onAvailable_;
};

}  // namespace parlovo::test
