#include "platform/qt/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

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

}  // namespace
}  // namespace parlovo
