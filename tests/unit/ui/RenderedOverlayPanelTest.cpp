/*
 * Checks when the rendered panel hands out a picture and what is in it. The panel gets three
 * callbacks: one to present pixels, one to withdraw the surface and one to ask for the screen's
 * scale. Tests change the transcript or the scale, call renderFrame() themselves and compare the
 * recorded pictures, so no timer or display server is involved.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "fakes/QtTestApp.h"
#include "ui/overlay/OverlayViewControllerImpl.h"
#include "ui/overlay/RenderedOverlayPanel.h"

namespace parlovo {
namespace {

// The overlay as a Wayland session shows it: the content rendered into pixels for a
// surface of our own; the sink keeps every picture it was handed.
struct RenderedOverlayPanelTest : ::testing::Test {
    QApplication& app = test::qtTestApp();
    std::vector<QImage> presented;
    std::vector<int> presentedScales;
    int withdrawn = 0;
    int screenScale = 1;
    OverlayViewControllerImpl controller;
    RenderedOverlayPanel panel{{[this](const std::uint32_t* argb, int w, int h, int stride, int scale) {
                                    // The stride counts 32-bit pixels while QImage wants bytes,
                                    // hence the factor 4.
                                    QImage view(reinterpret_cast<const uchar*>(argb), w, h, stride * 4,
                                                QImage::Format_ARGB32_Premultiplied);
                                    // The image only wraps the panel's buffer, so a deep copy is
                                    // needed to keep the picture after the callback returns.
                                    presented.push_back(view.copy());
                                    presentedScales.push_back(scale);
                                },
                                [this] { ++withdrawn; }, [this] { return screenScale; }}};

    RenderedOverlayPanelTest() { panel.setContentView(controller.view()); }

    void setTranscript(const std::string& text) {
        controller.updateTranscript(text);
        // The controller only posts its refresh; without this the next frame would still show the
        // old text.
        QCoreApplication::sendPostedEvents();
    }

    // Pixels of the transcript's teal in the text band (the bottom 40 of 130 rows).
    static int tealPixels(const QImage& image) {
        int n = 0;
        // Worked out from the height so that it holds at any scale: row 90 of 130, or row 180 of
        // 260.
        for (int y = image.height() * 90 / 130; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && c.green() > 200 && c.blue() > 150 && c.red() < 120) ++n;
            }
        return n;
    }
};

TEST_F(RenderedOverlayPanelTest, ShowingPresentsTheContentWithATransparentBackground) {
    setTranscript("Hello from the overlay");

    panel.showOnMouseScreen();

    ASSERT_EQ(presented.size(), 1u);
    const QImage& picture = presented.front();
    EXPECT_EQ(picture.size(), QSize(360, 130));
    EXPECT_GT(tealPixels(picture), 50);
    // The pixel format has premultiplied alpha, and zero alpha means nothing was painted in the
    // corner.
    EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 0) << "the corner must let the desktop show through";
    EXPECT_TRUE(panel.isShown());
    EXPECT_EQ(withdrawn, 0);
}

TEST_F(RenderedOverlayPanelTest, OnlyAChangedPictureIsPresentedAgain) {
    panel.showOnMouseScreen();
    const int tealBefore = tealPixels(presented.back());

    panel.renderFrame();  // nothing changed
    const std::size_t afterSameFrame = presented.size();
    setTranscript("new words");
    panel.renderFrame();

    EXPECT_EQ(afterSameFrame, 1u);
    ASSERT_EQ(presented.size(), 2u);
    // With no transcript there is no teal in the text band, so the teal of the second picture must
    // come from the new words.
    EXPECT_EQ(tealBefore, 0);
    EXPECT_GT(tealPixels(presented.back()), 0);
}

TEST_F(RenderedOverlayPanelTest, HidingWithdrawsOnceAndShowingAgainPresentsAtOnce) {
    setTranscript("kept text");
    panel.showOnMouseScreen();

    panel.hide();
    // The second hide finds the panel already hidden and must not withdraw again.
    panel.hide();
    const bool shownAfterHide = panel.isShown();
    panel.showOnMouseScreen();

    EXPECT_EQ(withdrawn, 1);
    EXPECT_FALSE(shownAfterHide);
    // Hiding has to forget the last picture, or the check for changes would suppress this one as
    // identical.
    ASSERT_EQ(presented.size(), 2u) << "the same picture must come back after a hide";
    EXPECT_EQ(presented[0], presented[1]);
}

TEST_F(RenderedOverlayPanelTest, AScaledScreenGetsAPictureWithThatManyDevicePixels) {
    setTranscript("Sharp on a HiDPI screen");
    panel.showOnMouseScreen();

    screenScale = 2;  // the surface reached a scale-2 output
    panel.renderFrame();

    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presentedScales, (std::vector<int>{1, 2}));
    const QImage& sharp = presented.back();
    EXPECT_EQ(sharp.size(), QSize(720, 260));
    // Doubling the scale gives about four times the pixels; asking for more than three leaves room
    // for differences at the glyph edges.
    EXPECT_GT(tealPixels(sharp), 3 * tealPixels(presented.front())) << "the text must be drawn larger, not cut";
    EXPECT_EQ(qAlpha(sharp.pixel(2, 2)), 0);
}

}  // namespace
}  // namespace parlovo
