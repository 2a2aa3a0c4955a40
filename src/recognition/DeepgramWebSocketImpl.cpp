#include "recognition/DeepgramWebSocketImpl.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/DiagnosticLog.h"
#include "base/PercentEncoding.h"
#include "base/Utf8.h"

namespace parlovo {

namespace {

const char* const keepAliveMessage = R"({"type":"KeepAlive"})";
const char* const finalizeMessage = R"({"type":"Finalize"})";
const char* const closeStreamMessage = R"({"type":"CloseStream"})";

std::string withoutTrailingSlash(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::optional<long long> integerMember(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(INT64_MAX) ? std::optional<long long>(INT64_MAX)
                                                         : std::optional<long long>(static_cast<long long>(v));
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

const std::string* stringMember(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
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
    void webSocketDidClose(int, const std::string& reason, bool wasError) override {
        if (auto owner = owner_.lock()) owner->closed(connection_, reason, wasError);
    }

private:
    std::weak_ptr<DeepgramWebSocketImpl> owner_;
    std::uint64_t connection_;
};

std::shared_ptr<DeepgramWebSocketImpl> DeepgramWebSocketImpl::create(Endpoints endpoints, Services services) {
    return std::shared_ptr<DeepgramWebSocketImpl>(new DeepgramWebSocketImpl(std::move(endpoints), std::move(services)));
}

DeepgramWebSocketImpl::DeepgramWebSocketImpl(Endpoints endpoints, Services services)
    : endpoints_(std::move(endpoints)), services_(std::move(services)) {}

DeepgramWebSocketImpl::~DeepgramWebSocketImpl() {
    keepAlive_.cancel();
    finalizeTimeout_.cancel();
    if (webSocket_) webSocket_->close(1000);
}

void DeepgramWebSocketImpl::setDelegate(DeepgramWebSocketDelegate* delegate) { delegate_ = delegate; }

void DeepgramWebSocketImpl::setAuthToken(const std::string& token) {
    PARLOVO_CHECK_THREAD(mainThread_);
    std::scoped_lock lock(mutex_);
    authToken_ = token;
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
    {
        std::scoped_lock lock(mutex_);
        language = language_;
        token = authToken_;
        useProxy = useProxy_;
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
        }
        unconfirmedAudio_.clear();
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
    if (token.isCancelled()) return;
    {
        std::scoped_lock lock(mutex_);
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
    std::scoped_lock lock(mutex_);
    // Audio after finalize() would follow the service's last results: dropped.
    if (audioEnded_) return;
    // A large piece (the start-up buffer) goes out in messages of at most 100 ms, the most
    // the service takes per message.
    if (data.size() <= maxAudioMessageBytes) {
        sendAudioLocked(data);
        return;
    }
    for (std::size_t at = 0; at < data.size(); at += maxAudioMessageBytes) {
        const auto end = data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + maxAudioMessageBytes));
        sendAudioLocked(std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at), end));
    }
}

void DeepgramWebSocketImpl::sendAudioLocked(std::vector<std::uint8_t> data) {
    if (isConnected_ && webSocket_) {
        // Until the handshake has succeeded, keep a copy: if it fails, the audio is held
        // again for the next attempt instead of being lost with the connection.
        if (!isOpen_) unconfirmedAudio_.push_back(data);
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
        shouldReconnect_ = false;
        audioEnded_ = true;
        pendingAudioChunks_.clear();
        unconfirmedAudio_.clear();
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
        stopKeepAliveLocked();
        isConnected_ = false;
        pendingAudioChunks_.clear();
        unconfirmedAudio_.clear();
        webSocket = std::move(webSocket_);
    }
    if (webSocket) webSocket->close(1000);
}

void DeepgramWebSocketImpl::postClose() {
    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
    services_.mainQueue->post([weak] {
        if (auto self = weak.lock(); self && self->delegate_) self->delegate_->deepgramWebSocketDidClose(*self);
    });
}

void DeepgramWebSocketImpl::opened(std::uint64_t connection) {
    std::scoped_lock lock(mutex_);
    if (!webSocket_ || connection != connectionId_) return;
    isOpen_ = true;
    unconfirmedAudio_.clear();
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

void DeepgramWebSocketImpl::closed(std::uint64_t connection, const std::string& reason, bool wasError) {
    {
        std::scoped_lock lock(mutex_);
        if (!webSocket_ || connection != connectionId_) return;
        // From now on audio is held for the reopen (or dropped when none will come) instead
        // of going to a dead socket; the main queue below decides and reports.
        isConnected_ = false;
        if (shouldReconnect_) {
            // Audio the failed handshake never delivered goes first, ahead of anything newer.
            pendingAudioChunks_.insert(pendingAudioChunks_.begin(), std::make_move_iterator(unconfirmedAudio_.begin()),
                                       std::make_move_iterator(unconfirmedAudio_.end()));
        }
        unconfirmedAudio_.clear();
    }
    // A close frame from the peer is the normal end (after CloseStream); only failures are told.
    if (wasError) print("WebSocket receive error: " + reason);
    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
    services_.mainQueue->post([weak, connection] {
        auto self = weak.lock();
        if (!self) return;
        bool reportClose = false;
        {
            std::scoped_lock lock(self->mutex_);
            // disconnect(), the finalize time-out or a new connect() got here first: the
            // end of this connection has been dealt with.
            if (!self->webSocket_ || self->connectionId_ != connection) return;
            self->webSocket_.reset();
            self->stopKeepAliveLocked();
            self->isConnected_ = false;
            if (self->shouldReconnect_ && self->reconnectAttempts_ < maxReconnectAttempts)
                self->attemptReconnectLocked();
            else
                reportClose = true;
        }
        if (reportClose) self->postClose();
    });
}

void DeepgramWebSocketImpl::attemptReconnectLocked() {
    ++reconnectAttempts_;
    print("WebSocket reconnecting (attempt " + std::to_string(reconnectAttempts_) + "/" +
          std::to_string(maxReconnectAttempts) + ")...");
    std::weak_ptr<DeepgramWebSocketImpl> weak = weak_from_this();
    services_.backgroundQueue->asyncAfter(reconnectDelaySeconds, [weak, failed = connectionId_] {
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
    if (type == "Error" || type == "error") {
        const std::string* errorText = stringMember(root, "message");
        if (!errorText) errorText = stringMember(root, "error");
        auto code = integerMember(root, "status");
        if (!code) code = integerMember(root, "code");
        std::string lower = errorText ? *errorText : std::string();
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        long long value = code.value_or(0);
        if (value == 401 || value == 403 || lower.find("auth") != std::string::npos)
            message.kind = Message::Kind::AuthError;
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
    if (!transcript || transcript->empty()) return message;
    auto isFinal = root.find("is_final");
    message.kind = Message::Kind::Transcript;
    message.text = *transcript;
    message.isFinal = isFinal != root.end() && isFinal->is_boolean() && isFinal->get<bool>();
    return message;
}

bool DeepgramWebSocketImpl::isValidUtf8(const std::vector<std::uint8_t>& data) {
    return utf8::isValid(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void DeepgramWebSocketImpl::print(const std::string& line) const {
    if (services_.standardOutput) {
        services_.standardOutput(line);
    } else {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

WebSocketSendCompletion DeepgramWebSocketImpl::printingFailures(std::string prefix) const {
    std::weak_ptr<const DeepgramWebSocketImpl> weak = weak_from_this();
    return [weak, prefix = std::move(prefix)](const std::string& error) {
        if (error.empty()) return;
        if (auto self = weak.lock()) self->print(prefix + error);
    };
}

}  // namespace parlovo
