#pragma once
// The lines of one waterfall frame, as plain geometry so that any canvas can stroke them.
// Coordinates have their origin at the view's bottom-left corner, y upward, in points.
// Pure functions; callable from any thread.
#include <array>
#include <cstddef>
#include <deque>
#include <vector>

#include "base/SharedTypes.h"

namespace parlovo {

struct WaterfallPoint {
    double x = 0;
    double y = 0;
    bool operator==(const WaterfallPoint&) const = default;
};

// One polyline: stroked 1 point wide in teal scaled by `brightness`, over four black
// shadow strokes (see kWaterfallShadows).
struct WaterfallLine {
    std::vector<WaterfallPoint> points;
    double brightness = 1.0;
};

struct WaterfallShadow {
    double dx;
    double dy;
    double alpha;
};

inline constexpr int kWaterfallNumLines = 16;
inline constexpr int kWaterfallWavePoints = 28;
inline constexpr double kWaterfallTealR = 0.24;
inline constexpr double kWaterfallTealG = 1.0;
inline constexpr double kWaterfallTealB = 0.85;
inline constexpr std::array<WaterfallShadow, 4> kWaterfallShadows{
    {{0, +1, 0.3}, {0, -1, 0.3}, {+1, 0, 0.25}, {-1, 0, 0.25}}};

// The rows as lines, in drawing order: oldest (highest index) first, newest (index 0) last.
// `rows` is newest first. Rows with fewer than 2 points are left out (nothing to stroke).
std::vector<WaterfallLine> waterfallLines(const std::deque<WaveformRow>& rows, double width);

// The eight moving lines shown while transcribing, back (j = 7) to front (j = 0).
std::vector<WaterfallLine> transcribingLines(long frameCount, double width);

}  // namespace parlovo
