#include "recognition/DeepgramWebSocketImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/DiagnosticLog.h"
#include "base/PercentEncoding.h"
#include "base/Utf8.h"

namespace parlovo {

namespace {

const char* const keepAliveMessage = R"({"type":"KeepAlive"})";
const char* const finalizeMessage = R"({"type":"Finalize"})";
const char* const closeStreamMessage = R"({"type":"CloseStream"})";

// The callers append a path that begins with a slash, so "base/" and "base" must both lead to
// "base/ws" and not "base//ws".
std::string withoutTrailingSlash(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::optional<long long> integerMember(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    // The JSON library also reports unsigned values as integers, so this test has to come first. A
    // value above INT64_MAX is clamped to it instead of wrapping to a negative number.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(INT64_MAX) ? std::optional<long long>(INT64_MAX)
                                                         : std::optional<long long>(static_cast<long long>(v));
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

// Returns a pointer into the JSON value, valid only while that value lives; null when the member
// is absent or not a string.
const std::string* stringMember(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::optional<double> numberMember(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) && v >= 0 ? std::optional<double>(v) : std::nullopt;
}

std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The byte offset in a connection's audio of a point `seconds` into it (whole samples).
std::uint64_t audioOffset(double seconds) {
    const double bytes = seconds * static_cast<double>(DeepgramWebSocketImpl::bytesPerSecond);
    if (!(bytes > 0)) return 0;
    if (bytes >= 1e15) return static_cast<std::uint64_t>(1e15);
    auto offset = static_cast<std::uint64_t>(bytes);
    return offset - offset % 2;
}

// An opening handshake refused this way names the token (401, 403) or a busy or failing
// service (429, 5xx, which are asked again later); any other 4xx refuses the request itself.
bool handshakeRefusesRequest(int status) {
    return status >= 400 && status < 500 && status != 401 && status != 403 && status != 408 && status != 429;
}
bool serviceIsBusy(int handshakeStatus, int closeCode) {
    return handshakeStatus == 429 || handshakeStatus >= 500 || closeCode == 1011 || closeCode == 1012 ||
           closeCode == 1013;
}
// Close codes that say the stream itself was refused (1008: policy, e.g. audio it cannot
// decode; 1003 and 1007: data it cannot take): the same stream would be refused again.
bool closeRefusesRequest(int closeCode) { return closeCode == 1003 || closeCode == 1007 || closeCode == 1008; }

std::string describeServiceMessage(const DeepgramWebSocketImpl::Message& m) {
    std::string out = m.errorCode;
    if (m.errorStatus != 0) {
        const std::string status = "status " + std::to_string(m.errorStatus);
        out = out.empty() ? status : out + " (" + status + ")";
    }
    if (!m.errorText.empty()) out += (out.empty() ? "" : ": ") + m.errorText;
    return out.empty() ? "(no details)" : out;
}

}  // namespace

// Forwards one client's callbacks with the number of the connection they belong to.
class DeepgramWebSocketImpl::ClientDelegate : public WebSocketClientDelegate {
public:
    ClientDelegate(std::weak_ptr<DeepgramWebSocketImpl> owner, std::uint64_t connection)
        : owner_(std::move(owner)), connection_(connection) {}
    void webSocketDidOpen() override {
        if (auto owner = owner_.lock()) owner->opened(connection_);
    }
    void webSocketDidReceiveText(const std::string& text) override {
        if (auto owner = owner_.lock()) owner->received(connection_, text);
    }
    void webSocketDidReceiveBinary(const std::vector<std::uint8_t>& data) override {
        // Binary messages carry UTF-8 text; anything else is dropped.
        if (data.size() > maxMessageBytes || !isValidUtf8(data)) return;
        if (auto owner = owner_.lock())
            owner->received(connection_, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    void webSocketHandshakeRefused(int httpStatus) override {
        if (auto owner = owner_.lock()) owner->handshakeRefused(connection_, httpStatus);
    }
    void webSocketDidClose(int closeCode, const std::string& reason, bool wasError) override {
        if (auto owner = owner_.lock()) owner->closed(connection_, closeCode, reason, wasError);
    }

private:
    std::weak_ptr<DeepgramWebSocketImpl> owner_;
    std::uint64_t connection_;
};

// The callbacks and queued tasks rely on weak_from_this(), which works only for an object owned by
// a shared_ptr; hence the factory.
std::shared_ptr<DeepgramWebSocketImpl> DeepgramWebSocketImpl::create(Endpoints endpoints, Services services) {
    return std::shared_ptr<DeepgramWebSocketImpl>(new DeepgramWebSocketImpl(std::move(endpoints), std::move(services)));
}

DeepgramWebSocketImpl::DeepgramWebSocketImpl(Endpoints endpoints, Services services)
    : endpoints_(std::move(endpoints)), services_(std::move(services)) {}

DeepgramWebSocketImpl::~DeepgramWebSocketImpl() {
    keepAlive_.cancel();
    finalizeTimeout_.cancel();
    // 1000 is the WebSocket status code for a normal closure.
    if (webSocket_) webSocket_->close(1000);
}

// Takes no lock: delegate_ is set on the main thread and read in tasks of the main queue.
void DeepgramWebSocketImpl::setDelegate(DeepgramWebSocketDelegate* delegate) { delegate_ = delegate; }

void DeepgramWebSocketImpl::setAuthToken(const std::string& token) {
    PARLOVO_CHECK_THREAD(mainThread_);
    std::scoped_lock lock(mutex_);
    authToken_ = token;
    ++tokenGeneration_;
    // The service refused the last token and the session waits for a new one.
    if (awaitingToken_ && shouldReconnect_ && !webSocket_) {
        awaitingToken_ = false;
        v2log("WebSocket reconnecting with a refreshed token");
        attemptReconnectLocked(reconnectDelaySeconds, false);
    }
}

void DeepgramWebSocketImpl::setFinalizeTimeoutCountsFromLastResult(bool fromLastResult) {
    std::scoped_lock lock(mutex_);
    finalizeTimeoutFromLastResult_ = fromLastResult;
}

RecognitionEnd DeepgramWebSocketImpl::lastEnd() const {
    std::scoped_lock lock(mutex_);
    return lastEnd_;
}

void DeepgramWebSocketImpl::setUseProxy(bool useProxy) {
    PARLOVO_CHECK_THREAD(mainThread_);
    std::scoped_lock lock(mutex_);
    useProxy_ = useProxy;
}

void DeepgramWebSocketImpl::setLanguage(const std::string& code) {
    PARLOVO_CHECK_THREAD(mainThread_);
    std::scoped_lock lock(mutex_);
    language_ = code;
}

std::string DeepgramWebSocketImpl::buildURL(const std::string& base, const std::string& language, bool fillerWords,
                                            const std::vector<std::string>& keyterms) {
    std::vector<std::pair<std::string, std::string>> items = {
        {"encoding", "linear16"},    {"sample_rate", "16000"}, {"channels", "1"},      {"model", "nova-3"},
        {"interim_results", "true"}, {"smart_format", "true"}, {"paragraphs", "true"}, {"language", language},
    };
    // Filler words and key terms are added for exactly "en"; with any other code both arguments
    // have no effect. Each key term becomes a "keyterm" parameter of its own, in the order given.
    if (language == "en") {
        if (fillerWords) items.emplace_back("filler_words", "true");
        for (const auto& term : keyterms) items.emplace_back("keyterm", term);
    }
    std::string url = base + "?";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) url += '&';
        url += percentEncodeQueryValue(items[i].first) + "=" + percentEncodeQueryValue(items[i].second);
    }
    return url;
}

void DeepgramWebSocketImpl::connect() {
    PARLOVO_CHECK_THREAD(mainThread_);
    openConnection(Opening::Requested, 0);
}

void DeepgramWebSocketImpl::openConnection(Opening opening, std::uint64_t failedConnection) {
    std::string language, token;
    bool useProxy;
    std::uint64_t tokenGeneration;
    {
        std::scoped_lock lock(mutex_);
        language = language_;
        token = authToken_;
        useProxy = useProxy_;
        tokenGeneration = tokenGeneration_;
    }
    bool fillerWords = false;
    std::vector<std::string> keyterms;
    if (language == "en") {
        if (services_.defaults) fillerWords = services_.defaults->getBool(fillerWordsKey).value_or(false);
        if (services_.keyterms) keyterms = services_.keyterms();
    }
    WebSocketRequest request;
    request.url = buildURL(useProxy ? withoutTrailingSlash(endpoints_.relayURL) + "/ws"
                                    : withoutTrailingSlash(endpoints_.deepgramURL) + "/v1/listen",
                           language, fillerWords, keyterms);
    request.headers = {{"Authorization", (useProxy ? "Bearer " : "Token ") + token}};
    request.handshakeTimeoutSeconds = handshakeTimeoutSeconds;
    request.maxIncomingMessageBytes = maxMessageBytes;

    std::shared_ptr<WebSocketClient> previous;
    std::uint64_t connection;
    {
        std::scoped_lock lock(mutex_);
        // A reopen that finalize() or disconnect() overtook does nothing, and neither does one
        // scheduled for a connection that is no longer the current one (the session ended
        // and a new one connected before the delay ran out).
        if (opening == Opening::Reconnect && (!shouldReconnect_ || connectionId_ != failedConnection || webSocket_))
            return;
        finalizeTimeout_.cancel();
        finalizeTimeout_ = {};
        previous = std::move(webSocket_);
        webSocket_ = services_.webSockets->create();
        connection = ++connectionId_;
        clientDelegate_ = std::make_shared<ClientDelegate>(weak_from_this(), connection);
        webSocket_->open(request, clientDelegate_);
        isConnected_ = true;
        isOpen_ = false;
        shouldReconnect_ = true;
        if (opening == Opening::Requested) {
            reconnectAttempts_ = 0;
            audioEnded_ = false;
            // A new session starts with nothing held from an earlier one.
            pendingAudioChunks_.clear();
            tokenRetryUsed_ = false;
            awaitingToken_ = false;
            backOffs_ = 0;
            lastEnd_ = RecognitionEnd::Finished;
        }
        // Each connection's audio stream starts at 0.
        sentBytes_ = confirmedEnd_ = retainedStart_ = interimEnd_ = 0;
        retained_.clear();
        interim_.clear();
        handshakeStatus_ = closeCode_ = 0;
        tokenRefused_ = requestRefused_ = authErrorReported_ = false;
        connectionTokenGeneration_ = tokenGeneration;
        // Audio held during the gap goes out before anything sendAudio() sends from now on.
        auto pending = std::move(pendingAudioChunks_);
        pendingAudioChunks_.clear();
        for (auto& chunk : pending) sendAudioLocked(std::move(chunk));
    }
    // A connection left open would keep streaming to nobody.
    if (previous) previous->close(1000);
    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
    services_.mainQueue->post([weak, connection] {
        if (auto self = weak.lock()) self->startKeepAlive(connection);
    });
}

// Each timer has its own token, which travels from tick to tick. Cancelling keepAlive_ therefore
// ends this chain without touching one that is started later.
void DeepgramWebSocketImpl::startKeepAlive(std::uint64_t connection) {
    Cancellable token = Cancellable::make();
    {
        std::scoped_lock lock(mutex_);
        // The connection ended before the timer could start.
        if (!isConnected_ || connection != connectionId_) return;
        keepAlive_.cancel();  // at most one keep-alive timer
        keepAlive_ = token;
    }
    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
    services_.mainQueue->postAfter(keepAliveIntervalSeconds, [weak, token] {
        if (auto self = weak.lock()) self->keepAliveTick(token);
    });
}

void DeepgramWebSocketImpl::keepAliveTick(Cancellable token) {
    // The token is not handed to postAfter(), so a tick that is already scheduled still runs after
    // a cancel and has to stop here, before it schedules another.
    if (token.isCancelled()) return;
    {
        std::scoped_lock lock(mutex_);
        // Between closed() and its task on the main queue the client still exists but isConnected_
        // is false: this tick sends nothing, yet the chain goes on until its token is cancelled.
        if (isConnected_ && webSocket_)
            webSocket_->sendText(keepAliveMessage, printingFailures("WebSocket keep-alive error: "));
    }
    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
    services_.mainQueue->postAfter(keepAliveIntervalSeconds, [weak, token] {
        if (auto self = weak.lock()) self->keepAliveTick(token);
    });
}

void DeepgramWebSocketImpl::stopKeepAliveLocked() {
    keepAlive_.cancel();
    keepAlive_ = {};
}

void DeepgramWebSocketImpl::sendAudio(const std::vector<std::uint8_t>& data) {
    // An empty binary message would tell the service that the audio has ended.
    if (data.empty()) return;
    // Held for all pieces of one call, so audio from another thread cannot get in between them.
    std::scoped_lock lock(mutex_);
    // Audio after finalize() would follow the service's last results: dropped.
    if (audioEnded_) return;
    // A large piece (the start-up buffer) goes out in messages of at most 100 ms, the most
    // the service takes per message.
    if (data.size() <= maxAudioMessageBytes) {
        sendAudioLocked(data);
        return;
    }
    // At 16000 two-byte mono samples a second, 100 ms is 3200 bytes; with that limit 8000 bytes go
    // out as 3200, 3200 and 1600.
    for (std::size_t at = 0; at < data.size(); at += maxAudioMessageBytes) {
        const auto end = data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + maxAudioMessageBytes));
        sendAudioLocked(std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at), end));
    }
}

void DeepgramWebSocketImpl::sendAudioLocked(std::vector<std::uint8_t> data) {
    if (isConnected_ && webSocket_) {
        // Kept until a final result covers it: if the connection breaks first, the audio
        // goes again to the next one instead of being lost with it.
        retained_.insert(retained_.end(), data.begin(), data.end());
        sentBytes_ += data.size();
        const auto cap = static_cast<std::size_t>(maxResendSeconds.count() * bytesPerSecond);
        if (retained_.size() > cap) {
            const std::size_t excess = retained_.size() - cap;
            retained_.erase(retained_.begin(), retained_.begin() + static_cast<std::ptrdiff_t>(excess));
            retainedStart_ += excess;
        }
        webSocket_->sendBinary(std::move(data), printingFailures("WebSocket send error: "));
    } else if (shouldReconnect_) {
        pendingAudioChunks_.push_back(std::move(data));
    }
}

void DeepgramWebSocketImpl::finalize() {
    PARLOVO_CHECK_THREAD(mainThread_);
    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
    {
        std::scoped_lock lock(mutex_);
        // Stopped while a reconnect or a new token was still awaited: the audio held for it
        // is never recognised.
        if (shouldReconnect_ && !isConnected_ && !webSocket_) lastEnd_ = RecognitionEnd::Lost;
        shouldReconnect_ = false;
        awaitingToken_ = false;
        audioEnded_ = true;
        pendingAudioChunks_.clear();
        // The connection has ended and the main queue is about to deal with it: that report
        // is the one close.
        if (!isConnected_ && webSocket_) return;
        if (isConnected_) {
            if (webSocket_) {
                std::uint64_t connection = connectionId_;
                auto printClose = printingFailures("WebSocket close stream error: ");
                webSocket_->sendText(finalizeMessage, [weak, connection, printClose](const std::string& error) {
                    auto self = weak.lock();
                    if (!error.empty()) {
                        if (self) self->print("WebSocket finalize error: " + error);
                    }
                    if (!self) return;
                    std::scoped_lock lock(self->mutex_);
                    // Only on the connection that was asked to finish, never on a newer one.
                    if (self->webSocket_ && self->connectionId_ == connection)
                        self->webSocket_->sendText(closeStreamMessage, printClose);
                });
            }
            finalizeTimeout_.cancel();
            finalizeTimeout_ = services_.mainQueue->postAfter(finalizeTimeoutSeconds, [weak] {
                if (auto self = weak.lock()) self->finalizeTimedOut();
            });
            return;
        }
    }
    postClose();
}

void DeepgramWebSocketImpl::finalizeTimedOut() {
    {
        std::scoped_lock lock(mutex_);
        if (!isConnected_) return;
        isConnected_ = false;
        lastEnd_ = RecognitionEnd::CutOff;
        stopKeepAliveLocked();
        if (webSocket_) webSocket_->close(1000);
        webSocket_.reset();
    }
    v2log("WebSocket finalize timeout — forcing close");
    if (delegate_) delegate_->deepgramWebSocketDidClose(*this);
}

void DeepgramWebSocketImpl::disconnect() {
    PARLOVO_CHECK_THREAD(mainThread_);
    std::shared_ptr<WebSocketClient> webSocket;
    {
        std::scoped_lock lock(mutex_);
        shouldReconnect_ = false;
        awaitingToken_ = false;
        stopKeepAliveLocked();
        isConnected_ = false;
        pendingAudioChunks_.clear();
        retained_.clear();
        lastEnd_ = RecognitionEnd::Finished;
        webSocket = std::move(webSocket_);
    }
    if (webSocket) webSocket->close(1000);
}

// Posted even when already on the main thread, so finalize() returns before the delegate is told.
// The delegate is looked up when the task runs, not now.
void DeepgramWebSocketImpl::postClose() {
    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
    services_.mainQueue->post([weak] {
        if (auto self = weak.lock(); self && self->delegate_) self->delegate_->deepgramWebSocketDidClose(*self);
    });
}

void DeepgramWebSocketImpl::opened(std::uint64_t connection) {
    {
        std::scoped_lock lock(mutex_);
        if (!webSocket_ || connection != connectionId_) return;
        isOpen_ = true;
    }
    v2log("WebSocket connected");
}

void DeepgramWebSocketImpl::handshakeRefused(std::uint64_t connection, int httpStatus) {
    {
        std::scoped_lock lock(mutex_);
        if (!webSocket_ || connection != connectionId_) return;
        handshakeStatus_ = httpStatus;
        if (httpStatus == 401 || httpStatus == 403) tokenRefused_ = true;
    }
    v2log("WebSocket handshake refused: HTTP " + std::to_string(httpStatus));
}

bool DeepgramWebSocketImpl::isCurrent(std::uint64_t connection) const {
    std::scoped_lock lock(mutex_);
    return webSocket_ && connection == connectionId_;
}

void DeepgramWebSocketImpl::received(std::uint64_t connection, std::string_view text) {
    // Messages of a connection that was already left (forced closed, replaced) are stale.
    if (!isCurrent(connection)) return;
    Message message = decodeMessage(text);
    if (message.kind == Message::Kind::Ignored) return;
    bool report = message.kind == Message::Kind::Transcript;
    {
        std::scoped_lock lock(mutex_);
        if (!webSocket_ || connection != connectionId_) return;
        switch (message.kind) {
            case Message::Kind::Transcript: {
                // The end of the audio this result covers; without timing, all sent so far.
                const std::uint64_t end =
                    message.start && message.duration ? audioOffset(*message.start + *message.duration) : sentBytes_;
                if (audioEnded_ && finalizeTimeoutFromLastResult_ && isConnected_) {
                    // Still answering: the time-out counts from now.
                    finalizeTimeout_.cancel();
                    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
                    finalizeTimeout_ = services_.mainQueue->postAfter(finalizeTimeoutSeconds, [weak] {
                        if (auto self = weak.lock()) self->finalizeTimedOut();
                    });
                }
                if (message.isFinal) {
                    confirmedEnd_ = std::max(confirmedEnd_, end);
                    if (confirmedEnd_ > retainedStart_) {
                        const auto n = static_cast<std::size_t>(
                            std::min<std::uint64_t>(confirmedEnd_ - retainedStart_, retained_.size()));
                        retained_.erase(retained_.begin(), retained_.begin() + static_cast<std::ptrdiff_t>(n));
                        retainedStart_ += n;
                    }
                    interim_.clear();
                    interimEnd_ = 0;
                } else {
                    interim_ = message.text;
                    interimEnd_ = end;
                }
                break;
            }
            case Message::Kind::AuthError:
                tokenRefused_ = true;
                // One report per connection (the service may repeat itself before it
                // closes), and none once the one retry with a new token has been used.
                report = !authErrorReported_ && !tokenRetryUsed_;
                authErrorReported_ = true;
                break;
            case Message::Kind::Error:
                if (message.refusesRequest) requestRefused_ = true;
                break;
            case Message::Kind::Warning:
            case Message::Kind::Ignored:
                break;
        }
    }
    // The service's own words on what went wrong; they never carry the transcript.
    if (message.kind == Message::Kind::AuthError || message.kind == Message::Kind::Error)
        v2log("Recognition service error: " + describeServiceMessage(message));
    else if (message.kind == Message::Kind::Warning)
        v2log("Recognition service warning: " + describeServiceMessage(message));
    if (!report) return;
    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
    services_.mainQueue->post([weak, message = std::move(message)] {
        auto self = weak.lock();
        if (!self || !self->delegate_) return;
        if (message.kind == Message::Kind::Transcript)
            self->delegate_->deepgramWebSocketDidReceiveTranscript(*self, message.text, message.isFinal);
        else
            self->delegate_->deepgramWebSocketDidReceiveAuthError(*self);
    });
}

void DeepgramWebSocketImpl::closed(std::uint64_t connection, int closeCode, const std::string& reason, bool wasError) {
    std::optional<std::string> keptInterim;
    int handshakeStatus;
    {
        std::scoped_lock lock(mutex_);
        if (!webSocket_ || connection != connectionId_) return;
        // From now on audio is held for the reopen (or dropped when none will come) instead
        // of going to a dead socket; the main queue below decides and reports.
        isConnected_ = false;
        closeCode_ = closeCode;
        handshakeStatus = handshakeStatus_;
        if (shouldReconnect_) {
            // Audio no final result covered goes first, ahead of anything newer.
            holdAudioForResendLocked();
            if (!interim_.empty()) keptInterim = std::exchange(interim_, {});
        } else if (wasError || (closeCode != 1000 && closeCode != 1005)) {
            // After finalize() only a normal close means the service sent all it had.
            lastEnd_ = RecognitionEnd::Lost;
        }
        retained_.clear();
        interim_.clear();
    }
    // Why the connection ended, once: the handshake's refusal was logged as it came.
    if (wasError) {
        if (handshakeStatus == 0) v2log("WebSocket receive error: " + reason);
    } else {
        v2log("WebSocket closed: code " + std::to_string(closeCode) +
              (reason.empty() ? "" : ", reason \"" + reason + "\""));
    }
    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
    if (keptInterim) {
        // Its audio cannot all be sent again: the interim text stays as final text.
        services_.mainQueue->post([weak, text = std::move(*keptInterim)] {
            auto self = weak.lock();
            if (self && self->delegate_) self->delegate_->deepgramWebSocketDidReceiveTranscript(*self, text, true);
        });
    }
    services_.mainQueue->post([weak, connection] {
        auto self = weak.lock();
        if (!self) return;
        bool reportClose = false;
        bool reportAuthError = false;
        {
            std::scoped_lock lock(self->mutex_);
            // disconnect(), the finalize time-out or a new connect() got here first: the
            // end of this connection has been dealt with.
            if (!self->webSocket_ || self->connectionId_ != connection) return;
            self->webSocket_.reset();
            self->stopKeepAliveLocked();
            self->isConnected_ = false;
            const bool waitsForToken = self->shouldReconnect_ && self->tokenRefused_ && !self->tokenRetryUsed_;
            reportAuthError = waitsForToken && !self->authErrorReported_;
            reportClose = self->connectionEndedLocked();
        }
        if (reportAuthError && self->delegate_) self->delegate_->deepgramWebSocketDidReceiveAuthError(*self);
        if (reportClose) self->postClose();
    });
}

bool DeepgramWebSocketImpl::connectionEndedLocked() {
    if (!shouldReconnect_) return true;
    auto giveUp = [this] {
        lastEnd_ = RecognitionEnd::Lost;
        pendingAudioChunks_.clear();
        return true;
    };
    if (tokenRefused_) {
        // The same token would be refused again: one more try, with the next one.
        if (tokenRetryUsed_) return giveUp();
        tokenRetryUsed_ = true;
        if (tokenGeneration_ != connectionTokenGeneration_) {
            v2log("WebSocket reconnecting with a refreshed token");
            attemptReconnectLocked(reconnectDelaySeconds, false);
        } else {
            awaitingToken_ = true;
        }
        return false;
    }
    if (requestRefused_ || handshakeRefusesRequest(handshakeStatus_) || closeRefusesRequest(closeCode_)) {
        v2log("WebSocket not reconnecting: the service refused the stream");
        return giveUp();
    }
    if (reconnectAttempts_ >= maxReconnectAttempts) return giveUp();
    Seconds delay = reconnectDelaySeconds;
    if (serviceIsBusy(handshakeStatus_, closeCode_))
        delay = backOffBaseSeconds * static_cast<double>(1 << std::min(backOffs_++, 4));
    attemptReconnectLocked(delay, true);
    return false;
}

void DeepgramWebSocketImpl::holdAudioForResendLocked() {
    // What no final result covered; when part of it is no longer kept, only the audio after
    // the interim text (which then stays as final text) is sent again.
    std::uint64_t from = confirmedEnd_;
    if (retainedStart_ > confirmedEnd_)
        from = interim_.empty() ? retainedStart_ : std::max(interimEnd_, retainedStart_);
    if (retainedStart_ <= confirmedEnd_) interim_.clear();  // its words are recognised again
    const std::uint64_t keptEnd = retainedStart_ + retained_.size();
    if (from >= keptEnd) return;
    std::deque<std::vector<std::uint8_t>> resend;
    for (auto at = static_cast<std::size_t>(from - retainedStart_); at < retained_.size(); at += maxAudioMessageBytes) {
        const std::size_t end = std::min(retained_.size(), at + maxAudioMessageBytes);
        resend.emplace_back(retained_.begin() + static_cast<std::ptrdiff_t>(at),
                            retained_.begin() + static_cast<std::ptrdiff_t>(end));
    }
    pendingAudioChunks_.insert(pendingAudioChunks_.begin(), std::make_move_iterator(resend.begin()),
                               std::make_move_iterator(resend.end()));
}

void DeepgramWebSocketImpl::attemptReconnectLocked(Seconds delaySeconds, bool counted) {
    if (counted) {
        ++reconnectAttempts_;
        v2log("WebSocket reconnecting (attempt " + std::to_string(reconnectAttempts_) + "/" +
              std::to_string(maxReconnectAttempts) + ")...");
    }
    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
    services_.backgroundQueue->asyncAfter(delaySeconds, [weak, failed = connectionId_] {
        if (auto self = weak.lock()) self->openConnection(Opening::Reconnect, failed);
    });
}

DeepgramWebSocketImpl::Message DeepgramWebSocketImpl::decodeMessage(std::string_view text) {
    Message message;
    if (text.size() > maxMessageBytes) return message;
    auto root = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return message;
    const std::string* typePtr = stringMember(root, "type");
    std::string type = typePtr ? *typePtr : std::string();
    if (type == "Error" || type == "error" || type == "Warning") {
        // Older messages carry `message`/`error` and `status`/`code`; the SDKs' shape is
        // `err_code`/`err_msg`, and some carry `description` and `variant`.
        for (const char* name : {"message", "err_msg", "warn_msg", "description", "error"}) {
            if (const std::string* t = stringMember(root, name)) {
                message.errorText = *t;
                break;
            }
        }
        for (const char* name : {"err_code", "warn_code", "variant"}) {
            if (const std::string* c = stringMember(root, name)) {
                message.errorCode = *c;
                break;
            }
        }
        auto status = integerMember(root, "status");
        if (!status) status = integerMember(root, "code");
        if (!status) {
            if (const std::string* c = stringMember(root, "code"); c && message.errorCode.empty())
                message.errorCode = *c;
        }
        message.errorStatus = status.value_or(0);
        if (type == "Warning") {
            message.kind = Message::Kind::Warning;
            return message;
        }
        const std::string code = asciiLower(message.errorCode);
        const bool auth = message.errorStatus == 401 || message.errorStatus == 403 ||
                          code.find("auth") != std::string::npos || code == "insufficient_permissions" ||
                          code == "forbidden" || asciiLower(message.errorText).find("auth") != std::string::npos;
        message.kind = auth ? Message::Kind::AuthError : Message::Kind::Error;
        message.refusesRequest = !auth && (code.rfind("data-", 0) == 0 || code == "bad_request" ||
                                           code == "invalid_query_parameter" || message.errorStatus == 400);
        return message;
    }
    if (type != "Results") return message;
    auto channel = root.find("channel");
    if (channel == root.end() || !channel->is_object()) return message;
    auto alternatives = channel->find("alternatives");
    if (alternatives == channel->end() || !alternatives->is_array() || alternatives->empty()) return message;
    for (const auto& alternative : *alternatives)
        if (!alternative.is_object()) return message;
    const std::string* transcript = stringMember(alternatives->front(), "transcript");
    if (!transcript) return message;
    auto isFinal = root.find("is_final");
    message.isFinal = isFinal != root.end() && isFinal->is_boolean() && isFinal->get<bool>();
    // An empty interim says nothing; an empty final withdraws the interim text before it.
    if (transcript->empty() && !message.isFinal) {
        message.isFinal = false;
        return message;
    }
    message.kind = Message::Kind::Transcript;
    message.text = *transcript;
    message.start = numberMember(root, "start");
    message.duration = numberMember(root, "duration");
    return message;
}

bool DeepgramWebSocketImpl::isValidUtf8(const std::vector<std::uint8_t>& data) {
    return utf8::isValid(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Also called with mutex_ held, from attemptReconnectLocked(), so it takes no lock itself.
void DeepgramWebSocketImpl::print(const std::string& line) const {
    if (services_.standardOutput) {
        services_.standardOutput(line);
    } else {
        std::printf("%s\n", line.c_str());
        // Output to a pipe or file is usually buffered; flushing makes each line appear at once.
        std::fflush(stdout);
    }
}

// The returned completion treats an empty error as success and prints nothing. It holds the object
// weakly, so a send that finishes late does not prolong its life.
WebSocketSendCompletion DeepgramWebSocketImpl::printingFailures(std::string prefix) const {
    std::weak_ptr<const DeepgramWebSocketImpl> weak = weak_from_this();
    return [weak, prefix = std::move(prefix)](const std::string& error) {
        if (error.empty()) return;
        if (auto self = weak.lock()) self->print(prefix + error);
    };
}

}  // namespace parlovo
