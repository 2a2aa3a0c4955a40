/*
 * The factory shares ownership of the clients it creates, so a test can still reach one that the
 * code under test has dropped. Outgoing messages are stored under the client's mutex before their
 * completion is run or queued. Incoming events go to a weakly held delegate and are dropped once
 * it is gone. Delegate calls and completions happen outside the lock, so they may call back into
 * the client.
 */
#pragma once
// WebSocketFactory/WebSocketClient fakes: every client records the request it was opened
// with and everything sent on it, in order; the test plays the peer's side (open, messages,
// close) through it, on the test's thread. Sends can be told to fail. Send completions
// run on the given queue (standing in for the network thread), or at once without one.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WebSocketClient.h"

namespace parlovo::test {

class FakeWebSocketClient : public WebSocketClient {
public:
    using Deliver = std::function<void(std::function<void()>)>;
    explicit FakeWebSocketClient(Deliver deliver = {}) : deliver_(std::move(deliver)) {}

    // The member that does not match the binary flag stays empty.
    struct Sent {
        bool binary;
        std::string text;                // text messages
        std::vector<std::uint8_t> data;  // binary messages
    };

    void open(const WebSocketRequest& request, std::weak_ptr<WebSocketClientDelegate> delegate) override {
        std::scoped_lock lock(mutex_);
        request_ = request;
        delegate_ = std::move(delegate);
        opened_ = true;
    }
    void sendText(const std::string& text, WebSocketSendCompletion completion) override {
        std::string error;
        {
            std::scoped_lock lock(mutex_);
            sent_.push_back({false, text, {}});
            // Copied under the lock so the completion can run after it is released. The message is
            // recorded even when its send is told to fail.
            error = sendError_;
        }
        complete(std::move(completion), error);
    }
    void sendBinary(std::vector<std::uint8_t> data, WebSocketSendCompletion completion) override {
        std::string error;
        {
            std::scoped_lock lock(mutex_);
            sent_.push_back({true, {}, std::move(data)});
            error = sendError_;
        }
        complete(std::move(completion), error);
    }
    void close(int code) override {
        // Just notes the code: the delegate hears of a close when the test calls peerCloses() or
        // fails().
        std::scoped_lock lock(mutex_);
        closeCodes_.push_back(code);
    }

    // The peer's side.
    void peerReceivesText(const std::string& text) {
        if (auto d = delegate()) d->webSocketDidReceiveText(text);
    }
    void peerReceivesBinary(const std::vector<std::uint8_t>& data) {
        if (auto d = delegate()) d->webSocketDidReceiveBinary(data);
    }
    void peerOpens() {
        if (auto d = delegate()) d->webSocketDidOpen();
    }
    void peerCloses(int code = 1000, const std::string& reason = "") {
        if (auto d = delegate()) d->webSocketDidClose(code, reason, false);
    }
    // The opening handshake answered with an HTTP status instead of 101.
    void refusesHandshake(int status) {
        if (auto d = delegate()) {
            // The refusal comes before the close, and the one shared pointer keeps the delegate
            // alive through both. Status 401 closes with "Unhandled http status code: 401" and
            // 1006, the WebSocket code for a connection that ended without a close frame.
            d->webSocketHandshakeRefused(status);
            d->webSocketDidClose(1006, "Unhandled http status code: " + std::to_string(status), true);
        }
    }
    void fails(const std::string& reason = "The network connection was lost.") {
        if (auto d = delegate()) d->webSocketDidClose(1006, reason, true);
    }
    void failSendsWith(const std::string& error) {
        // Holds for later sends until set again; a completion already queued keeps the error it
        // was given.
        std::scoped_lock lock(mutex_);
        sendError_ = error;
    }

    WebSocketRequest request() const {
        std::scoped_lock lock(mutex_);
        return request_;
    }
    std::vector<Sent> sent() const {
        std::scoped_lock lock(mutex_);
        return sent_;
    }
    // The text messages sent, in order.
    std::vector<std::string> sentTexts() const {
        std::vector<std::string> out;
        // Binary messages are skipped, so indexes differ from those of sent(): text, binary, text
        // gives two entries.
        for (const auto& s : sent())
            if (!s.binary) out.push_back(s.text);
        return out;
    }
    std::vector<std::vector<std::uint8_t>> sentBinaries() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& s : sent())
            if (s.binary) out.push_back(s.data);
        return out;
    }
    std::vector<int> closeCodes() const {
        std::scoped_lock lock(mutex_);
        return closeCodes_;
    }

private:
    void complete(WebSocketSendCompletion completion, const std::string& error) {
        if (!completion) return;
        if (deliver_)
            deliver_([completion, error] { completion(error); });
        else
            completion(error);
    }
    std::shared_ptr<WebSocketClientDelegate> delegate() {
        std::scoped_lock lock(mutex_);
        // Returns an owning pointer, or null if the delegate has died; the mutex is free again
        // before the caller uses it.
        return delegate_.lock();
    }
    Deliver deliver_;
    mutable std::mutex mutex_;
    WebSocketRequest request_;
    std::weak_ptr<WebSocketClientDelegate> delegate_;
    bool opened_ = false;
    std::vector<Sent> sent_;
    std::vector<int> closeCodes_;
    std::string sendError_;
};

class FakeWebSocketFactory : public WebSocketFactory {
public:
    explicit FakeWebSocketFactory(FakeWebSocketClient::Deliver deliver = {}) : deliver_(std::move(deliver)) {}
    std::shared_ptr<WebSocketClient> create() override {
        // Each client gets its own copy of the deliver function.
        auto client = std::make_shared<FakeWebSocketClient>(deliver_);
        std::scoped_lock lock(mutex_);
        clients_.push_back(client);
        return client;
    }
    std::vector<std::shared_ptr<FakeWebSocketClient>> clients() const {
        std::scoped_lock lock(mutex_);
        return clients_;
    }
    std::shared_ptr<FakeWebSocketClient> last() const {
        std::scoped_lock lock(mutex_);
        // Null before the first create().
        return clients_.empty() ? nullptr : clients_.back();
    }

private:
    FakeWebSocketClient::Deliver deliver_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakeWebSocketClient>> clients_;
};

}  // namespace parlovo::test
