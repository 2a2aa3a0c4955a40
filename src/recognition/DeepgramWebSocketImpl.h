#pragma once
// The streaming recognition connection over a WebSocketClient.
//
// Threads: setters, connect(), finalize() and disconnect() on the main thread; sendAudio()
// from any thread (the audio thread and the main thread at once); the reopen after a
// failure on the background queue; client callbacks on the network thread. One mutex
// serialises the shared state; delegate callbacks always run on the main queue. Scheduled
// work holds the object weakly: create it with create() and keep the shared_ptr.
//
// Low-level lines (send, receive and reconnect) go to `standardOutput`; why the service ended
// or refused a connection (close code and reason, handshake status, its Error and Warning
// messages) goes to the diagnostic log, once.
//
// No word is lost across a reconnect: the audio sent since the end of the last final result
// (results carry `start` and `duration`) is kept, up to maxResendSeconds, and sent again
// first on the next connection, which recognises those words again. When more than that was
// sent, the interim text pending at the break is kept as final text instead.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
    // A busy or failing service (HTTP 429 or 5xx, close 1011-1013) is asked again after
    // 1, 2, then 4 seconds instead of reconnectDelaySeconds.
    static constexpr Seconds backOffBaseSeconds{1};
    // Audio kept for a resend: at most this many seconds since the last final result.
    static constexpr Seconds maxResendSeconds{10};
    static constexpr std::size_t bytesPerSecond = 32000;  // 16 kHz, 16-bit, mono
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
    RecognitionEnd lastEnd() const override;
    // With true, the finalize time-out counts from the last result received after
    // finalize() instead of from finalize() itself: a service still working through a long
    // stream (a file sent faster than real time) is not cut off while it answers.
    void setFinalizeTimeoutCountsFromLastResult(bool fromLastResult);

    // What one inbound message means; the receive loop acts on it.
    struct Message {
        enum class Kind { Ignored, Transcript, AuthError, Error, Warning };
        Kind kind = Kind::Ignored;
        std::string text;  // the transcript (empty only for a final result)
        bool isFinal = false;
        // Results: the audio the result covers, in seconds of the connection's stream.
        std::optional<double> start, duration;
        // Error and Warning: the code (`err_code`, or `variant`) and text (`message`,
        // `err_msg`, `description`, else `error`), and the `status`/`code` number (0 if none).
        std::string errorCode, errorText;
        long long errorStatus = 0;
        // An Error saying the request itself can never succeed (bad data, a bad request):
        // the connection is not tried again.
        bool refusesRequest = false;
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
    // The reconnect rule, once the current connection has ended before finalize().
    // Answers true when the session is over (the close is to be reported).
    bool connectionEndedLocked();
    void attemptReconnectLocked(Seconds delay, bool counted);
    // Audio of the ended connection that no final result covered goes first into the
    // pending audio; the interim text is kept as final when its audio cannot be resent.
    void holdAudioForResendLocked();
    void finalizeTimedOut();
    void postClose();
    void print(const std::string& line) const;
    WebSocketSendCompletion printingFailures(std::string prefix) const;

    // Network thread.
    void opened(std::uint64_t connection);
    void handshakeRefused(std::uint64_t connection, int httpStatus);
    void received(std::uint64_t connection, std::string_view text);
    void closed(std::uint64_t connection, int closeCode, const std::string& reason, bool wasError);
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
    bool shouldReconnect_ = false;
    RecognitionEnd lastEnd_ = RecognitionEnd::Finished;
    bool finalizeTimeoutFromLastResult_ = false;

    // The current connection's audio stream, in bytes from its start: what was sent, what
    // the last final result covered, and the bytes from retainedStart_ on that are kept.
    std::uint64_t sentBytes_ = 0;
    std::uint64_t confirmedEnd_ = 0;
    std::uint64_t retainedStart_ = 0;
    std::deque<std::uint8_t> retained_;  // a deque: the oldest bytes go from the front as it is cut
    std::string interim_;                // the latest interim text since the last final result
    std::uint64_t interimEnd_ = 0;

    // Why the current connection ended, as far as the service said.
    int handshakeStatus_ = 0;  // HTTP status of a refused handshake
    int closeCode_ = 0;        // the close frame's code (1006 when there was none)
    bool authErrorReported_ = false;
    bool tokenRefused_ = false;    // a refused handshake (401, 403) or an auth Error message
    bool requestRefused_ = false;  // an Error message saying the request can never succeed
    // A refused token is retried once per session, with the next token set.
    std::uint64_t tokenGeneration_ = 0;            // counts setAuthToken()
    std::uint64_t connectionTokenGeneration_ = 0;  // the token the current connection used
    bool tokenRetryUsed_ = false;
    bool awaitingToken_ = false;
    int backOffs_ = 0;
    Cancellable finalizeTimeout_;
    ThreadChecker mainThread_;  // the public methods' thread (the main thread)
};

}  // namespace parlovo
