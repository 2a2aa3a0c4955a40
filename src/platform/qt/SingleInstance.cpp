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
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>

#include "base/DiagnosticLog.h"
#include "base/FileSystem.h"

namespace parlovo {

namespace {
// The instance that holds the lock may not listen yet (it is still starting): keep trying.
constexpr int kFindRunningInstanceMs = 5000;
constexpr qint64 kMaxMessageBytes = 64 * 1024;  // a few addresses; anything larger is not ours
const QString kSentAtPrefix = QStringLiteral("--sent-at-ns=");

// The steady clock is CLOCK_MONOTONIC, one clock for every process of the machine.
qint64 steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes the sending moment off the end of `arguments`: how long ago it was, if it says.
std::optional<double> takeWaited(QStringList& arguments) {
    if (arguments.isEmpty() || !arguments.last().startsWith(kSentAtPrefix)) return std::nullopt;
    bool ok = false;
    const qint64 sentAt = arguments.takeLast().mid(kSentAtPrefix.size()).toLongLong(&ok);
    const qint64 now = steadyNanoseconds();
    // A moment in the future is not of our clock: treated as unknown, never as late.
    if (!ok || sentAt > now) return std::nullopt;
    return static_cast<double>(now - sentAt) / 1e9;
}

// A QStringList as QDataStream writes it (a count, then each string as its byte length and
// UTF-16 data), read with every length checked against the bytes there are: QDataStream
// itself would first allocate whatever a length field claims.
bool decodeArguments(const QByteArray& payload, QStringList& out) {
    QDataStream in(payload);
    in.setByteOrder(QDataStream::BigEndian);
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > static_cast<quint32>(payload.size() / 4)) return false;
    for (quint32 i = 0; i < count; ++i) {
        quint32 bytes = 0;
        in >> bytes;
        if (in.status() != QDataStream::Ok) return false;
        if (bytes == 0xFFFFFFFFu) {  // a null string
            out.append(QString());
            continue;
        }
        if (bytes % 2 || bytes > static_cast<quint32>(in.device()->bytesAvailable())) return false;
        QByteArray raw(static_cast<qsizetype>(bytes), Qt::Uninitialized);
        if (in.readRawData(raw.data(), static_cast<int>(bytes)) != static_cast<int>(bytes)) return false;
        QString text(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
        for (quint32 k = 0; k < bytes / 2; ++k)
            text[k] = QChar(static_cast<char16_t>((static_cast<unsigned char>(raw[2 * k]) << 8) |
                                                  static_cast<unsigned char>(raw[2 * k + 1])));
        out.append(text);
    }
    return in.atEnd();
}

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
    server_.reset();                     // its sockets go while our count still exists
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

QString SingleInstance::defaultSocketPath() {
    QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cacheHome.isEmpty()) cacheHome = QDir::homePath() + "/.cache";
    return QFile::decodeName(userRuntimeFolder(QFile::encodeName(cacheHome).toStdString()).c_str()) +
           "/parlovo/instance";
}

bool SingleInstance::ensurePrivateFolder(const QString& path, QString* why) {
    QString ignored;
    if (!why) why = &ignored;
    const QString parent = QFileInfo(path).absolutePath();
    // Our own fallback parent under a shared folder must be as private as the leaf: another
    // user could otherwise have put a link or a folder of theirs there first.
    const QString fallbackPrefix = "/tmp/parlovo-";
    if (parent.startsWith(fallbackPrefix) && !makeAndTrust(parent, why)) return false;
    // The fallback in the user's cache folder: its parents are the user's own.
    if (parent.endsWith("/com.parlovo.app/run") && !QDir().mkpath(parent)) {
        *why = "cannot create " + parent;
        return false;
    }
    if (parent.endsWith("/com.parlovo.app/run") && !makeAndTrust(parent, why)) return false;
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
    out << (QStringList(arguments) << kSentAtPrefix + QString::number(steadyNanoseconds()));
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

bool SingleInstance::claim(const QStringList& arguments, Answer* answer) {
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
        Answer ignored;
        if (!answer) answer = &ignored;
        while (!deadline.hasExpired()) {
            const SendStatus status = send(path_, arguments, answer);
            if (status == SendStatus::NoAnswer) *answer = {false, QString::fromUtf8(kNoAnswerMessage)};
            if (status != SendStatus::NotRunning) return false;
            QThread::msleep(50);
        }
        *answer = {false, QStringLiteral("Parlovo holds its lock but does not answer")};
        v2log("Single instance: another Parlovo holds the lock but does not answer — exiting");
        return false;
    }

    // Qt removes the socket file when it closes the server, and so may someone else: the
    // file's end wakes us, with no timer running while nothing happens.
    fileWatch_ = new QFileSystemWatcher(this);
    QObject::connect(fileWatch_, &QFileSystemWatcher::fileChanged, this, [this] { checkListening(); });
    listenCheck_ = new QTimer(this);
    QObject::connect(listenCheck_, &QTimer::timeout, this, [this] { checkListening(); });
    // We hold the lock: any socket file left is from a run that has ended.
    if (!listen()) {
        v2log("Single instance: cannot listen — " + server_->errorString().toStdString());
        relistenFailed_ = true;  // said; the check keeps trying
    }
    checkListening();
    return true;
}

bool SingleInstance::isListening() const { return server_ && server_->isListening() && QFileInfo::exists(path_); }

bool SingleInstance::listen() {
    QLocalServer::removeServer(path_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] { acceptConnections(); });
    if (!server_->listen(path_)) return false;
    if (fileWatch_) {
        if (!fileWatch_->files().isEmpty()) fileWatch_->removePaths(fileWatch_->files());
        fileWatch_->addPath(path_);
    }
    return true;
}

// Qt closes the server (and removes its file) when an accept fails, e.g. out of
// descriptors, and says nothing; someone may also remove the file. Either way the program
// would stop being reachable until restarted.
void SingleInstance::checkListening() {
    if (!isListening()) relisten();
    // Look again each second only while there is a reason to: connections are open (a burst
    // may yet make Qt close the server) or listening failed.
    const bool keepLooking = connections_ > 0 || !isListening();
    if (keepLooking && !listenCheck_->isActive())
        listenCheck_->start(kListenCheckMs);
    else if (!keepLooking)
        listenCheck_->stop();
}

void SingleInstance::relisten() {
    const std::string why = server_ && !server_->errorString().isEmpty() ? server_->errorString().toStdString()
                                                                         : std::string("the socket file is gone");
    if (listen()) {
        v2log("Single instance: the socket had stopped listening (" + why + ") — listening again");
        relistenFailed_ = false;
    } else if (!relistenFailed_) {
        relistenFailed_ = true;
        v2log("Single instance: the socket stopped listening and cannot listen again yet — " +
              server_->errorString().toStdString());
    }
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (connections_ >= kMaxConnections) {
            if (!refusing_) {
                refusing_ = true;
                v2log("Single instance: " + std::to_string(kMaxConnections) +
                      " connections at once — closing new ones until some end");
            }
            delete socket;  // at once: its descriptor is what a burst would use up
            continue;
        }
        serve(socket);
    }
    checkListening();
}

void SingleInstance::serve(QLocalSocket* socket) {
    ++connections_;
    // The socket is parented to the server, which a re-listen replaces: count its end
    // however it comes.
    QObject::connect(socket, &QObject::destroyed, this, [this] {
        if (--connections_ == 0) refusing_ = false;
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // One message, whole, and its answer within the deadline; a peer that sends part of a
    // frame and waits holds nothing for long.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    deadline->start(kMessageDeadlineMs);
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, answered] {
        if (*answered) {
            socket->readAll();  // one message a connection; the rest is not read into memory
            return;
        }
        buffer->append(socket->read(kMaxMessageBytes + 4 - buffer->size() + 1));
        bool tooLarge = false;
        auto payload = takeFrame(*buffer, tooLarge);
        if (tooLarge || buffer->size() > kMaxMessageBytes + 4) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        if (!payload) return;  // wait for the rest
        Message message;
        if (!decodeArguments(*payload, message.arguments)) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        message.waitedSeconds = takeWaited(message.arguments);
        *answered = true;
        buffer->clear();
        Answer answer{false, QStringLiteral("Parlovo is starting — try again")};
        if (handler_) answer = handler_(message);
        QByteArray reply;
        QDataStream out(&reply, QIODevice::WriteOnly);
        out << answer.accepted << answer.message;
        // A sender that does not wait for the answer has gone already; that is fine.
        if (socket->state() == QLocalSocket::ConnectedState) socket->write(frame(reply));
    });
}

}  // namespace parlovo
