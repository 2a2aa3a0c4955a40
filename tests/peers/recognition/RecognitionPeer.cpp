/*
 * Runs a scripted WebSocket server on its own thread and keeps a record of what its clients send.
 * A TCP connection is first peeked at, so that its request can be recorded under a new index and
 * the script for that index can refuse it, ignore it or pass it to the WebSocket server. After the
 * upgrade, frames reach one common handler, either from QWebSocket signals or from a hand-written
 * frame reader on the raw socket; it records the frame and then plays the script's answer. Callers
 * on other threads share the connection records and the script chooser with the peer's thread
 * through one mutex.
 */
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
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace parlovo::test {

PeerAction PeerAction::result(const std::string& transcript, bool isFinal, bool fromFinalize) {
    // The brace depth decides the JSON shape: the outermost pair after "alternatives" makes an
    // array, the next an object, the innermost a key and its value. With one pair less,
    // "alternatives" would be a plain object instead of a list of one.
    nlohmann::json message = {{"type", "Results"},
                              {"is_final", isFinal},
                              {"from_finalize", fromFinalize},
                              {"channel", {{"alternatives", {{{"transcript", transcript}, {"confidence", 0.98}}}}}}};
    return text(message.dump());
}

PeerAction PeerAction::timedResult(const std::string& transcript, bool isFinal, double start, double duration,
                                   bool speechFinal, bool fromFinalize) {
    // A braced list whose elements are not all key-value pairs becomes an array, so channel_index
    // is [0,1]. The empty word list needs an explicit array(), because empty braces would give
    // null.
    nlohmann::json message = {
        {"type", "Results"},
        {"channel_index", {0, 1}},
        {"duration", duration},
        {"start", start},
        {"is_final", isFinal},
        {"speech_final", speechFinal},
        {"from_finalize", fromFinalize},
        {"channel",
         {{"alternatives", {{{"transcript", transcript}, {"confidence", 0.97}, {"words", nlohmann::json::array()}}}}}},
        {"metadata", {{"request_id", "r-1"}, {"model_info", {{"name", "general-nova-3"}}}}},
    };
    return text(message.dump());
}

PeerAction PeerAction::utteranceEnd(double lastWordEnd) {
    return text(nlohmann::json{{"type", "UtteranceEnd"}, {"channel", {0, 1}}, {"last_word_end", lastWordEnd}}.dump());
}

PeerAction PeerAction::speechStarted(double timestamp) {
    return text(nlohmann::json{{"type", "SpeechStarted"}, {"channel", {0}}, {"timestamp", timestamp}}.dump());
}

PeerAction PeerAction::metadata() {
    return text(nlohmann::json{
        {"type", "Metadata"},
        {"transaction_key", "deprecated"},
        {"request_id", "r-1"},
        {"created", "2026-01-01T00:00:00.000Z"},
        {"duration", 0.0},
        {"channels",
         1}}.dump());
}

PeerAction PeerAction::error(const std::string& code, const std::string& message) {
    return text(
        nlohmann::json{{"type", "Error"}, {"err_code", code}, {"err_msg", message}, {"request_id", "r-1"}}.dump());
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

namespace {

// The client's side of the WebSocket framing as the slow peer reads it: masked frames,
// fragments joined, control frames other than close ignored.
struct RawFrames {
    QByteArray buffer;
    QByteArray message;
    int messageOpcode = 0;

    // Takes the next whole text or binary message out of buffer. The loop goes on past control
    // frames and unfinished fragments, so one call may consume several frames; message and
    // messageOpcode keep a half-joined message between calls.
    std::optional<PeerFrame> next() {
        while (true) {
            if (buffer.size() < 2) return std::nullopt;
            const auto* b = reinterpret_cast<const unsigned char*>(buffer.constData());
            const bool fin = b[0] & 0x80;
            const int opcode = b[0] & 0x0f;
            const bool masked = b[1] & 0x80;
            std::uint64_t length = b[1] & 0x7f;
            qsizetype at = 2;
            // Length values 126 and 127 are markers: the real length follows in 2 or 8 bytes,
            // highest byte first. For example 126, 0x01, 0x2c means 300 bytes, and the payload or
            // its mask then starts at offset 4.
            if (length == 126) {
                if (buffer.size() < 4) return std::nullopt;
                length = (std::uint64_t{b[2]} << 8) | b[3];
                at = 4;
            } else if (length == 127) {
                if (buffer.size() < 10) return std::nullopt;
                length = 0;
                for (int i = 0; i < 8; ++i) length = (length << 8) | b[2 + i];
                at = 10;
            }
            const qsizetype maskAt = at;
            if (masked) at += 4;
            if (static_cast<std::uint64_t>(buffer.size() - at) < length) return std::nullopt;
            QByteArray payload = buffer.mid(at, static_cast<qsizetype>(length));
            // The mask is four bytes repeated over the payload, so payload byte 5 is combined with
            // mask byte 1. The payload is a copy, but b still points into buffer, so this has to
            // come before the frame is removed from it.
            if (masked)
                for (qsizetype i = 0; i < payload.size(); ++i)
                    payload[i] = static_cast<char>(payload[i] ^ b[maskAt + i % 4]);
            buffer.remove(0, at + static_cast<qsizetype>(length));
            // Control frames may arrive between the fragments of a message, so they are skipped
            // before message or messageOpcode is touched.
            if (opcode >= 0x8) continue;  // close, ping, pong
            // Opcode 0 continues the message already begun. Another opcode starts a new one, and
            // its type is kept because the later fragments no longer carry it.
            if (opcode != 0) {
                messageOpcode = opcode;
                message.clear();
            }
            message += payload;
            if (!fin) continue;
            return PeerFrame{messageOpcode == 0x2, message.toStdString()};
        }
    }

    // One unmasked frame from the server.
    static QByteArray frame(int opcode, const QByteArray& payload) {
        QByteArray out;
        // 0x80 is the final-fragment bit: a message is sent as one frame, however large it is.
        out.append(static_cast<char>(0x80 | opcode));
        const auto n = static_cast<std::uint64_t>(payload.size());
        // The shortest length form that fits is used: 125 goes straight into the second byte, 300
        // becomes 126, 0x01, 0x2c, and 70000 becomes 127 and eight bytes ending in 0x01, 0x11,
        // 0x70. The mask bit stays clear, as the protocol requires of a server.
        if (n < 126) {
            out.append(static_cast<char>(n));
        } else if (n < 65536) {
            out.append(static_cast<char>(126));
            out.append(static_cast<char>(n >> 8));
            out.append(static_cast<char>(n & 0xff));
        } else {
            out.append(static_cast<char>(127));
            for (int i = 7; i >= 0; --i) out.append(static_cast<char>((n >> (8 * i)) & 0xff));
        }
        return out + payload;
    }
};

}  // namespace

// The Qt objects live on thread and their handlers run there. The connection records and the
// chooser are also reached from callers' threads, so they are touched under mutex.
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
    std::map<quint16, std::size_t> byPeerPort;      // client port -> connection index
    std::map<std::size_t, QTcpSocket*> tcpByIndex;  // the socket under each connection

    // How far one connection has come in its script. Its handlers share it through a shared_ptr,
    // so the audio count carries over from one message to the next.
    struct Live {
        std::size_t index;
        std::size_t audioBytes = 0;
        std::size_t nextAudioStep = 0;
    };

    std::function<PeerScript(std::size_t)> chooser;  // guarded by mutex
    std::map<std::size_t, PeerScript> chosen;        // guarded by mutex; never erased
    // Takes the mutex itself, so it must not be called with the mutex held. The reference stays
    // valid after the lock is gone, because scripts is not changed after construction and map
    // entries do not move when others are added.
    const PeerScript& scriptFor(std::size_t index) {
        std::scoped_lock lock(mutex);
        if (auto it = chosen.find(index); it != chosen.end()) return it->second;
        // The choice is stored, so later calls for the same index get the same script. The chooser
        // runs with the mutex held: if it called connections() or setScriptChooser() on this peer,
        // it would deadlock.
        if (chooser) return chosen.emplace(index, chooser(index)).first->second;
        // With two scripts, connections 0 and 1 get their own and connection 5 gets the second
        // again. The list must not be empty, or size() - 1 would wrap around; the constructor sees
        // to that.
        return scripts[std::min(index, scripts.size() - 1)];
    }

    // Where a script's actions go: a QWebSocket, or the raw socket of a slow or stalled peer.
    struct Outbound {
        QObject* lifetime;  // waits end with it
        std::function<void(const PeerAction&)> act;
    };

    // Plays actions in order without blocking the thread. At a wait it hands a copy of the list to
    // a timer and returns: for {wait 800, text} the timer resumes with from = 1. Lists started by
    // different messages are independent, so a wait in one does not hold up another.
    void run(const Outbound& out, std::vector<PeerAction> actions, std::size_t from = 0) {
        for (std::size_t i = from; i < actions.size(); ++i) {
            const auto& a = actions[i];
            if (a.kind == PeerAction::Kind::Wait) {
                // The timer belongs to the socket, so if the socket is deleted during a wait, the
                // remaining actions are never played.
                QTimer::singleShot(a.ms, out.lifetime, [this, out, actions, i] { run(out, actions, i + 1); });
                return;
            }
            out.act(a);
            // Whatever the script lists after a close or a drop is not played.
            if (a.kind == PeerAction::Kind::Close || a.kind == PeerAction::Kind::Drop) return;
        }
    }

    static Outbound outbound(QWebSocket* socket) {
        return {socket, [socket](const PeerAction& a) {
                    switch (a.kind) {
                        case PeerAction::Kind::Text:
                            socket->sendTextMessage(QString::fromStdString(a.data));
                            break;
                        case PeerAction::Kind::Binary:
                            socket->sendBinaryMessage(QByteArray::fromStdString(a.data));
                            break;
                        case PeerAction::Kind::Close:
                            socket->close(static_cast<QWebSocketProtocol::CloseCode>(a.code),
                                          QString::fromStdString(a.data));
                            break;
                        case PeerAction::Kind::Drop:
                            socket->abort();
                            break;
                        // Never reached through run(), which handles waits itself; the case only
                        // completes the switch.
                        case PeerAction::Kind::Wait:
                            break;
                    }
                }};
    }

    // One message received: recorded, and the script's answer to it played.
    void received(Live& live, const Outbound& out, PeerFrame frame) {
        // Both ways of reading a connection end here, on the peer's thread. Only binary frames
        // count as audio; of the text frames, just Finalize and CloseStream are answered.
        const PeerScript& script = scriptFor(live.index);
        const bool binary = frame.binary;
        // Size and kind are taken now because the frame is moved into the record below.
        const std::size_t size = frame.data.size();
        std::string type;
        if (!binary) {
            // Parsing with exceptions off turns malformed text into a discarded value, which is
            // not an object. Such a frame is still recorded and gets no answer.
            auto message = nlohmann::json::parse(frame.data, nullptr, false);
            type = message.is_object() ? message.value("type", "") : "";
        }
        // Recorded before the answer is played, so whoever has seen the answer also finds the
        // frame in connections().
        record(live.index, std::move(frame));
        if (binary) {
            live.audioBytes += size;
            // One message may release several steps: with steps at 3200 and 6400 bytes, a single
            // 8000-byte message plays both. A step held back by its gate also holds back those
            // after it, and is tried again only when more audio arrives.
            while (live.nextAudioStep < script.afterAudioBytes.size() &&
                   live.audioBytes >= script.afterAudioBytes[live.nextAudioStep].first &&
                   (!script.audioStepGate || script.audioStepGate(live.nextAudioStep)))
                run(out, script.afterAudioBytes[live.nextAudioStep++].second);
        } else if (type == "Finalize") {
            run(out, script.onFinalize);
        } else if (type == "CloseStream") {
            run(out, script.onCloseStream.value_or(std::vector<PeerAction>{PeerAction::close()}));
        }
    }

    void start() {
        if (tls) {
            // A QSslServer is a QTcpServer that finishes the TLS handshake before handing a
            // connection over, so the code after this branch is the same for ws and wss.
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
        // This server never listens itself; it is given the accepted sockets once their requests
        // have been read. It runs in non-secure mode even for wss, since TLS has already been
        // dealt with below it.
        ws = new QWebSocketServer(QStringLiteral("recognition-peer"), QWebSocketServer::NonSecureMode, context);
        QObject::connect(tcp, &QTcpServer::pendingConnectionAvailable, context, [this] {
            while (QTcpSocket* socket = tcp->nextPendingConnection()) accepted(socket);
        });
        QObject::connect(ws, &QWebSocketServer::newConnection, context, [this] {
            while (QWebSocket* socket = ws->nextPendingConnection()) upgraded(socket);
        });
        const bool v6 = loopback == RecognitionPeer::Loopback::IPv6;
        // With port 0 the system picks a free port, so the URL is built from the port actually
        // bound. If listening fails, url stays empty.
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
        // The handler needs its own connection handle to disconnect itself, and that handle exists
        // only after connect() returns; hence the shared holder filled in afterwards.
        auto watching = std::make_shared<QMetaObject::Connection>();
        auto tryRead = [this, socket, watching] {
            if (!*watching) return;
            QByteArray head = socket->peek(64 * 1024);
            // The blank line ends the request's headers. Until it has arrived nothing is consumed,
            // and the next readyRead looks at the data from the start again.
            int end = head.indexOf("\r\n\r\n");
            if (end < 0) return;
            // Must happen before handshake(): the request stays in the socket and readyRead is
            // raised again later, which would otherwise record the same connection twice.
            QObject::disconnect(*watching);
            *watching = {};
            handshake(socket, head.left(end));
        };
        *watching = QObject::connect(socket, &QTcpSocket::readyRead, context, tryRead);
        // The request may have arrived before the handler was connected, and then no further
        // readyRead would announce it.
        tryRead();
    }

    void handshake(QTcpSocket* socket, const QByteArray& head) {
        PeerConnection record;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. A request line "GET /a?b=c HTTP/1.1" gives the path "/a" and the query "b=c".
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
            // The index is the connection's place in the vector, so taking it and appending must
            // be one locked step. The block ends before scriptFor(), which locks the same mutex.
            std::scoped_lock lock(mutex);
            index = connections.size();
            connections.push_back(record);
            // The client's port is the link between this TCP socket and the QWebSocket made from
            // it later. When a port is used again, the newer connection replaces the older entry.
            byPeerPort[socket->peerPort()] = index;
            tcpByIndex[index] = socket;
        }
        const PeerScript& script = scriptFor(index);
        switch (script.handshake) {
            case PeerScript::Handshake::Refuse401:
            case PeerScript::Handshake::Refuse: {
                // As the service refuses: the status, the reason in a `dg-error` header and the
                // same JSON as the body. The socket stays up a moment, so that the client reads
                // the answer before it sees the connection end.
                const int status = script.handshake == PeerScript::Handshake::Refuse401 ? 401 : script.refuseStatus;
                const std::string& body = script.refuseBody;
                // The request was only peeked at until now, so it is still waiting in the socket.
                socket->readAll();
                const std::string head =
                    "HTTP/1.1 " + std::to_string(status) +
                    " Refused\r\nContent-Type: application/json\r\ndg-request-id: r-1\r\ndg-error: " + body +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
                socket->write(QByteArray::fromStdString(head + body));
                QTimer::singleShot(200, socket, [socket] { socket->disconnectFromHost(); });
                // A refused connection counts as ended from here on, although its socket stays
                // open for another 200 ms.
                markEnded(index);
                return;
            }
            case PeerScript::Handshake::NeverAnswer:
                // The socket stays open with its request unread, and the connection is not marked
                // as ended.
                return;
            case PeerScript::Handshake::Accept:
                break;
        }
        // Even with a delay of 0 this runs from the event loop, after the current handler has
        // returned.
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
            // The QWebSocket does not give access to its TCP socket, so the record is found again
            // by the client's port.
            std::scoped_lock lock(mutex);
            index = byPeerPort.at(socket->peerPort());
        }
        auto live = std::make_shared<Live>();
        live->index = index;
        // Makes the socket a direct child of context, which is what the peer's destructor deletes.
        socket->setParent(context);
        QObject::connect(socket, &QWebSocket::disconnected, context, [this, socket, live] {
            markEnded(live->index);
            socket->deleteLater();
        });
        // Slow and stalled connections leave here without the message handlers below, as their
        // bytes no longer pass through the QWebSocket. The disconnected handler above still serves
        // them.
        if (scriptFor(index).reading != PeerScript::Reading::Normal) {
            QTcpSocket* tcp;
            {
                std::scoped_lock lock(mutex);
                tcp = tcpByIndex.at(index);
            }
            takeOverReading(tcp, index, live);
            return;
        }
        const Outbound out = outbound(socket);
        QObject::connect(socket, &QWebSocket::textMessageReceived, context, [this, live, out](const QString& text) {
            received(*live, out, {false, text.toStdString()});
        });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, context,
                         [this, live, out](const QByteArray& data) {
                             received(*live, out, {true, data.toStdString()});
                         });
        // Emitted as this side sends its close frame: at once when the client's arrives.
        QObject::connect(socket, &QWebSocket::aboutToClose, context,
                         [this, socket, live] { markClosing(live->index, static_cast<int>(socket->closeCode())); });
        // Comes after the handlers are connected, so that a script that closes at once still has
        // its close recorded.
        run(out, scriptFor(index).onOpen);
    }

    // A slow or stalled peer: once the WebSocket server has done the handshake, the peer
    // takes the TCP socket's reading over and reads at its own pace, so that the client's
    // sends pile up.
    void takeOverReading(QTcpSocket* socket, std::size_t index, const std::shared_ptr<Live>& live) {
        const PeerScript& script = scriptFor(index);
        // Removes all receivers of readyRead, including the WebSocket's own. Otherwise it would go
        // on draining the socket and nothing would pile up.
        QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
        // A small kernel window and read buffer: unread data stays on the client's side.
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        // Once Qt holds this many unread bytes it stops taking more from the system, so the
        // system's window can fill as well.
        socket->setReadBufferSize(4096);
        auto frames = std::make_shared<RawFrames>();
        const Outbound out{socket, [socket](const PeerAction& a) {
                               switch (a.kind) {
                                   case PeerAction::Kind::Text:
                                       socket->write(RawFrames::frame(0x1, QByteArray::fromStdString(a.data)));
                                       break;
                                   case PeerAction::Kind::Binary:
                                       socket->write(RawFrames::frame(0x2, QByteArray::fromStdString(a.data)));
                                       break;
                                   case PeerAction::Kind::Close: {
                                       // A close frame's payload starts with the code, high byte
                                       // first: 1008 is sent as 0x03, 0xf0.
                                       QByteArray code(2, '\0');
                                       code[0] = static_cast<char>((a.code >> 8) & 0xff);
                                       code[1] = static_cast<char>(a.code & 0xff);
                                       socket->write(RawFrames::frame(0x8, code));
                                       socket->disconnectFromHost();
                                       break;
                                   }
                                   case PeerAction::Kind::Drop:
                                       socket->abort();
                                       break;
                                   case PeerAction::Kind::Wait:
                                       break;
                               }
                           }};
        // A stalled peer gets no timer, so nothing is read any more, but its onOpen actions are
        // still played below.
        if (script.reading == PeerScript::Reading::Slow) {
            // Ten reads a second of a tenth of the rate each.
            auto* pace = new QTimer(socket);
            // 8000 bytes a second gives 800 every 100 ms. The minimum of 1 keeps a rate below 10
            // from rounding down to no reading at all.
            const qint64 bytesPerRead = std::max<qint64>(1, static_cast<qint64>(script.slowReadBytesPerSecond / 10));
            QObject::connect(pace, &QTimer::timeout, socket, [this, socket, live, frames, out, bytesPerRead] {
                // A read may end inside a frame or complete several, so the bytes are collected
                // first and then every message that is ready is handled.
                frames->buffer += socket->read(bytesPerRead);
                while (auto frame = frames->next()) received(*live, out, std::move(*frame));
            });
            pace->start(100);
        }
        run(out, script.onOpen);
    }

    void record(std::size_t index, PeerFrame frame) {
        std::scoped_lock lock(mutex);
        connections[index].frames.push_back(std::move(frame));
    }
};

RecognitionPeer::RecognitionPeer(std::vector<PeerScript> scripts, std::optional<Tls> tls, int port, Loopback loopback)
    : impl_(std::make_unique<Impl>()) {
    // scriptFor() needs at least one script; the default one accepts the connection and closes
    // normally on CloseStream.
    if (scripts.empty()) scripts.emplace_back();
    impl_->scripts = std::move(scripts);
    impl_->tls = std::move(tls);
    impl_->port = port;
    impl_->loopback = loopback;
    impl_->thread.setObjectName("recognition-peer");
    // Created without a parent, because an object that has one cannot be moved to another thread.
    impl_->context = new QObject;
    impl_->context->moveToThread(&impl_->thread);
    QObject::connect(&impl_->thread, &QThread::finished, impl_->context, &QObject::deleteLater);
    impl_->thread.start();
    // Blocks until start() has run, so url() is final when the constructor returns. The peer must
    // not be created on its own thread, where this call would wait for itself.
    QMetaObject::invokeMethod(
        impl_->context, [this] { impl_->start(); }, Qt::BlockingQueuedConnection);
}

// The servers and sockets are deleted on the thread they live on, while its event loop still runs.
// Only then is the thread stopped and waited for, since Impl, and with it the QThread, is
// destroyed next and must not go while the thread is running.
RecognitionPeer::~RecognitionPeer() {
    QObject* context = impl_->context;
    QMetaObject::invokeMethod(
        context, [context] { qDeleteAll(context->findChildren<QObject*>(Qt::FindDirectChildrenOnly)); },
        Qt::BlockingQueuedConnection);
    impl_->thread.quit();
    impl_->thread.wait();
}

// Needs no lock: the URL is written once, before the constructor returns.
std::string RecognitionPeer::url() const { return impl_->url; }

void RecognitionPeer::setScriptChooser(std::function<PeerScript(std::size_t)> choose) {
    std::scoped_lock lock(impl_->mutex);
    impl_->chooser = std::move(choose);
}

std::vector<PeerConnection> RecognitionPeer::connections() const {
    std::scoped_lock lock(impl_->mutex);
    // Returns a copy made under the lock. A caller sees the state of that moment and has to ask
    // again for later frames.
    return impl_->connections;
}

}  // namespace parlovo::test
