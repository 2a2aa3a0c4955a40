#pragma once
// One WebSocket connection. Methods are callable from any thread and never block; the
// delegate and send completions are called on the network thread, in order. A fresh client
// is made for each connection.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Duration.h"

namespace parlovo {

class WebSocketClientDelegate {
public:
    virtual ~WebSocketClientDelegate() = default;
    virtual void webSocketDidOpen() = 0;
    virtual void webSocketDidReceiveText(const std::string& text) = 0;
    virtual void webSocketDidReceiveBinary(const std::vector<std::uint8_t>& data) = 0;
    // Exactly once per connection, after which no callback follows. wasError is false when
    // the peer closed the connection with a close frame; otherwise reason describes the
    // failure (refused handshake, time-out, lost connection, protocol error).
    virtual void webSocketDidClose(int closeCode, const std::string& reason, bool wasError) = 0;
    // The server answered the opening handshake with this HTTP status instead of switching
    // protocols; called just before webSocketDidClose.
    virtual void webSocketHandshakeRefused(int /*httpStatus*/) {}
};

struct WebSocketRequest {
    std::string url;  // ws:// or wss://, query included
    std::vector<std::pair<std::string, std::string>> headers;
    Seconds handshakeTimeoutSeconds{60};
    // Larger inbound messages are never buffered whole; the connection fails instead.
    std::size_t maxIncomingMessageBytes = 1024 * 1024;
};

// Called once per send: an empty string when the message was handed to the connection,
// else a description of why it was not.
using WebSocketSendCompletion = std::function<void(const std::string& error)>;

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // Messages sent before the handshake completes are queued and sent once it does (or
    // fail with the connection).
    virtual void open(const WebSocketRequest& request, std::weak_ptr<WebSocketClientDelegate> delegate) = 0;
    virtual void sendText(const std::string& text, WebSocketSendCompletion completion = {}) = 0;
    virtual void sendBinary(std::vector<std::uint8_t> data, WebSocketSendCompletion completion = {}) = 0;
    // Ends the connection (close frame with `code`, or abort if not open). The delegate
    // still gets its one webSocketDidClose.
    virtual void close(int code = 1000) = 0;
};

class WebSocketFactory {
public:
    virtual ~WebSocketFactory() = default;
    virtual std::shared_ptr<WebSocketClient> create() = 0;
};

}  // namespace parlovo
