#include "platform/qt/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "fakes/LogCapture.h"

namespace parlovo {
namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The folder holding the instance socket decides who can talk to the running program.
TEST(SingleInstanceFolder, OnlyAPrivateDirectoryOfThisUserIsTrusted) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    struct Case {
        const char* name;
        std::function<void(const QString& path)> arrange;
        bool trusted;
    };
    const Case cases[] = {
        {"absent: created 0700", [](const QString&) {}, true},
        {"ours but open to others: made 0700",
         [](const QString& p) {
             QDir().mkpath(p);
             ::chmod(QFile::encodeName(p).constData(), 0755);
         },
         true},
        {"a symbolic link to a folder: refused",
         [&base](const QString& p) {
             QDir().mkpath(base.path() + "/target");
             QFile::link(base.path() + "/target", p);
         },
         false},
        {"a plain file: refused",
         [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
         },
         false},
        {"another user's folder: refused",
         [](const QString& p) {
             QDir().mkpath(p);
             ::chmod(QFile::encodeName(p).constData(), 0700);
             if (::getuid() == 0) [[maybe_unused]]
                 auto r = ::chown(QFile::encodeName(p).constData(), 65534, 65534);
         },
         ::getuid() != 0},  // only root can give a folder away; otherwise it stays ours
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = base.path() + "/case" + QString::number(n++);
        c.arrange(path);

        QString why;
        const bool trusted = SingleInstance::ensurePrivateFolder(path, &why);

        EXPECT_EQ(trusted, c.trusted) << why.toStdString();
        if (trusted) {
            EXPECT_EQ(modeOf(path), 0700u);
        } else {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

// The lock decides, not the socket: a start that finds the lock taken never replaces the
// running program's socket, even when it cannot reach it.
TEST(SingleInstanceLock, ASecondClaimLosesAndLeavesTheFirstsSocketAlone) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString socketPath = base.path() + "/parlovo/instance";
    SingleInstance first(socketPath);
    ASSERT_TRUE(first.claim({}));

    SingleInstance second(socketPath);
    const bool secondRuns = second.claim({"--preferences"});

    EXPECT_FALSE(secondRuns);
    EXPECT_TRUE(QFileInfo::exists(socketPath));
    EXPECT_EQ(modeOf(base.path() + "/parlovo"), 0700u);
}

// Descriptors this process has open now.
int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n - 2;
}

// A peer that connects and sends the first 4 bytes of a 60 KB frame, then waits.
int halfSentFrame(const QString& socketPath) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, path.constData(), std::min<std::size_t>(path.size(), sizeof address.sun_path - 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    const unsigned char header[4] = {0, 0, 0xEA, 0x60};  // 60000, big-endian
    (void)!::write(fd, header, sizeof header);
    return fd;
}

// Runs the event loop until `done` holds (bounded by a generous guard against a hang).
bool pumpUntil(const std::function<bool()>& done) {
    QDeadlineTimer guard(30000);
    while (!done()) {
        if (guard.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// send() blocks: it runs on another thread while this one serves.
SingleInstance::SendStatus sendWhileServing(const QString& socketPath, const QStringList& arguments,
                                            SingleInstance::Answer* answer) {
    auto sent =
        std::async(std::launch::async, [&] { return SingleInstance::send(socketPath, arguments, answer, 5000); });
    pumpUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return sent.get();
}

class SingleInstanceServer : public ::testing::Test {
protected:
    SingleInstanceServer() {
        base.emplace();
        socketPath = base->path() + "/parlovo/instance";
        instance = std::make_unique<SingleInstance>(socketPath);
        instance->setMessageHandler([this](const SingleInstance::Message& message) {
            received.push_back(message.arguments);
            waited.push_back(message.waitedSeconds);
            return SingleInstance::Answer{true, "ok"};
        });
    }

    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    test::LogCapture log;
    std::optional<QTemporaryDir> base;
    QString socketPath;
    std::unique_ptr<SingleInstance> instance;
    std::vector<QStringList> received;
    std::vector<std::optional<double>> waited;
};

// A message says when it was sent: the handler learns how long it waited for a busy main
// thread (here one that sleeps before it serves), and never sees the stamp among the
// arguments; a sender that does not stamp (an older one) leaves the wait unknown.
TEST_F(SingleInstanceServer, AMessageTellsHowLongItWaitedForTheMainThread) {
    ASSERT_TRUE(instance->claim({}));
    SingleInstance::Answer answer;
    auto sent = std::async(std::launch::async, [&] {
        return SingleInstance::send(socketPath, {"--dictation", "toggle"}, &answer, 10000);
    });
    QThread::msleep(1500);  // the main thread is busy
    ASSERT_TRUE(pumpUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));

    QLocalSocket old;
    old.connectToServer(socketPath);
    ASSERT_TRUE(pumpUntil([&] { return old.state() == QLocalSocket::ConnectedState; }));
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << QStringList{"--preferences"};
    QByteArray frame;
    QDataStream framing(&frame, QIODevice::WriteOnly);
    framing << static_cast<quint32>(payload.size());
    old.write(frame + payload);
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }));

    EXPECT_EQ(sent.get(), SingleInstance::SendStatus::Answered);
    EXPECT_EQ(received[0], (QStringList{"--dictation", "toggle"}));
    ASSERT_TRUE(waited[0].has_value());
    EXPECT_GT(*waited[0], 0.5);  // most of the sleep, however late the sender began
    EXPECT_EQ(received[1], (QStringList{"--preferences"}));
    EXPECT_FALSE(waited[1].has_value());
}

// A burst of connections that each send part of a frame and wait must neither use up the
// program's descriptors nor stop it listening: the cap closes what is beyond it, the deadline
// the rest, and a command afterwards is answered.
TEST_F(SingleInstanceServer, ABurstOfHalfSentFramesLeavesTheSocketWorking) {
    ASSERT_TRUE(instance->claim({}));
    const int before = openDescriptors();
    std::vector<int> peers;
    int most = 0;
    for (int i = 0; i < 1100; ++i) {
        int fd = halfSentFrame(socketPath);
        if (fd >= 0) peers.push_back(fd);
        QCoreApplication::processEvents();  // the server accepts as it goes, as it would in a burst
        if (i % 50 == 0) most = std::max(most, openDescriptors() - before - static_cast<int>(peers.size()));
    }
    ASSERT_TRUE(pumpUntil([&] {
        most = std::max(most, openDescriptors() - before - static_cast<int>(peers.size()));
        return instance->openConnections() == 0;
    }));
    SingleInstance::Answer answer;
    const auto status = sendWhileServing(socketPath, {"--dictation", "toggle"}, &answer);
    for (int fd : peers) ::close(fd);

    EXPECT_GT(peers.size(), 1000u);
    EXPECT_LE(most, SingleInstance::kMaxConnections + 8);  // the server's own few besides
    EXPECT_TRUE(instance->isListening());
    EXPECT_EQ(status, SingleInstance::SendStatus::Answered);
    EXPECT_TRUE(answer.accepted);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (QStringList{"--dictation", "toggle"}));
    EXPECT_TRUE(log.contains("Single instance: 16 connections at once \xE2\x80\x94 closing new ones until some end"));
}

// Should the server stop listening all the same (here its socket file is removed), it is set
// up again, and says so.
TEST_F(SingleInstanceServer, AServerThatStoppedListeningListensAgain) {
    ASSERT_TRUE(instance->claim({}));
    ASSERT_TRUE(QFile::remove(socketPath));

    ASSERT_TRUE(pumpUntil([&] { return instance->isListening(); }));
    SingleInstance::Answer answer;
    const auto status = sendWhileServing(socketPath, {"--preferences"}, &answer);

    EXPECT_EQ(status, SingleInstance::SendStatus::Answered);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_TRUE(log.contains(
        "Single instance: the socket had stopped listening (the socket file is gone) \xE2\x80\x94 listening again"));
}

// Whatever a peer sends, one connection costs at most one message's worth of memory.
TEST_F(SingleInstanceServer, OversizedAndEndlessMessagesAreCut) {
    ASSERT_TRUE(instance->claim({}));
    for (const QByteArray& bytes : {QByteArray::fromHex("7fffffff") + QByteArray(1000, 'x'),      // announces 2 GB
                                    QByteArray::fromHex("00010000") + QByteArray(70000, 'x')}) {  // beyond 64 KiB
        QLocalSocket peer;
        peer.connectToServer(socketPath);
        ASSERT_TRUE(pumpUntil([&] { return peer.state() == QLocalSocket::ConnectedState; }));
        peer.write(bytes);
        EXPECT_TRUE(pumpUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(instance->isListening());
}

}  // namespace
}  // namespace parlovo
