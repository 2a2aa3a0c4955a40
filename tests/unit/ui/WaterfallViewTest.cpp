/*
 * Checks the waterfall view by drawing single frames into a device that records strokes, then
 * comparing their points, colours and order. A row or line comes out as five strokes, four shadows
 * and then the line itself, so the tests count and index strokes in fives. Other tests look at
 * real pixels, at what reset clears and at the animation timer. The view keeps its rows and frame
 * count between draws, so the order of push, draw and mode switch within a test matters.
 */
#include "ui/overlay/WaterfallViewImpl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <thread>

#include "RecordingPaintDevice.h"
#include "fakes/QtTestApp.h"

namespace parlovo {
namespace {

using test::RecordedStroke;
using test::RecordingPaintDevice;

struct WaterfallViewTest : ::testing::Test {
    // Declared ahead of the view because members are built in order and a QWidget needs an
    // existing QApplication.
    QApplication& app = test::qtTestApp();
    WaterfallViewImpl view;

    WaterfallViewTest() { view.resize(260, 90); }

    // Each call also moves the view's frame count on by one. The painter is ended before the
    // strokes are read and the device goes away.
    std::vector<RecordedStroke> drawOneFrame() {
        RecordingPaintDevice device(260, 90);
        QPainter painter(&device);
        view.drawFrame(painter, 260, 90);
        painter.end();
        return device.strokes();
    }
};

QColor rgbaF(double r, double g, double b, double a) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
}

TEST_F(WaterfallViewTest, ARowOfZerosIsAFlatTealLineAtTheBottomOverFourShadows) {
    view.pushWaveform(WaveformRow(28, 0.0f));

    const auto strokes = drawOneFrame();

    // Toolkit coordinates: y = 90 − 10 = 80. Shadows 1 above, 1 below, 1 right, 1 left.
    struct Expected {
        double dx, dy;
        QColor color;
    };
    // In painting order: the line comes last and so lies on top of its shadows.
    const Expected expected[] = {
        {0, -1, rgbaF(0, 0, 0, 0.3)},  {0, +1, rgbaF(0, 0, 0, 0.3)},        {+1, 0, rgbaF(0, 0, 0, 0.25)},
        {-1, 0, rgbaF(0, 0, 0, 0.25)}, {0, 0, rgbaF(0.24, 1.0, 0.85, 1.0)},
    };
    ASSERT_EQ(strokes.size(), 5u);
    for (std::size_t s = 0; s < 5; ++s) {
        const auto& stroke = strokes[s];
        ASSERT_EQ(stroke.points.size(), 28) << s;
        // The points run from x 12 to x 248, a margin of 12 on both sides of the 260 width.
        EXPECT_DOUBLE_EQ(stroke.points.front().x(), 12 + expected[s].dx) << s;
        EXPECT_DOUBLE_EQ(stroke.points.back().x(), 248 + expected[s].dx) << s;
        for (const auto& p : stroke.points) EXPECT_DOUBLE_EQ(p.y(), 80 + expected[s].dy) << s;
        EXPECT_EQ(stroke.pen.color(), expected[s].color) << s;
        EXPECT_DOUBLE_EQ(stroke.pen.widthF(), 1.0) << s;
    }
}

TEST_F(WaterfallViewTest, TheSeventeenthRowPushesOutTheOldest) {
    // Row i holds i / 100, so a value tells which push it came from: 0.01 is the row that must be
    // gone.
    for (int i = 1; i <= 17; ++i) view.pushWaveform(WaveformRow(28, static_cast<float>(i) / 100.0f));

    const auto strokes = drawOneFrame();

    ASSERT_EQ(view.waveforms().size(), 16u);
    EXPECT_FLOAT_EQ(view.waveforms().front()[0], 0.17f);
    EXPECT_FLOAT_EQ(view.waveforms().back()[0], 0.02f);
    ASSERT_EQ(strokes.size(), 16u * 5u);
    // The first row painted is the oldest kept (0.02 at index 15), the last the newest (0.17).
    EXPECT_NEAR(strokes[4].points[0].y(), 90 - (10 + 4.5 * 15 + 0.6 * 0.02 * 30), 1e-4);
    // The newest row has no lift: 90 - (10 + 5.1) = 74.9. The oldest, checked above at stroke 4
    // after its four shadows, is raised by 15 steps of 4.5 and has its height scaled by 0.6, which
    // gives 12.14.
    EXPECT_NEAR(strokes.back().points[0].y(), 90 - (10 + 0.17 * 30), 1e-4);
}

TEST_F(WaterfallViewTest, TranscribingReplacesTheRowsWithEightLinesAndKeepsCountingFrames) {
    view.pushWaveform(WaveformRow(28, 0.5f));
    drawOneFrame();

    view.setTranscribing(true);
    const auto strokes = drawOneFrame();

    EXPECT_EQ(view.frameCount(), 2);
    ASSERT_EQ(strokes.size(), 8u * 5u);
    // The frame drawn before the switch counts too, so the wave is at frame 2: 3 * sin(0.1) is
    // about 0.3 and y about 79.7.
    EXPECT_NEAR(strokes.back().points[0].y(), 90 - (10 + 3 * std::sin(0.05 * 2)), 1e-4);
}

TEST_F(WaterfallViewTest, AnEmptyFrameIsFullyTransparent) {
    QImage image(260, 90, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so without this fill the alpha check would read
    // leftovers.
    image.fill(Qt::transparent);

    QPainter painter(&image);
    view.drawFrame(painter, 260, 90);
    painter.end();

    bool anyPainted = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) anyPainted |= qAlpha(image.pixel(x, y)) != 0;
    EXPECT_FALSE(anyPainted);
}

TEST_F(WaterfallViewTest, ResetEmptiesTheRowsAndTheFrameCount) {
    view.pushWaveform(WaveformRow(28, 0.5f));
    // Rows, mode and frame count are all moved off their starting values, so that the checks after
    // reset mean something.
    view.setTranscribing(true);
    drawOneFrame();

    view.reset();

    EXPECT_TRUE(view.waveforms().empty());
    EXPECT_FALSE(view.isTranscribing());
    EXPECT_EQ(view.frameCount(), 0);
}

TEST_F(WaterfallViewTest, AnimationRunsOneTimerAndStopsFromAnotherThreadOnceTheMainThreadRuns) {
    view.startAnimation();
    view.startAnimation();
    EXPECT_EQ(view.findChildren<QTimer*>().size(), 1);

    // join() proves that the call has returned, yet the view still animates: the stop waits as a
    // posted event until this thread delivers it below.
    std::thread([this] { view.stopAnimation(); }).join();
    EXPECT_TRUE(view.isAnimating());

    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(view.isAnimating());
}

}  // namespace
}  // namespace parlovo
