#pragma once
// An HttpClient that records every request and holds it until the test answers:
// respond(status, body) or failTransport(description) answer the oldest pending request,
// on the test's thread. Thread-safe.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HttpClient.h"

namespace parlovo::test {

class FakeHttpClient : public HttpClient {
public:
    void send(const HttpRequest& request, std::function<void(HttpResponse)> completion) override {
        std::scoped_lock lock(mutex_);
        requests_.push_back(request);
        pending_.push_back(std::move(completion));
    }

    std::vector<HttpRequest> requests() const {
        std::scoped_lock lock(mutex_);
        return requests_;
    }
    std::size_t pendingCount() const {
        std::scoped_lock lock(mutex_);
        return pending_.size();
    }

    void respond(int status, const std::string& body) {
        HttpResponse r;
        r.transportOk = true;
        r.status = status;
        r.body = body;
        answer(std::move(r));
    }
    void failTransport(const std::string& description) {
        HttpResponse r;
        r.transportOk = false;
        r.transportError = description;
        answer(std::move(r));
    }
    // Answers the oldest pending request with `response`; false when none is pending.
    bool answer(HttpResponse response) {
        std::function<void(HttpResponse)> completion;
        {
            std::scoped_lock lock(mutex_);
            if (pending_.empty()) return false;
            completion = std::move(pending_.front());
            pending_.pop_front();
        }
        completion(std::move(response));
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::deque<std::function<void(HttpResponse)>> pending_;
};

}  // namespace parlovo::test
