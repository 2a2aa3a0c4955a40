#pragma once
// The streaming recognition connection as the session controller drives it.
// Setters and connect/finalize/disconnect on the main thread; sendAudio from any thread.
// Delegate callbacks on the main thread.
// On Linux: the connection goes to the operator's relay (which speaks the recognition
// service's protocol) or, on the direct route, to the service itself.
#include <cstdint>
#include <string>
#include <vector>

namespace parlovo {

class DeepgramWebSocket;

class DeepgramWebSocketDelegate {
public:
    virtual ~DeepgramWebSocketDelegate() = default;
    virtual void deepgramWebSocketDidReceiveTranscript(DeepgramWebSocket& connection, const std::string& text,
                                                       bool isFinal) = 0;
    virtual void deepgramWebSocketDidReceiveAuthError(DeepgramWebSocket& connection) = 0;
    virtual void deepgramWebSocketDidClose(DeepgramWebSocket& connection) = 0;
};

class DeepgramWebSocket {
public:
    virtual ~DeepgramWebSocket() = default;
    virtual void setDelegate(DeepgramWebSocketDelegate* delegate) = 0;  // not owned
    virtual void setAuthToken(const std::string& token) = 0;
    virtual void setUseProxy(bool useProxy) = 0;
    virtual void setLanguage(const std::string& code) = 0;
    virtual void connect() = 0;
    virtual void sendAudio(const std::vector<std::uint8_t>& data) = 0;
    // Leads to exactly one deepgramWebSocketDidClose, also when never connected.
    virtual void finalize() = 0;
    // Tears down without any callback.
    virtual void disconnect() = 0;
};

}  // namespace parlovo
