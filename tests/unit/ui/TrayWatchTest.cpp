/*
 * Runs a real TrayWatch against the session bus and checks what it logs, notifies and shows as a
 * tray comes and goes. The watch gets its answers from a flag in the fixture, while a second bus
 * connection takes and drops the watcher name or sends the host signal that makes the watch look
 * again. A test therefore sets the flag first, causes the bus event second, and then spins the Qt
 * event loop until the counters move. Without a session bus, or with another watcher already on
 * it, the tests are skipped.
 */
#include "ui/tray/TrayWatch.h"

#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

#include "fakes/LogCapture.h"
#include "fakes/QtTestApp.h"

namespace parlovo {
namespace {

const char* const kNoTrayLine =
    "No system tray available — Parlovo runs without an icon; open it with \"parlovo --preferences\" or "
    "\"parlovo --history\" (or the application menu's actions), quit with \"parlovo --quit\"";

// The watch on the test desktop's session bus; a second connection plays the tray host's
// side (the StatusNotifier watcher taking and dropping its name, a host registering).
class TrayWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApp();
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (scripts/test-env)";
        // A connection under its own name has a separate identity on the bus, so taking the
        // watcher name looks to the watch like another program doing it.
        host_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-host")));
        if (host_->interface()->isServiceRegistered(QString::fromLatin1(TrayWatch::kWatcherService)))
            GTEST_SKIP() << "this bus has a StatusNotifier watcher of its own";
    }
    void TearDown() override {
        // gtest runs TearDown after a skipped SetUp too, and host_ is still null when there was no
        // session bus.
        if (host_) {
            host_->unregisterService(QString::fromLatin1(TrayWatch::kWatcherService));
            // Qt hands back the existing connection when connectToBus gets a known name; dropping
            // it gives the next test a fresh one.
            QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
        }
    }

    std::unique_ptr<TrayWatch> makeWatch() {
        TrayWatch::Services s;
        s.isAvailable = [this] { return available; };
        s.showIcon = [this] { ++iconShown; };
        s.notify = [this](const QString& title, const QString&) { notices.push_back(title.toStdString()); };
        return std::make_unique<TrayWatch>(s);
    }
    int noTrayLines() const {
        int n = 0;
        for (const auto& l : log.lines()) n += l == kNoTrayLine;
        return n;
    }
    bool hostSignal(const char* member) {
        auto signal = QDBusMessage::createSignal("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", member);
        signal << QStringLiteral("org.kde.StatusNotifierHost-1");
        // True means the message was queued, not that the watch has handled it, so the tests still
        // wait for the effect.
        return host_->send(signal);
    }

    test::LogCapture log;
    std::unique_ptr<QDBusConnection> host_;
    bool available = false;
    int iconShown = 0;
    std::vector<std::string> notices;
};

TEST_F(TrayWatchTest, FollowsTheWatcherOnTheBusSayingEachLossOnceAndNotifyingOnlyTheFirst) {
    auto watch = makeWatch();

    watch->start();
    const int linesAtStart = noTrayLines();
    const auto noticesAtStart = notices;

    available = true;
    ASSERT_TRUE(host_->registerService(QString::fromLatin1(TrayWatch::kWatcherService)));
    const bool cameBack = QTest::qWaitFor([&] { return iconShown == 1; }, 5000);

    available = false;
    ASSERT_TRUE(host_->unregisterService(QString::fromLatin1(TrayWatch::kWatcherService)));
    // Two lines in total: one from start() and one from this loss.
    const bool wentAgain = QTest::qWaitFor([&] { return noTrayLines() == 2; }, 5000);

    EXPECT_EQ(linesAtStart, 1);
    EXPECT_EQ(noticesAtStart, (std::vector<std::string>{"Parlovo is running without a tray icon"}));
    EXPECT_TRUE(cameBack);
    EXPECT_TRUE(log.contains("System tray available again"));
    EXPECT_TRUE(wentAgain);
    EXPECT_EQ(notices.size(), 1u);  // the notification is shown once per run
    EXPECT_EQ(watch->isAvailable(), false);
}

TEST_F(TrayWatchTest, AHostRegisteringWithTheWatcherIsSeenAndNothingChangedSaysNothing) {
    auto watch = makeWatch();
    watch->start();

    ASSERT_TRUE(hostSignal("StatusNotifierHostRegistered"));  // still unavailable: nothing new
    // There is nothing to poll for when no reaction is expected, so the signal gets a fixed time
    // to arrive.
    QTest::qWait(200);
    const int linesWhileUnchanged = noTrayLines();
    available = true;
    ASSERT_TRUE(hostSignal("StatusNotifierHostRegistered"));
    const bool seen = QTest::qWaitFor([&] { return iconShown == 1; }, 5000);

    EXPECT_EQ(linesWhileUnchanged, 1);
    EXPECT_TRUE(seen);
    EXPECT_EQ(watch->isAvailable(), true);
}

TEST_F(TrayWatchTest, ATrayPresentAtTheStartSaysNothing) {
    available = true;
    auto watch = makeWatch();

    watch->start();

    EXPECT_EQ(noTrayLines(), 0);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(iconShown, 0);
    EXPECT_EQ(watch->isAvailable(), true);
}

}  // namespace
}  // namespace parlovo
