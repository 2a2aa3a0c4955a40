#include "platform/qt/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace parlovo {

namespace {
constexpr int kTimeoutMs = 1000;
constexpr qint64 kMaxMessageBytes = 64 * 1024;  // a few addresses; anything larger is not ours
}  // namespace

SingleInstance::SingleInstance(QString socketPath) : path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !runtime.startsWith('/'))
        runtime = QDir::tempPath() + "/parlovo-" + QString::number(getuid());
    return runtime + "/parlovo/instance";
}

void SingleInstance::setMessageHandler(std::function<void(const QStringList&)> handler) {
    handler_ = std::move(handler);
}

bool SingleInstance::claim(const QStringList& arguments) {
    QString dir = QFileInfo(path_).absolutePath();
    QDir().mkpath(dir);
    // Only this user may reach the socket: the folder is private whatever umask says.
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != getuid())
        return true;  // cannot coordinate; run

    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(kTimeoutMs)) {
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << arguments;
        QByteArray frame;
        QDataStream framing(&frame, QIODevice::WriteOnly);
        framing << static_cast<quint32>(payload.size());
        frame.append(payload);
        probe.write(frame);
        probe.waitForBytesWritten(kTimeoutMs);
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: a stale socket from a crashed run is replaced.
    QLocalServer::removeServer(path_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) return true;
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > kMaxMessageBytes + 4) {
                    socket->abort();
                    return;
                }
                QByteArray data = socket->peek(socket->bytesAvailable());
                if (data.size() < 4) return;
                QDataStream in(data);
                quint32 length = 0;
                in >> length;
                if (length > kMaxMessageBytes) {
                    socket->abort();
                    return;
                }
                if (static_cast<quint32>(data.size() - 4) < length) return;  // wait for the rest
                socket->read(4 + length);
                QStringList args;
                QDataStream body(data.mid(4, length));
                body >> args;
                if (body.status() == QDataStream::Ok && handler_) handler_(args);
            });
        }
    });
    return true;
}

}  // namespace parlovo
