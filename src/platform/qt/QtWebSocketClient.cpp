#include "platform/qt/QtWebSocketClient.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <deque>

#include "platform/qt/ConnectAddressCheck.h"
#include "platform/qt/NetworkThread.h"

namespace parlovo {

namespace {
const char* const notConnected = "Socket is not connected";
// How long a closing connection may take to hand its close frame to the peer.
constexpr int closeCutOffMs = 2000;

// The HTTP status of a refused opening handshake, as Qt words the refusal ("...Unhandled
// http status code: 401 (Unauthorized)."); 0 when the text names none.
int refusedHandshakeStatus(const QString& failure) {
    static const QString marker = QStringLiteral("status code: ");
    const auto at = failure.indexOf(marker);
    if (at < 0) return 0;
    bool ok = false;
    const int status = failure.mid(at + marker.size(), 3).toInt(&ok);
    return ok && status >= 100 && status <= 599 ? status : 0;
}
}  // namespace

// Lives on the network thread; only touched there (the constructor aside).
struct QtWebSocketClient::Core {
    enum class State { Idle, Connecting, Open, Finished };
    struct Outgoing {
        bool binary;
        QByteArray bytes;
        WebSocketSendCompletion completion;
    };

    std::string caCertificatesPath;
    // The network thread's context object: the socket's parent, so that a connection still
    // open when that thread ends is released with it instead of leaking with its handlers.
    QObject* parent = nullptr;
    std::weak_ptr<WebSocketClientDelegate> delegate;
    QWebSocket* socket = nullptr;
    State state = State::Idle;
    bool closeRequested = false;
    QString failure;              // the first error seen
    std::deque<Outgoing> queued;  // sent before the handshake completed

    static void complete(const WebSocketSendCompletion& completion, const std::string& error) {
        if (completion) completion(error);
    }

    void start(const std::shared_ptr<Core>& self, const WebSocketRequest& request) {
        if (state != State::Idle) return;
        if (std::string refusal = connectAddressRefusal(request.url, true); !refusal.empty()) {
            failure = QString::fromStdString(refusal);
            state = State::Connecting;
            return finish();
        }
        state = State::Connecting;
        socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, parent);
        socket->setMaxAllowedIncomingMessageSize(request.maxIncomingMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(request.maxIncomingMessageBytes);
        if (!caCertificatesPath.empty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(QString::fromStdString(caCertificatesPath), QSsl::Pem);
            socket->setSslConfiguration(tls);
        }
        // Each handler keeps the core alive while the socket exists; finish() cuts them.
        QObject::connect(socket, &QWebSocket::connected, socket, [self] { self->opened(); });
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [self](const QString& text) {
            if (auto d = self->delegate.lock()) d->webSocketDidReceiveText(text.toStdString());
        });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [self](const QByteArray& data) {
            if (auto d = self->delegate.lock())
                d->webSocketDidReceiveBinary(std::vector<std::uint8_t>(data.begin(), data.end()));
        });
        QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), socket,
                         [self](QAbstractSocket::SocketError) {
                             if (!self->socket) return;
                             if (self->failure.isEmpty()) self->failure = self->socket->errorString();
                             // Some failures (a refused handshake) end without a disconnected signal.
                             QTimer::singleShot(0, self->socket, [self] {
                                 if (self->socket && self->socket->state() == QAbstractSocket::UnconnectedState)
                                     self->finish();
                             });
                         });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [self] { self->finish(); });

        auto* handshakeTimer = new QTimer(socket);
        handshakeTimer->setSingleShot(true);
        QObject::connect(handshakeTimer, &QTimer::timeout, socket, [self] {
            if (self->state != State::Connecting) return;
            if (self->failure.isEmpty()) self->failure = QStringLiteral("The request timed out.");
            self->socket->abort();
            self->finish();
        });
        handshakeTimer->start(std::chrono::duration_cast<std::chrono::milliseconds>(request.handshakeTimeoutSeconds));

        QNetworkRequest networkRequest{QUrl(QString::fromStdString(request.url))};
        for (const auto& [name, value] : request.headers)
            networkRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        socket->open(networkRequest);
    }

    void opened() {
        if (state != State::Connecting) return;
        state = State::Open;
        while (!queued.empty() && state == State::Open) {
            auto item = std::move(queued.front());
            queued.pop_front();
            write(item);
        }
        if (auto d = delegate.lock()) d->webSocketDidOpen();
    }

    void write(const Outgoing& item) {
        qint64 sent = item.binary ? socket->sendBinaryMessage(item.bytes)
                                  : socket->sendTextMessage(QString::fromUtf8(item.bytes));
        if (sent < 0 || (sent == 0 && !item.bytes.isEmpty()))
            complete(item.completion,
                     socket->errorString().isEmpty() ? notConnected : socket->errorString().toStdString());
        else
            complete(item.completion, {});
    }

    void send(Outgoing item) {
        switch (state) {
            case State::Open:
                // Nothing goes out behind our own close frame.
                if (closeRequested)
                    complete(item.completion, notConnected);
                else
                    write(item);
                break;
            case State::Idle:
            case State::Connecting:
                queued.push_back(std::move(item));
                break;
            case State::Finished:
                complete(item.completion, notConnected);
                break;
        }
    }

    void close(const std::shared_ptr<Core>& self, int code) {
        const bool again = closeRequested;
        closeRequested = true;
        if (state == State::Open) {
            if (again) return;  // one close frame, one cut-off
            // A peer that does not take the close frame (one that reads slowly or not at all,
            // with sends still queued) is cut off. Armed before close(): when Qt can write the
            // frame at once it ends the connection inside close(), finish() clears `socket`,
            // and a cut-off armed afterwards would abort a null socket two seconds later.
            // The timer is the socket's child, so it dies with it.
            auto* cutOff = new QTimer(socket);
            cutOff->setSingleShot(true);
            QObject::connect(cutOff, &QTimer::timeout, socket, [self] {
                if (self->state == State::Finished || !self->socket) return;
                self->socket->abort();
                self->finish();  // abort() of a socket already unconnected signals nothing
            });
            cutOff->start(closeCutOffMs);
            socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
        } else if (state == State::Connecting) {
            socket->abort();
            finish();
        } else if (state == State::Idle) {
            state = State::Finished;
        }
    }

    void finish() {
        if (state == State::Finished) return;
        const bool wasConnecting = state == State::Connecting;
        state = State::Finished;
        bool closedByPeer = failure.isEmpty();
        int code = socket ? static_cast<int>(socket->closeCode()) : 1006;
        std::string reason =
            closedByPeer ? (socket ? socket->closeReason().toStdString() : std::string()) : failure.toStdString();
        bool wasError = !closedByPeer && !closeRequested;
        for (auto& item : queued) complete(item.completion, notConnected);
        queued.clear();
        if (socket) {
            // Only our own handlers (their context is the socket): cutting every connection
            // would also cut what others watch, such as its destruction.
            QObject::disconnect(socket, nullptr, socket, nullptr);
            socket->deleteLater();
            socket = nullptr;
        }
        auto d = delegate.lock();
        if (!d) return;
        if (const int status = wasConnecting ? refusedHandshakeStatus(failure) : 0; status != 0)
            d->webSocketHandshakeRefused(status);
        d->webSocketDidClose(code, reason, wasError);
    }
};

QtWebSocketFactory::QtWebSocketFactory(NetworkThread& network, std::string caCertificatesPath)
    : network_(network), caCertificatesPath_(std::move(caCertificatesPath)) {}

std::shared_ptr<WebSocketClient> QtWebSocketFactory::create() {
    return std::make_shared<QtWebSocketClient>(network_, caCertificatesPath_);
}

QtWebSocketClient::QtWebSocketClient(NetworkThread& network, std::string caCertificatesPath)
    : network_(network), core_(std::make_shared<Core>()) {
    core_->caCertificatesPath = std::move(caCertificatesPath);
    core_->parent = network.context();
}

QtWebSocketClient::~QtWebSocketClient() {
    network_.invoke([core = core_] {
        if (core->state != Core::State::Finished) core->close(core, 1000);
    });
}

void QtWebSocketClient::open(const WebSocketRequest& request, std::weak_ptr<WebSocketClientDelegate> delegate) {
    network_.invoke([core = core_, request, delegate = std::move(delegate), &network = network_] {
        core->delegate = delegate;
        core->start(core, request);
        if (core->socket) network.trackConnection(core->socket);  // a quit waits for its close
    });
}

void QtWebSocketClient::sendText(const std::string& text, WebSocketSendCompletion completion) {
    network_.invoke(
        [core = core_, bytes = QByteArray::fromStdString(text), completion = std::move(completion)]() mutable {
            core->send({false, std::move(bytes), std::move(completion)});
        });
}

void QtWebSocketClient::sendBinary(std::vector<std::uint8_t> data, WebSocketSendCompletion completion) {
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    network_.invoke([core = core_, bytes = std::move(bytes), completion = std::move(completion)]() mutable {
        core->send({true, std::move(bytes), std::move(completion)});
    });
}

void QtWebSocketClient::close(int code) {
    network_.invoke([core = core_, code] { core->close(core, code); });
}

}  // namespace parlovo
