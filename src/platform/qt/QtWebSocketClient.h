#pragma once
// WebSocketClient on Qt WebSockets. Every QWebSocket lives on the network thread; the
// methods post to it and return at once, from any thread. Delegate callbacks and send
// completions run on the network thread. wss uses the system's CA certificates plus, when
// given, the PEM file of the deployment's "caCertificates"; certificate errors are never
// ignored.
#include <memory>
#include <string>

#include "platform/WebSocketClient.h"

namespace parlovo {

class NetworkThread;

class QtWebSocketFactory : public WebSocketFactory {
public:
    // `network` must outlive every client made here. caCertificatesPath may be empty.
    QtWebSocketFactory(NetworkThread& network, std::string caCertificatesPath);
    std::shared_ptr<WebSocketClient> create() override;

private:
    NetworkThread& network_;
    std::string caCertificatesPath_;
};

class QtWebSocketClient : public WebSocketClient {
public:
    QtWebSocketClient(NetworkThread& network, std::string caCertificatesPath);
    // Closes the connection if it is still open.
    ~QtWebSocketClient() override;

    void open(const WebSocketRequest& request, std::weak_ptr<WebSocketClientDelegate> delegate) override;
    void sendText(const std::string& text, WebSocketSendCompletion completion) override;
    void sendBinary(std::vector<std::uint8_t> data, WebSocketSendCompletion completion) override;
    void close(int code) override;

    struct Core;  // the network thread's side

private:
    NetworkThread& network_;
    std::shared_ptr<Core> core_;
};

}  // namespace parlovo
