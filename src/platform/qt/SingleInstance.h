#pragma once
// One running program per user. The first process takes an exclusive lock
// ($XDG_RUNTIME_DIR/parlovo/instance.lock, held for the life of the process) and then listens
// on a local socket beside it; a later process finds the lock taken, hands its arguments to
// the running one over the socket and exits. The folder is private to the user (0700, owned
// by the user, no symbolic links). Messages arrive on the main thread; each gets a one-line
// answer back ("ok" or the reason it was refused).
//
// The socket must stay usable whatever a peer does: at most kMaxConnections at once (more
// are closed at once, before they can use up the process's descriptors), each connection
// has kMessageDeadlineMs for its one message to arrive whole and be answered, a message is
// at most 64 KiB, and should the server stop listening all the same (Qt closes it when an
// accept fails), it is set up again and logged.
//
// A message carries the moment it was sent (the steady clock, which every process of the
// machine shares), so that a handler can tell one the main thread got to only late — it was
// busy — from a fresh one. The moment travels as a last argument, `--sent-at-ns=N`, which
// a program that does not know it ignores; the handler never sees it.
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;
class QFileSystemWatcher;

namespace parlovo {

class SingleInstance : public QObject {
public:
    static constexpr int kMaxConnections = 16;
    static constexpr int kMessageDeadlineMs = 2000;
    static constexpr int kListenCheckMs = 1000;
    // How long a sender waits for the answer: a little longer than the program lets a start
    // request wait before it answers "busy" instead (kLateRequestSeconds), so that the sender
    // hears that answer.
    static constexpr int kAnswerWaitMs = 2500;
    // What a sender says when no answer came in time.
    static constexpr const char* kNoAnswerMessage = "Parlovo is busy and did not answer in time";

    // The answer a message handler gives: accepted, or refused with a reason fit to show.
    struct Answer {
        bool accepted = true;
        QString message;
    };
    struct Message {
        QStringList arguments;
        // How long after it was sent the main thread got to it; none from a sender that does
        // not say (an older one).
        std::optional<double> waitedSeconds;
    };
    using Handler = std::function<Answer(const Message& message)>;

    explicit SingleInstance(QString socketPath = defaultSocketPath());
    ~SingleInstance() override;

    static QString defaultSocketPath();
    // Creates or checks the private folder `path` (and, for the fallback under /tmp, its
    // parent): a directory, not a symbolic link, owned by this user, mode 0700 (tightened when
    // looser). Returns false, with `why`, when the folder cannot be trusted.
    static bool ensurePrivateFolder(const QString& path, QString* why);

    // True when this process is now the one instance; false when another one runs and has
    // received `arguments` (then exit). `answer`, if given, then gets the running one's
    // answer, or a refusal saying it is busy when none came in time. Blocks for at most a
    // few seconds.
    bool claim(const QStringList& arguments, Answer* answer = nullptr);
    void setMessageHandler(Handler handler);

    enum class SendStatus { Answered, NotRunning, NoAnswer };
    // Hands `arguments` to the running instance at `socketPath` and waits for its answer
    // (for at most `timeoutMs`). Any thread that may block.
    static SendStatus send(const QString& socketPath, const QStringList& arguments, Answer* answer,
                           int timeoutMs = kAnswerWaitMs);

    // For tests: connections open now, and whether the server listens.
    int openConnections() const { return connections_; }
    bool isListening() const;

private:
    bool listen();
    void acceptConnections();
    void serve(QLocalSocket* socket);
    void checkListening();
    void relisten();

    QString path_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    QTimer* listenCheck_ = nullptr;
    QFileSystemWatcher* fileWatch_ = nullptr;
    Handler handler_;
    int connections_ = 0;
    bool refusing_ = false;        // a burst above the cap has been logged
    bool relistenFailed_ = false;  // a failed re-listen has been logged
};

}  // namespace parlovo
