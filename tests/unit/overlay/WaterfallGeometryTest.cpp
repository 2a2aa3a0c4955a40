/*
 * Pins down the line geometry of the waterfall drawing, both for recorded waveform rows and for
 * the animation shown while transcribing. The input deque holds the newest row first, while the
 * returned lines run from the back to the front, so painting them in order lets nearer lines cover
 * farther ones. At a width of 260 the front line spans x from 12 to 248, which is the 236-point
 * span the other expectations scale from.
 */
#include "overlay/WaterfallGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace parlovo {
namespace {

WaveformRow rowOf(float value) { return WaveformRow(kWaterfallWavePoints, value); }

TEST(WaterfallGeometry, NewestRowSpansFullWidthAtBaseHeight) {
    const auto lines = waterfallLines({rowOf(0.0f)}, 260);

    ASSERT_EQ(lines.size(), 1u);
    const auto& points = lines[0].points;
    ASSERT_EQ(points.size(), 28u);
    EXPECT_DOUBLE_EQ(points.front().x, 12.0);
    EXPECT_DOUBLE_EQ(points.back().x, 248.0);
    for (const auto& p : points) EXPECT_DOUBLE_EQ(p.y, 10.0);
    EXPECT_DOUBLE_EQ(lines[0].brightness, 1.0);
}

TEST(WaterfallGeometry, RowsRecedeNarrowerHigherAndDimmerOldestDrawnFirst) {
    std::deque<WaveformRow> rows;
    for (int i = 0; i < 16; ++i) rows.push_back(rowOf(0.0f));
    // Only the last row is raised, so the height check below covers both the row's recession and
    // its level.
    rows[15] = rowOf(1.0f);  // the oldest, at full level

    const auto lines = waterfallLines(rows, 260);

    ASSERT_EQ(lines.size(), 16u);
    const auto& oldest = lines.front();
    // 60 % of the 236-point span, centred; base 10 + 4.5 × 15; a level of 1 lifts by 30 × 0.6.
    EXPECT_NEAR(oldest.points.front().x, 130 - 0.6 * 236 / 2, 1e-9);
    // With 16 rows the oldest is 15 steps back: its ends lie 70.8 either side of the centre 130,
    // at 59.2 and 200.8, and its height is 77.5 + 18 = 95.5.
    EXPECT_NEAR(oldest.points.back().x, 130 + 0.6 * 236 / 2, 1e-9);
    EXPECT_NEAR(oldest.points.front().y, 77.5 + 18.0, 1e-9);
    EXPECT_NEAR(oldest.brightness, 0.4, 1e-12);
    EXPECT_DOUBLE_EQ(lines.back().points.front().y, 10.0);
}

TEST(WaterfallGeometry, ShortRowsUseTheirOwnPointCount) {
    struct Case {
        WaveformRow row;
        std::size_t lines;
        double lastX;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{0.5f}, 0, 0},            // one point: nothing to stroke
        {{0.0f, 0.0f}, 1, 248.0},  // two points span the row
        {{0.0f, 0.0f, 0.0f}, 1, 248.0},
    };
    for (const auto& c : cases) {
        const auto lines = waterfallLines({c.row}, 260);
        ASSERT_EQ(lines.size(), c.lines) << c.row.size();
        if (c.lines) {
            EXPECT_DOUBLE_EQ(lines[0].points.front().x, 12.0) << c.row.size();
            EXPECT_DOUBLE_EQ(lines[0].points.back().x, c.lastX) << c.row.size();
        }
    }
}

TEST(WaterfallGeometry, TranscribingDrawsEightLinesBackToFrontMovingWithTheFrame) {
    const auto first = transcribingLines(1, 260);
    const auto later = transcribingLines(31, 260);

    ASSERT_EQ(first.size(), 8u);
    // Brightness falls by 0.04375 per line, so the farthest of the eight has 1 - 0.30625 =
    // 0.69375.
    EXPECT_NEAR(first.front().brightness, 1 - 0.04375 * 7, 1e-12);  // j = 7 drawn first
    EXPECT_DOUBLE_EQ(first.back().brightness, 1.0);
    for (const auto& line : first) {
        ASSERT_EQ(line.points.size(), 28u);
        EXPECT_DOUBLE_EQ(line.points.front().x, 12.0);
        EXPECT_DOUBLE_EQ(line.points.back().x, 248.0);
    }
    // Front line, first point: 10 + 3 × sin(0.05 t).
    EXPECT_NEAR(first.back().points[0].y, 10 + 3 * std::sin(0.05), 1e-5);
    // Frame 31 gives 0.05 × 31 = 1.55, close to the sine's peak, so y is nearly 13, against about
    // 10.15 at frame 1.
    EXPECT_NEAR(later.back().points[0].y, 10 + 3 * std::sin(1.55), 1e-5);
}

}  // namespace
}  // namespace parlovo
