#include "platform/qt/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <optional>

#include "base/DiagnosticLog.h"

namespace parlovo {

namespace {
constexpr int kTimeoutMs = 1000;
// The instance that holds the lock may not listen yet (it is still starting): keep trying.
constexpr int kFindRunningInstanceMs = 5000;
constexpr qint64 kMaxMessageBytes = 64 * 1024;  // a few addresses; anything larger is not ours

QByteArray frame(const QByteArray& payload) {
    QByteArray out;
    QDataStream framing(&out, QIODevice::WriteOnly);
    framing << static_cast<quint32>(payload.size());
    out.append(payload);
    return out;
}

// One complete frame from the front of `buffer`, or nothing yet. `tooLarge` when the peer
// announced more than any message of ours.
std::optional<QByteArray> takeFrame(QByteArray& buffer, bool& tooLarge) {
    tooLarge = false;
    if (buffer.size() < 4) return std::nullopt;
    QDataStream in(buffer);
    quint32 length = 0;
    in >> length;
    if (length > kMaxMessageBytes) {
        tooLarge = true;
        return std::nullopt;
    }
    if (static_cast<quint32>(buffer.size() - 4) < length) return std::nullopt;
    QByteArray payload = buffer.mid(4, length);
    buffer.remove(0, 4 + length);
    return payload;
}

// Checks an open directory: ours, a directory, nobody else may enter it.
bool trustOpenFolder(int fd, const QString& path, QString* why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = path + " is not a directory";
        return false;
    }
    if (st.st_uid != ::getuid()) {
        *why = path + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        *why = path + " is open to other users and cannot be made private";
        return false;
    }
    return true;
}

// mkdir (0700) then open without following a symbolic link and check.
bool makeAndTrust(const QString& path, QString* why) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot create " + path;
        return false;
    }
    int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = path +
               (errno == ELOOP || errno == ENOTDIR ? " is a symbolic link or not a directory" : " cannot be opened");
        return false;
    }
    bool ok = trustOpenFolder(fd, path, why);
    ::close(fd);
    return ok;
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath) : path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

QString SingleInstance::defaultSocketPath() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !runtime.startsWith('/'))
        runtime = QDir::tempPath() + "/parlovo-" + QString::number(::getuid());
    return runtime + "/parlovo/instance";
}

bool SingleInstance::ensurePrivateFolder(const QString& path, QString* why) {
    QString ignored;
    if (!why) why = &ignored;
    const QString parent = QFileInfo(path).absolutePath();
    // Our own fallback parent under a shared folder must be as private as the leaf: another
    // user could otherwise have put a link or a folder of theirs there first.
    const QString fallbackPrefix = QDir::tempPath() + "/parlovo-";
    if (parent.startsWith(fallbackPrefix) && !makeAndTrust(parent, why)) return false;
    return makeAndTrust(path, why);
}

void SingleInstance::setMessageHandler(Handler handler) { handler_ = std::move(handler); }

SingleInstance::SendStatus SingleInstance::send(const QString& socketPath, const QStringList& arguments, Answer* answer,
                                                int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) return SendStatus::NotRunning;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << arguments;
    socket.write(frame(payload));
    if (!socket.waitForBytesWritten(timeoutMs)) return SendStatus::NoAnswer;
    QDeadlineTimer deadline(timeoutMs);
    QByteArray buffer;
    while (!deadline.hasExpired()) {
        if (!socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) break;
        buffer.append(socket.readAll());
        bool tooLarge = false;
        if (auto payloadIn = takeFrame(buffer, tooLarge)) {
            QDataStream in(*payloadIn);
            bool accepted = false;
            QString message;
            in >> accepted >> message;
            if (in.status() != QDataStream::Ok) return SendStatus::NoAnswer;
            if (answer) *answer = {accepted, message};
            return SendStatus::Answered;
        }
        if (tooLarge) break;
    }
    return SendStatus::NoAnswer;
}

bool SingleInstance::claim(const QStringList& arguments) {
    const QString dir = QFileInfo(path_).absolutePath();
    QString why;
    if (!ensurePrivateFolder(dir, &why)) {
        v2log("Single instance: " + why.toStdString() + " — running without one-instance coordination");
        return true;
    }

    // The lock decides who runs, atomically: two starts at the same moment cannot both win,
    // and the loser never touches the winner's socket.
    const QByteArray lockPath = QFile::encodeName(dir + "/instance.lock");
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        v2log("Single instance: cannot open the lock file — running without one-instance coordination");
        return true;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        QDeadlineTimer deadline(kFindRunningInstanceMs);
        while (!deadline.hasExpired()) {
            // The answer is not needed: a start hands its addresses over and goes.
            if (send(path_, arguments, nullptr, kTimeoutMs) != SendStatus::NotRunning) return false;
            QThread::msleep(50);
        }
        v2log("Single instance: another Parlovo holds the lock but does not answer — exiting");
        return false;
    }

    // We hold the lock: any socket file left is from a run that has ended.
    QLocalServer::removeServer(path_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        v2log("Single instance: cannot listen — " + server_->errorString().toStdString());
        return true;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                bool tooLarge = false;
                auto payload = takeFrame(*buffer, tooLarge);
                if (tooLarge || buffer->size() > kMaxMessageBytes + 4) {
                    socket->abort();
                    return;
                }
                if (!payload) return;  // wait for the rest
                QStringList args;
                QDataStream body(*payload);
                body >> args;
                if (body.status() != QDataStream::Ok) {
                    socket->abort();
                    return;
                }
                Answer answer{false, QStringLiteral("Parlovo is starting — try again")};
                if (handler_) answer = handler_(args);
                QByteArray reply;
                QDataStream out(&reply, QIODevice::WriteOnly);
                out << answer.accepted << answer.message;
                // A sender that does not wait for the answer has gone already; that is fine.
                if (socket->state() == QLocalSocket::ConnectedState) socket->write(frame(reply));
            });
        }
    });
    return true;
}

}  // namespace parlovo
