#pragma once
// One WebSocket connection. Methods are callable from any thread; the delegate is called
// on the network thread, in order. A fresh client is made for each connection.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace parlovo {

class WebSocketClientDelegate {
public:
    virtual ~WebSocketClientDelegate() = default;
    virtual void webSocketDidOpen() = 0;
    virtual void webSocketDidReceiveText(const std::string& text) = 0;
    virtual void webSocketDidReceiveBinary(const std::vector<std::uint8_t>& data) = 0;
    // Exactly once per connection, after which no callback follows.
    virtual void webSocketDidClose(int closeCode, const std::string& reason, bool wasError) = 0;
};

struct WebSocketRequest {
    std::string url;  // ws:// or wss://, query included
    std::vector<std::pair<std::string, std::string>> headers;
    double handshakeTimeoutSeconds = 60;
};

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    virtual void open(const WebSocketRequest& request, std::weak_ptr<WebSocketClientDelegate> delegate) = 0;
    virtual void sendText(const std::string& text) = 0;
    virtual void sendBinary(std::vector<std::uint8_t> data) = 0;
    virtual void close(int code = 1000) = 0;
};

class WebSocketFactory {
public:
    virtual ~WebSocketFactory() = default;
    virtual std::shared_ptr<WebSocketClient> create() = 0;
};

}  // namespace parlovo
