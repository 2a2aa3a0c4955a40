// The overlay and the onboarding window on the test desktop's X server: the overlay shows on
// the pointer's screen without taking the focus from an xterm, and screenshots of both are
// written to the build's screenshots folder (composited by xcompmgr).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <csignal>

#include "platform/MemoryUserDefaults.h"
#include "ui/Style.h"
#include "ui/onboarding/WelcomeWindowController.h"
#include "ui/overlay/CompositingProbe.h"
#include "ui/overlay/OverlayWindow.h"

namespace parlovo {
namespace {

// Blocks for up to five seconds without running the event loop, so the test's own windows handle
// no events until it returns. A program that cannot start or prints nothing gives an empty string,
// and error output is not part of the result.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString activeWindow() { return run("xdotool", {"getactivewindow"}); }

// An empty id means xdotool named no active window, and xprop is then not asked. WM_CLASS prints
// the instance and the class, each in quotes, so the quoted search matches the class XTerm and not
// the lower-case instance name.
bool activeWindowIsXterm() {
    const QString id = activeWindow();
    return !id.isEmpty() && run("xprop", {"-id", id, "WM_CLASS"}).contains("\"XTerm\"");
}

// Waits (up to a bound, never asserted on time) until `done` holds, processing events.
template <typename F>
bool waitFor(F done, int maxMs = 5000) {
    // Only the 50 ms waits count towards the bound: 5000 ms gives 100 polls, and a slow check,
    // such as one that starts programs, adds its own time on top.
    for (int waited = 0; waited < maxMs; waited += 50) {
        if (done()) return true;
        QTest::qWait(50);
    }
    // One more check after the last wait, so a condition that came true during it still counts.
    return done();
}

// Level rows that look like speech: a few bumps that drift from row to row.
WaveformRow speechRow(int t) {
    // Two Gaussian bumps whose centres move with t: the first between 6 and 12, the second between
    // 17 and 21. At t = 0 they sit at 9 and 17; for i = 9 the first gives 1 and the second almost
    // nothing, so the level is 0.55 * (0.6 + 0.4 * sin 9), about 0.42. The sum stays below 1.7, so
    // levels stay under 0.94 and never go below zero.
    WaveformRow row(28);
    for (int i = 0; i < 28; ++i) {
        const double a = std::exp(-std::pow((i - 9 - 3 * std::sin(t * 0.7)) / 3.0, 2)) +
                         0.7 * std::exp(-std::pow((i - 19 + 2 * std::cos(t * 0.5)) / 2.5, 2));
        row[i] = static_cast<float>(std::min(1.0, 0.55 * a * (0.6 + 0.4 * std::sin(t * 1.3 + i))));
    }
    return row;
}

// Fixture that builds the desktop anew for each test: first the compositing state, then an xterm
// that holds the focus. The tests compare the active window with that xterm's id to see whether
// one of our windows took the focus.
class OverlayDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without the test desktop app_ stays null, and SetUp skips on that. Building a
        // QApplication with no display to reach would end the whole process.
        if (!qEnvironmentVariableIsSet("PARLOVO_TEST_ENV")) return;
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static.
        static int argc = 1;
        static char name[] = "overlay_desktop_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }

    void SetUp() override {
        if (!app_) GTEST_SKIP() << "needs scripts/test-env";
        QDir().mkpath(PARLOVO_SCREENSHOT_DIR);
        if (composited()) compositor_.start("xcompmgr", {});
        // Waits in both directions: for xcompmgr to take over, or, when the test wants none, for
        // an earlier test's manager to be gone.
        ASSERT_TRUE(waitFor([this] { return compositingManagerRunning() == composited(); }))
            << (composited() ? "xcompmgr did not start" : "a compositing manager still runs");
        // The sleep keeps the window open after the listing ends; xterm closes when its command
        // does.
        xterm_.start("xterm", {"-geometry", "120x40+40+60", "-bg", "#20242c", "-fg", "#d8dee9", "-e",
                               "sh -c 'ls -la /usr/share; sleep 600'"});
        ASSERT_TRUE(xterm_.waitForStarted());
        ASSERT_TRUE(waitFor(activeWindowIsXterm)) << "xterm never got the focus";
        // Read only after the xterm is known to be active, as this id is what later focus checks
        // compare with.
        xtermWindow_ = activeWindow();
    }

    void TearDown() override {
        // Runs after a skipped SetUp too, and the compositor may never have been started, so
        // processes that are not running are passed over. The others get three seconds to end
        // before they are killed.
        for (QProcess* p : {&xterm_, &compositor_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
        }
    }

    virtual bool composited() const { return true; }

    void save(const QPixmap& shot, const QString& file) {
        // A fatal assertion here leaves only this helper; the calling test goes on.
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QString(PARLOVO_SCREENSHOT_DIR) + "/" + file)) << file.toStdString();
    }

    static inline QApplication* app_ = nullptr;
    QProcess compositor_;
    QProcess xterm_;
    QString xtermWindow_;
};

TEST_F(OverlayDesktopTest, ShowsAtTheBottomOfThePointersScreenWithoutTakingTheFocus) {
    run("xdotool", {"mousemove", "700", "400"});
    auto overlay = OverlayWindow::create();
    auto& waterfall = *overlay.viewController->waterfallView();
    waterfall.reset();
    for (int t = 0; t < 16; ++t) waterfall.pushWaveform(speechRow(t));
    waterfall.startAnimation();

    overlay.viewController->updateTranscript(
        "so the plan for tomorrow is to ship the overlay, check the sounds on the test desktop and then "
        "write up the release notes before lunch so that everyone can read them in the afternoon");
    overlay.panel->showOnMouseScreen();
    // The visibility check comes first, so the native window is asked for only once the panel has
    // been shown.
    ASSERT_TRUE(waitFor([&] { return overlay.panel->isVisible() && overlay.panel->windowHandle()->isExposed(); }));
    QTest::qWait(500);  // let the compositor paint a few frames

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const DesktopPoint expected = overlayOrigin({available.x(), available.y(), available.width(), available.height()});
    EXPECT_EQ(overlay.panel->frameGeometry().topLeft(), QPoint(expected.x, expected.y));
    EXPECT_FALSE(overlay.panel->isOpaquePanel());  // composited: transparent around the views
    EXPECT_EQ(activeWindow(), xtermWindow_);
    EXPECT_EQ(overlay.panel->currentScreenIndex(), 0);

    // Takes in some desktop around the panel: 40 pixels on each side, 30 above and 10 below.
    const QRect area = overlay.panel->frameGeometry().adjusted(-40, -30, 40, 10);
    // Window 0 is the root window, so the picture holds what the screen shows there, not just our
    // widget.
    save(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
         "overlay.png");

    waterfall.setTranscribing(true);
    QTest::qWait(400);
    save(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
         "overlay-transcribing.png");
    waterfall.stopAnimation();
    overlay.panel->hide();
    EXPECT_EQ(activeWindow(), xtermWindow_);
}

TEST_F(OverlayDesktopTest, ClicksOnTheOverlayReachTheWindowBeneath) {
    run("xdotool", {"mousemove", "700", "400"});
    auto overlay = OverlayWindow::create();
    overlay.viewController->updateTranscript("click through me");
    overlay.panel->showOnMouseScreen();
    ASSERT_TRUE(waitFor([&] { return overlay.panel->windowHandle()->isExposed(); }));
    // A window under the overlay that reports where the pointer's clicks go.
    QWidget target;
    target.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Reaches 20 pixels past the overlay on every side, so the overlay's centre lies over this
    // window.
    target.setGeometry(overlay.panel->frameGeometry().adjusted(-20, -20, 20, 20));
    struct ClickCounter : QObject {
        int clicks = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++clicks;
            return false;
        }
    } counter;
    target.installEventFilter(&counter);
    target.show();
    // The target was shown last and may lie on top. Without this it could take the click directly,
    // and the test would pass without the overlay in between.
    overlay.panel->raise();
    ASSERT_TRUE(waitFor([&] { return target.windowHandle()->isExposed(); }));
    const QPoint centre = overlay.panel->frameGeometry().center();

    run("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});

    // The click comes through the X server, and the counter sees it only when events are
    // processed, which waitFor does.
    EXPECT_TRUE(waitFor([&] { return counter.clicks > 0; }));
}

// A desktop without a compositing manager (plain openbox): the overlay's transparent pixels
// would be black, so it is an opaque panel whose rounded corners show the desktop.
class OverlayWithoutCompositorTest : public OverlayDesktopTest {
protected:
    bool composited() const override { return false; }
};

TEST_F(OverlayWithoutCompositorTest, IsAnOpaqueRoundedPanelNotABlackBox) {
    run("xdotool", {"mousemove", "700", "400"});
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const DesktopPoint origin = overlayOrigin({available.x(), available.y(), available.width(), available.height()});
    const QRect panel(origin.x, origin.y, kOverlayWidth, kOverlayHeight);
    // A window of a colour black is not, where the overlay will show.
    const QColor desktopColour(0x33, 0x66, 0xcc);
    QWidget desktop(nullptr, Qt::Window | Qt::FramelessWindowHint);
    desktop.setGeometry(panel.adjusted(-30, -30, 30, 30));
    QPalette palette = desktop.palette();
    palette.setColor(QPalette::Window, desktopColour);
    desktop.setPalette(palette);
    desktop.setAutoFillBackground(true);
    desktop.show();
    ASSERT_TRUE(waitFor([&] { return desktop.windowHandle()->isExposed(); }));
    QTest::qWait(300);
    // Both pictures use the panel's rectangle, so pixel (0, 0) is the panel's top left corner in
    // each.
    auto grab = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, panel.x(), panel.y(), panel.width(), panel.height());
    };
    // Taken before the overlay exists, as the reference for the corner pixels.
    const QImage before = grab().toImage();

    auto overlay = OverlayWindow::create();
    overlay.viewController->updateTranscript("no compositor on this desktop");
    overlay.panel->showOnMouseScreen();
    ASSERT_TRUE(waitFor([&] { return overlay.panel->windowHandle()->isExposed(); }));
    QTest::qWait(500);
    const QPixmap shot = grab();
    save(shot, "overlay-no-compositor.png");
    const QImage after = shot.toImage();
    overlay.panel->hide();

    EXPECT_TRUE(overlay.panel->isOpaquePanel());
    // Pixels count from zero, so these are the last column and the last row.
    const int r = kOverlayWidth - 1, b = kOverlayHeight - 1;
    // Just inside the window's corners, outside the rounded shape.
    for (const QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(2, 0), QPoint(r, 0), QPoint(r - 1, 1), QPoint(0, b),
                           QPoint(1, b - 1), QPoint(r, b), QPoint(r - 1, b - 1)}) {
        SCOPED_TRACE(testing::Message() << "corner pixel " << p.x() << "," << p.y());
        EXPECT_EQ(after.pixelColor(p).name().toStdString(), before.pixelColor(p).name().toStdString());
        // Pins the colour itself: comparing with the earlier picture alone would also pass if the
        // coloured window had never been painted.
        EXPECT_EQ(after.pixelColor(p).name().toStdString(), desktopColour.name().toStdString());
    }
    // Inside the shape, away from the views: the panel's own colour, not black.
    for (const QPoint p : {QPoint(20, 20), QPoint(r - 20, 20), QPoint(kOverlayWidth / 2, 4)})
        EXPECT_EQ(after.pixelColor(p).name().toStdString(), style::kBackground.name().toStdString())
            << p.x() << "," << p.y();
}

TEST_F(OverlayDesktopTest, OnboardingWindowScreenshot) {
    // The test keeps its own reference to the store, so it can read back what the controller
    // wrote.
    auto defaults = std::make_shared<MemoryUserDefaults>();
    WelcomeWindowController controller(defaults, {});
    controller.showWindow();
    QWidget* window = controller.window();
    // The native window may not exist yet, so its handle is checked before use.
    ASSERT_TRUE(waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    QTest::qWait(500);

    const QRect frame = window->frameGeometry();
    save(QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()),
         "onboarding.png");
    auto* scroller = window->findChild<QScrollArea*>()->verticalScrollBar();
    // Scrolls to the end, so the second picture shows the part of the content that the first may
    // cut off.
    scroller->setValue(scroller->maximum());
    QTest::qWait(300);
    save(QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()),
         "onboarding-scrolled.png");
    controller.dismiss();
    EXPECT_EQ(defaults->getBool(WelcomeWindowController::kSeenKey), true);
}

}  // namespace
}  // namespace parlovo
