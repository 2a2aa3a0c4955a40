/*
 * Checks the overlay at three levels: the labels and waterfall inside it, the cutting of long text
 * from the front, and the panel that is placed on a display. Transcript updates are gathered and
 * reach the labels only when posted events are sent, so the tests send them by hand. The panel
 * asks for the desktop and the compositor state through callbacks, and a test changes those
 * fixture fields between calls to move the pointer or switch compositing off. The panel measures
 * 360 by 130, from which the expected positions follow.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/AppDelegate.h"
#include "fakes/QtTestApp.h"
#include "ui/Style.h"
#include "ui/overlay/OverlayWindow.h"

namespace parlovo {
namespace {

struct OverlayContentTest : ::testing::Test {
    QApplication& app = test::qtTestApp();
    OverlayViewControllerImpl controller;

    // The glow labels repeat the transcript behind the real one, so all of them must carry the
    // same text or the glow would show other words.
    std::vector<OverlayLabel*> allLabels() {
        auto labels = controller.shadowLabels();
        labels.push_back(controller.transcriptLabel());
        return labels;
    }
};

TEST_F(OverlayContentTest, ThreeUpdatesInOneTurnGiveOneRefreshWithTheThirdText) {
    controller.loadView();
    QSignalSpy refreshes(&controller, &OverlayViewControllerImpl::transcriptRefreshed);

    controller.updateTranscript("one");
    controller.updateTranscript("one two");
    controller.updateTranscript("one two three");
    // Still empty: an update only schedules the refresh. The three calls share one refresh, which
    // uses the newest text.
    EXPECT_EQ(controller.transcriptLabel()->text(), "");

    QCoreApplication::sendPostedEvents();

    ASSERT_EQ(refreshes.count(), 1);
    EXPECT_EQ(refreshes.at(0).at(0).toString(), "one two three");
    for (auto* label : allLabels()) EXPECT_EQ(label->text(), "one two three");
}

TEST_F(OverlayContentTest, LabelsStackGlowThenWaterfallThenTealText) {
    QWidget* root = controller.view();

    QStringList order;
    // Qt keeps child widgets in stacking order, the bottom one first, so this list also tells what
    // is painted over what. Children that are neither labels nor the waterfall are passed over.
    for (QObject* child : root->children()) {
        if (auto* label = qobject_cast<OverlayLabel*>(child))
            order << (label == controller.transcriptLabel() ? "text"
                                                            : QString("glow %1 blur %2 alpha %3")
                                                                  .arg(label->property("tag").toInt())
                                                                  .arg(label->shadowBlurRadius())
                                                                  .arg(label->textColor().alphaF(), 0, 'f', 1));
        else if (child == controller.waterfallView())
            order << "waterfall";
    }

    EXPECT_EQ(order, (QStringList{"glow 100 blur 2 alpha 1.0", "glow 101 blur 4 alpha 1.0", "glow 102 blur 8 alpha 0.9",
                                  "glow 103 blur 16 alpha 0.7", "glow 104 blur 26 alpha 0.4", "waterfall", "text"}));
    // The waterfall is centred, with 50 + 260 + 50 = 360. The text begins right below it at 90 and
    // has 40 left of the height of 130.
    EXPECT_EQ(controller.waterfallView()->geometry(), QRect(50, 0, 260, 90));
    EXPECT_EQ(controller.transcriptLabel()->textRect(), QRect(4, 90, 352, 40));
}

TEST(OverlayLabelText, ALongTranscriptKeepsItsEndBehindAnEllipsis) {
    test::qtTestApp();
    const QFont font = OverlayLabel::labelFont();
    QString longText;
    for (int i = 1; i <= 80; ++i) longText += QString("word%1 ").arg(i);
    longText += "finally";

    // 352 is the width of the transcript's text area, and 2 is the number of lines allowed.
    const QString shown = OverlayLabel::headTruncated(longText, font, 352, 2);

    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("word80 finally")) << shown.toStdString();
    EXPECT_LT(shown.size(), longText.size());
    // Cutting must settle after one pass: text that already fits comes back unchanged, its
    // ellipsis included.
    EXPECT_EQ(OverlayLabel::headTruncated(shown, font, 352, 2), shown);  // it fits now
    EXPECT_EQ(OverlayLabel::headTruncated("short text", font, 352, 2), "short text");
}

// What the session says when it ends badly is read in full, never cut.
TEST(OverlayLabelText, TheSessionsWarningsFitWhole) {
    test::qtTestApp();
    for (const std::string& message :
         {std::string(AppDelegate::kConnectionLostMessage), std::string(AppDelegate::kSessionExpiredMessage),
          std::string(AppDelegate::kServiceTroubleMessage), std::string(AppDelegate::kNoConnectionMessage),
          std::string("Connection lost — nothing transcribed")}) {
        // The warning sign is part of what has to fit, so it is measured along with the message.
        const QString shown = QString::fromStdString("\u26A0\uFE0F " + message);
        EXPECT_EQ(OverlayLabel::headTruncated(shown, OverlayLabel::labelFont(), 352, OverlayLabel::kMaxLines), shown)
            << message;
    }
}

TEST(OverlayLabelText, CutsNeverSplitACharacter) {
    test::qtTestApp();
    // Emoji are surrogate pairs (and some are sequences): a cut between their halves would
    // show a broken glyph.
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // thumbs up, skin tone

    const QString shown = OverlayLabel::headTruncated(text, OverlayLabel::labelFont(), 352, 2);

    ASSERT_TRUE(shown.startsWith(QChar(0x2026)));
    // Past the ellipsis the text must go on with a whole thumb and its skin tone, four UTF-16
    // units. A cut at any other unit would start with half a surrogate pair or a bare skin tone.
    EXPECT_TRUE(shown.mid(1).startsWith(QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")));
}

// Two displays side by side; the test moves the pointer.
struct OverlayPanelTest : ::testing::Test {
    QApplication& app = test::qtTestApp();
    // Each display has its full bounds first and then the area left free by desktop panels. After
    // the displays come the index of the primary one and the pointer.
    OverlayPanelImpl::Desktop desktop{
        {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 1280, 1024}, {1920, 24, 1280, 1000}}}, 0, {100, 100}};
    bool compositing = true;
    // The callbacks read the fixture's fields at each call, so a test only assigns to desktop or
    // compositing and the panel sees it the next time it asks.
    OverlayWindow overlay = OverlayWindow::create([this] { return desktop; }, [this] { return compositing; });
    OverlayPanelImpl& panel = *overlay.panel;
};

// Without a compositing manager transparent pixels are black: the panel is opaque then,
// shaped to its rounded corners. The desktop is asked again at every show.
TEST_F(OverlayPanelTest, IsAnOpaqueRoundedPanelOnlyWhileNoCompositorRuns) {
    struct Look {
        bool opaque;
        QRegion mask;
        QColor inside;
    };
    auto look = [&] {
        // The pixel at 20, 20 lies clear of the rounded corner, the waterfall (from x 50) and the
        // text (from y 90), so it shows the background alone.
        const QImage picture = panel.grab().toImage();
        return Look{panel.isOpaquePanel(), panel.mask(), picture.pixelColor(20, 20)};
    };
    panel.showOnMouseScreen();
    const Look composited = look();
    // The panel is hidden and shown again around each switch because the look is chosen when it is
    // shown.
    panel.hide();
    compositing = false;
    panel.showOnMouseScreen();
    const Look alone = look();
    panel.hide();
    compositing = true;
    panel.showOnMouseScreen();
    const Look again = look();

    EXPECT_FALSE(composited.opaque);
    EXPECT_TRUE(composited.mask.isEmpty());
    EXPECT_EQ(composited.inside.alpha(), 0);
    EXPECT_TRUE(alone.opaque);
    // 359 and 129 are the last column and row of the panel. The point 2, 1 lies within the panel's
    // rectangle but outside the curve, so a mask that merely dropped the corner pixels would fail.
    for (const QPoint corner : {QPoint(0, 0), QPoint(359, 0), QPoint(0, 129), QPoint(359, 129), QPoint(2, 1)})
        EXPECT_FALSE(alone.mask.contains(corner)) << corner.x() << "," << corner.y();
    for (const QPoint inside : {QPoint(14, 0), QPoint(0, 65), QPoint(180, 65), QPoint(359, 65), QPoint(346, 129)})
        EXPECT_TRUE(alone.mask.contains(inside)) << inside.x() << "," << inside.y();
    EXPECT_EQ(alone.inside.rgba(), style::kBackground.rgba());
    EXPECT_FALSE(again.opaque);
    EXPECT_TRUE(again.mask.isEmpty());
}

TEST_F(OverlayPanelTest, ShowsCentredAtTheBottomOfTheDisplayUnderThePointer) {
    struct Case {
        DesktopPoint pointer;
        int index;
        QPoint origin;
    };
    // The panel sits 20 above the bottom of the free area: x is (1920 - 360) / 2 = 780 and y is
    // 1040 - 130 - 20 = 890. On the right display that gives 1920 + 460 = 2380 and 1024 - 150 =
    // 874. The pointer at y 10 is above that display's free area, which starts at 24, yet still
    // counts as on it.
    const Case cases[] = {
        {{100, 100}, 0, {780, 890}},
        {{2500, 10}, 1, {2380, 874}},
        {{-40, 500}, 0, {780, 890}},  // outside every display: the primary
    };
    for (const auto& c : cases) {
        desktop.pointer = c.pointer;

        panel.showOnMouseScreen();

        EXPECT_EQ(panel.currentScreenIndex(), c.index);
        EXPECT_EQ(panel.pos(), c.origin);
        EXPECT_TRUE(panel.isVisible());
        panel.hide();
        // A hidden panel belongs to no display.
        EXPECT_EQ(panel.currentScreenIndex(), -1);
    }
}

TEST_F(OverlayPanelTest, FollowsThePointerToAnotherDisplayAndBackButNeverMovesOnTheSameOne) {
    panel.showOnMouseScreen();

    desktop.pointer = {2500, 500};
    panel.followMouse();
    const QPoint onRight = panel.pos();
    // Placing the panel anew would now give y = 24 + 900 - 150 = 774. Staying at 874 shows that
    // followMouse moves it only when the display changes.
    desktop.displays[1].available.height = 900;  // the same display changed its panels
    desktop.pointer = {3000, 900};
    panel.followMouse();
    const QPoint stillOnRight = panel.pos();
    desktop.pointer = {10, 10};
    panel.followMouse();

    EXPECT_EQ(onRight, QPoint(2380, 874));
    EXPECT_EQ(stillOnRight, QPoint(2380, 874));
    EXPECT_EQ(panel.pos(), QPoint(780, 890));
    EXPECT_EQ(panel.currentScreenIndex(), 0);
}

}  // namespace
}  // namespace parlovo
