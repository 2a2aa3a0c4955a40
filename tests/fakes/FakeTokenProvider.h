#pragma once
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "account/TokenProvider.h"

namespace parlovo::test {

// Holds each request until the test answers it: succeed("tok"), fail("offline") or
// refuse("Invalid Refresh Token") answer the oldest pending request, on the test's thread.
// refuse() also ends the session, as the real store does when the service refuses it.
class FakeTokenProvider : public TokenProvider {
public:
    void getValidToken(std::function<void(Result<std::string>)> completion) override {
        std::scoped_lock lock(mutex_);
        pending_.push_back(std::move(completion));
        ++requests_;
    }
    // Counted as a request too; the refused token is kept.
    void getRefreshedToken(const std::string& refused, std::function<void(Result<std::string>)> completion) override {
        {
            std::scoped_lock lock(mutex_);
            refusedTokens_.push_back(refused);
        }
        getValidToken(std::move(completion));
    }
    std::vector<std::string> refusedTokens() const {
        std::scoped_lock lock(mutex_);
        return refusedTokens_;
    }
    std::size_t pendingCount() const {
        std::scoped_lock lock(mutex_);
        return pending_.size();
    }
    int requests() const {
        std::scoped_lock lock(mutex_);
        return requests_;
    }
    void succeed(const std::string& token) { answer(Result<std::string>(token)); }
    void fail(const std::string& description) {
        failure_ = TokenFailure::NoAnswer;
        answer(Result<std::string>::failure(description));
    }
    // The auth service answered with an error (a 503, a 429).
    void failFromService(const std::string& description) {
        failure_ = TokenFailure::ServiceError;
        answer(Result<std::string>::failure(description));
    }
    TokenFailure lastFailure() const override { return failure_; }
    void refuse(const std::string& description) {
        loggedIn_ = false;
        answer(Result<std::string>::failure(description));
    }
    bool isLoggedIn() const override { return loggedIn_; }

private:
    void answer(Result<std::string> r) {
        std::function<void(Result<std::string>)> completion;
        {
            std::scoped_lock lock(mutex_);
            if (pending_.empty()) return;
            completion = std::move(pending_.front());
            pending_.pop_front();
        }
        completion(std::move(r));
    }
    mutable std::mutex mutex_;
    std::deque<std::function<void(Result<std::string>)>> pending_;
    int requests_ = 0;
    std::vector<std::string> refusedTokens_;
    std::atomic<bool> loggedIn_{true};
    std::atomic<TokenFailure> failure_{TokenFailure::NoAnswer};
};

}  // namespace parlovo::test
