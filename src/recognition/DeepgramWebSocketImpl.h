#pragma once
// The streaming recognition connection over a WebSocketClient.
//
// Threads: setters, connect(), finalize() and disconnect() on the main thread; sendAudio()
// from any thread (the audio thread and the main thread at once); the reopen after a
// failure on the background queue; client callbacks on the network thread. One mutex
// serialises the shared state; delegate callbacks always run on the main queue. Scheduled
// work holds the object weakly: create it with create() and keep the shared_ptr.
//
// Low-level lines (send, receive and reconnect) go to `standardOutput`, not the diagnostic log.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/Cancellable.h"
#include "base/Duration.h"
#include "base/MainQueue.h"
#include "base/Names.h"
#include "base/SerialQueue.h"
#include "base/ThreadChecker.h"
#include "platform/UserDefaults.h"
#include "platform/WebSocketClient.h"
#include "recognition/DeepgramWebSocket.h"

namespace parlovo {

class DeepgramWebSocketImpl : public DeepgramWebSocket, public std::enable_shared_from_this<DeepgramWebSocketImpl> {
public:
    static constexpr const char* fillerWordsKey = names::kFillerWordsKey;
    static constexpr int maxReconnectAttempts = 3;
    static constexpr Seconds keepAliveIntervalSeconds{8};
    static constexpr Seconds finalizeTimeoutSeconds{5};
    static constexpr Seconds reconnectDelaySeconds{0.5};
    static constexpr Seconds handshakeTimeoutSeconds{60};
    static constexpr std::size_t maxMessageBytes = 1024 * 1024;
    // 100 ms of 16 kHz 16-bit mono: larger pieces of audio are sent in messages of this size.
    static constexpr std::size_t maxAudioMessageBytes = 3200;

    struct Endpoints {
        std::string relayURL;     // base of the relay route; "/ws" is appended
        std::string deepgramURL;  // base of the direct route; "/v1/listen" is appended
    };
    struct Services {
        MainQueue* mainQueue = nullptr;          // must outlive the connection
        SerialQueue* backgroundQueue = nullptr;  // the delayed reopen; must outlive the connection
        std::shared_ptr<WebSocketFactory> webSockets;
        std::shared_ptr<UserDefaults> defaults;                  // "transcription.fillerWords"
        std::function<std::vector<std::string>()> keyterms;      // read at every English connect
        std::function<void(const std::string&)> standardOutput;  // default: the process's stdout
    };

    static std::shared_ptr<DeepgramWebSocketImpl> create(Endpoints endpoints, Services services);
    ~DeepgramWebSocketImpl() override;

    void setDelegate(DeepgramWebSocketDelegate* delegate) override;
    void setAuthToken(const std::string& token) override;
    void setUseProxy(bool useProxy) override;
    void setLanguage(const std::string& code) override;
    void connect() override;
    void sendAudio(const std::vector<std::uint8_t>& data) override;
    void finalize() override;
    void disconnect() override;

    // What one inbound message means; the receive loop acts on it.
    struct Message {
        enum class Kind { Ignored, Transcript, AuthError };
        Kind kind = Kind::Ignored;
        std::string text;  // the transcript
        bool isFinal = false;
    };
    static Message decodeMessage(std::string_view text);
    // The route's address with the query items, in order, percent-encoded.
    static std::string buildURL(const std::string& base, const std::string& language, bool fillerWords,
                                const std::vector<std::string>& keyterms);
    static bool isValidUtf8(const std::vector<std::uint8_t>& data);

private:
    class ClientDelegate;
    DeepgramWebSocketImpl(Endpoints endpoints, Services services);

    enum class Opening { Requested, Reconnect };
    // failedConnection: for a reopen, the connection whose failure scheduled it.
    void openConnection(Opening opening, std::uint64_t failedConnection);
    void startKeepAlive(std::uint64_t connection);
    void keepAliveTick(Cancellable token);
    void stopKeepAliveLocked();
    void sendAudioLocked(std::vector<std::uint8_t> data);
    void attemptReconnectLocked();
    void finalizeTimedOut();
    void postClose();
    void print(const std::string& line) const;
    WebSocketSendCompletion printingFailures(std::string prefix) const;

    // Network thread.
    void opened(std::uint64_t connection);
    void received(std::uint64_t connection, std::string_view text);
    void closed(std::uint64_t connection, const std::string& reason, bool wasError);
    bool isCurrent(std::uint64_t connection) const;

    const Endpoints endpoints_;
    const Services services_;
    DeepgramWebSocketDelegate* delegate_ = nullptr;  // main thread only

    mutable std::mutex mutex_;
    std::string authToken_;
    bool useProxy_ = true;
    std::string language_ = "en";
    std::shared_ptr<WebSocketClient> webSocket_;
    std::shared_ptr<ClientDelegate> clientDelegate_;
    std::uint64_t connectionId_ = 0;  // identifies webSocket_; late callbacks of older ones are ignored
    Cancellable keepAlive_;
    bool isConnected_ = false;  // cleared on the network thread as soon as the connection ends
    bool isOpen_ = false;       // the current connection's handshake has succeeded
    bool audioEnded_ = false;   // finalize() was called: audio is dropped until the next connect()
    int reconnectAttempts_ = 0;
    std::deque<std::vector<std::uint8_t>> pendingAudioChunks_;
    std::deque<std::vector<std::uint8_t>> unconfirmedAudio_;  // sent before the handshake succeeded
    bool shouldReconnect_ = false;
    Cancellable finalizeTimeout_;
    ThreadChecker mainThread_;  // the public methods' thread (the main thread)
};

}  // namespace parlovo
