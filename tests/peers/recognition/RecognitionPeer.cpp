#include "RecognitionPeer.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <nlohmann/json.hpp>

namespace parlovo::test {

PeerAction PeerAction::result(const std::string& transcript, bool isFinal, bool fromFinalize) {
    nlohmann::json message = {{"type", "Results"},
                              {"is_final", isFinal},
                              {"from_finalize", fromFinalize},
                              {"channel", {{"alternatives", {{{"transcript", transcript}, {"confidence", 0.98}}}}}}};
    return text(message.dump());
}

std::vector<std::string> PeerConnection::texts() const {
    std::vector<std::string> out;
    for (const auto& f : frames)
        if (!f.binary) out.push_back(f.data);
    return out;
}

std::vector<std::string> PeerConnection::binaries() const {
    std::vector<std::string> out;
    for (const auto& f : frames)
        if (f.binary) out.push_back(f.data);
    return out;
}

struct RecognitionPeer::Impl {
    std::vector<PeerScript> scripts;
    std::optional<Tls> tls;
    QThread thread;
    QObject* context = nullptr;  // lives on `thread`
    QTcpServer* tcp = nullptr;
    QWebSocketServer* ws = nullptr;
    std::string url;

    mutable std::mutex mutex;
    std::vector<PeerConnection> connections;
    std::map<quint16, std::size_t> byPeerPort;  // client port -> connection index

    struct Live {
        std::size_t index;
        std::size_t audioBytes = 0;
        std::size_t nextAudioStep = 0;
    };

    const PeerScript& scriptFor(std::size_t index) const { return scripts[std::min(index, scripts.size() - 1)]; }

    void run(QWebSocket* socket, std::vector<PeerAction> actions, std::size_t from = 0) {
        for (std::size_t i = from; i < actions.size(); ++i) {
            const auto& a = actions[i];
            switch (a.kind) {
                case PeerAction::Kind::Text:
                    socket->sendTextMessage(QString::fromStdString(a.data));
                    break;
                case PeerAction::Kind::Binary:
                    socket->sendBinaryMessage(QByteArray::fromStdString(a.data));
                    break;
                case PeerAction::Kind::Close:
                    socket->close(static_cast<QWebSocketProtocol::CloseCode>(a.code));
                    return;
                case PeerAction::Kind::Drop:
                    socket->abort();
                    return;
                case PeerAction::Kind::Wait:
                    QTimer::singleShot(a.ms, socket, [this, socket, actions, i] { run(socket, actions, i + 1); });
                    return;
            }
        }
    }

    void start() {
        if (tls) {
            auto* server = new QSslServer(context);
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            QFile certFile(QString::fromStdString(tls->certificatePath)), keyFile(QString::fromStdString(tls->keyPath));
            certFile.open(QIODevice::ReadOnly);
            keyFile.open(QIODevice::ReadOnly);
            conf.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
            conf.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
            conf.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(conf);
            tcp = server;
        } else {
            tcp = new QTcpServer(context);
        }
        ws = new QWebSocketServer(QStringLiteral("recognition-peer"), QWebSocketServer::NonSecureMode, context);
        QObject::connect(tcp, &QTcpServer::pendingConnectionAvailable, context, [this] {
            while (QTcpSocket* socket = tcp->nextPendingConnection()) accepted(socket);
        });
        QObject::connect(ws, &QWebSocketServer::newConnection, context, [this] {
            while (QWebSocket* socket = ws->nextPendingConnection()) upgraded(socket);
        });
        const bool v6 = loopback == RecognitionPeer::Loopback::IPv6;
        if (tcp->listen(v6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost, static_cast<quint16>(port)))
            url = (tls  ? "wss://localhost:"
                   : v6 ? "ws://[::1]:"
                        : "ws://127.0.0.1:") +
                  std::to_string(tcp->serverPort());
    }
    int port = 0;
    RecognitionPeer::Loopback loopback = RecognitionPeer::Loopback::IPv4;

    // Reads the opening handshake without consuming it, so that the WebSocket server can
    // still answer it.
    void accepted(QTcpSocket* socket) {
        auto watching = std::make_shared<QMetaObject::Connection>();
        auto tryRead = [this, socket, watching] {
            if (!*watching) return;
            QByteArray head = socket->peek(64 * 1024);
            int end = head.indexOf("\r\n\r\n");
            if (end < 0) return;
            QObject::disconnect(*watching);
            *watching = {};
            handshake(socket, head.left(end));
        };
        *watching = QObject::connect(socket, &QTcpSocket::readyRead, context, tryRead);
        tryRead();
    }

    void handshake(QTcpSocket* socket, const QByteArray& head) {
        PeerConnection record;
        QList<QByteArray> lines = head.split('\n');
        QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        QByteArray target = requestLine.value(1);
        int q = target.indexOf('?');
        record.path = (q < 0 ? target : target.left(q)).toStdString();
        record.query = q < 0 ? std::string() : target.mid(q + 1).toStdString();
        for (int i = 1; i < lines.size(); ++i) {
            int colon = lines[i].indexOf(':');
            if (colon <= 0) continue;
            record.headers[lines[i].left(colon).trimmed().toLower().toStdString()] =
                lines[i].mid(colon + 1).trimmed().toStdString();
        }
        std::size_t index;
        {
            std::scoped_lock lock(mutex);
            index = connections.size();
            connections.push_back(record);
            byPeerPort[socket->peerPort()] = index;
        }
        const PeerScript& script = scriptFor(index);
        switch (script.handshake) {
            case PeerScript::Handshake::Refuse401:
                socket->readAll();
                socket->write(
                    "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 26\r\n"
                    "Connection: close\r\n\r\n{\"err_msg\":\"Unauthorized\"}");
                socket->disconnectFromHost();
                markEnded(index);
                return;
            case PeerScript::Handshake::NeverAnswer:
                return;
            case PeerScript::Handshake::Accept:
                break;
        }
        QTimer::singleShot(script.acceptDelayMs, context, [this, socket] {
            ws->handleConnection(socket);
            // The handshake is already buffered: make the server look at it now.
            QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
        });
    }

    void markEnded(std::size_t index) {
        std::scoped_lock lock(mutex);
        connections[index].ended = true;
    }

    void markClosing(std::size_t index, int closeCode) {
        std::scoped_lock lock(mutex);
        connections[index].closeHandshake = true;
        connections[index].closeCode = closeCode;
    }

    void upgraded(QWebSocket* socket) {
        std::size_t index;
        {
            std::scoped_lock lock(mutex);
            index = byPeerPort.at(socket->peerPort());
        }
        auto live = std::make_shared<Live>();
        live->index = index;
        const PeerScript& script = scriptFor(index);
        socket->setParent(context);
        QObject::connect(
            socket, &QWebSocket::textMessageReceived, context, [this, socket, live, &script](const QString& text) {
                record(live->index, {false, text.toStdString()});
                auto message = nlohmann::json::parse(text.toStdString(), nullptr, false);
                std::string type = message.is_object() ? message.value("type", "") : "";
                if (type == "Finalize") run(socket, script.onFinalize);
                if (type == "CloseStream")
                    run(socket, script.onCloseStream.value_or(std::vector<PeerAction>{PeerAction::close()}));
            });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, context,
                         [this, socket, live, &script](const QByteArray& data) {
                             record(live->index, {true, data.toStdString()});
                             live->audioBytes += static_cast<std::size_t>(data.size());
                             while (live->nextAudioStep < script.afterAudioBytes.size() &&
                                    live->audioBytes >= script.afterAudioBytes[live->nextAudioStep].first)
                                 run(socket, script.afterAudioBytes[live->nextAudioStep++].second);
                         });
        QObject::connect(socket, &QWebSocket::disconnected, context, [this, socket, live] {
            markEnded(live->index);
            socket->deleteLater();
        });
        // Emitted as this side sends its close frame: at once when the client's arrives.
        QObject::connect(socket, &QWebSocket::aboutToClose, context,
                         [this, socket, live] { markClosing(live->index, static_cast<int>(socket->closeCode())); });
        run(socket, script.onOpen);
    }

    void record(std::size_t index, PeerFrame frame) {
        std::scoped_lock lock(mutex);
        connections[index].frames.push_back(std::move(frame));
    }
};

RecognitionPeer::RecognitionPeer(std::vector<PeerScript> scripts, std::optional<Tls> tls, int port, Loopback loopback)
    : impl_(std::make_unique<Impl>()) {
    if (scripts.empty()) scripts.emplace_back();
    impl_->scripts = std::move(scripts);
    impl_->tls = std::move(tls);
    impl_->port = port;
    impl_->loopback = loopback;
    impl_->thread.setObjectName("recognition-peer");
    impl_->context = new QObject;
    impl_->context->moveToThread(&impl_->thread);
    QObject::connect(&impl_->thread, &QThread::finished, impl_->context, &QObject::deleteLater);
    impl_->thread.start();
    QMetaObject::invokeMethod(
        impl_->context, [this] { impl_->start(); }, Qt::BlockingQueuedConnection);
}

RecognitionPeer::~RecognitionPeer() {
    QObject* context = impl_->context;
    QMetaObject::invokeMethod(
        context, [context] { qDeleteAll(context->findChildren<QObject*>(Qt::FindDirectChildrenOnly)); },
        Qt::BlockingQueuedConnection);
    impl_->thread.quit();
    impl_->thread.wait();
}

std::string RecognitionPeer::url() const { return impl_->url; }

std::vector<PeerConnection> RecognitionPeer::connections() const {
    std::scoped_lock lock(impl_->mutex);
    return impl_->connections;
}

}  // namespace parlovo::test
