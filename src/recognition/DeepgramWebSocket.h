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

// How a session's connection ended, as deepgramWebSocketDidClose finds it.
enum class RecognitionEnd {
    Finished,  // closed after finalize(): the service sent its last results
    Lost,      // given up before finalize(): retries spent, or the service refused what it was sent
    CutOff,    // the finalize time-out closed it: the service may not have sent all its results
};

class DeepgramWebSocketDelegate {
public:
    virtual ~DeepgramWebSocketDelegate() = default;
    // `text` is empty only for a final result that withdraws the interim text before it.
    virtual void deepgramWebSocketDidReceiveTranscript(DeepgramWebSocket& connection, const std::string& text,
                                                       bool isFinal) = 0;
    // The service refused the token. A token set with setAuthToken() afterwards is tried once
    // on a new connection; without one the session ends when finalize() is called.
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
    // How the connection that reported the last close ended.
    virtual RecognitionEnd lastEnd() const { return RecognitionEnd::Finished; }
};

}  // namespace parlovo
