/*
 * Turns waveform rows, or a frame counter, into polylines that recede towards the back. Both
 * functions emit the rearmost line first, so nearer lines are stroked over it, and both raise each
 * level by 4.5 points while dimming it. They keep no state: the transcribing picture moves because
 * the caller passes a changing frame count.
 */
#include "overlay/WaterfallGeometry.h"

#include <cmath>

namespace parlovo {

std::vector<WaterfallLine> waterfallLines(const std::deque<WaveformRow>& rows, double width) {
    std::vector<WaterfallLine> lines;
    lines.reserve(rows.size());
    for (std::size_t index = rows.size(); index-- > 0;) {
        const WaveformRow& row = rows[index];
        const std::size_t n = row.size();
        if (n < 2) continue;
        const double level = static_cast<double>(index);
        const double depth = level / (kWaterfallNumLines - 1);
        // With width 360, index 0 spans 336 points (x 12 to 348) at brightness 1; index 15 has
        // depth 1 and spans 201.6 (x 79.2 to 280.8) at brightness 0.4.
        const double widthFactor = 1.0 - 0.4 * depth;
        const double span = (width - 24.0) * widthFactor;
        const double divisor = n < 3 ? 1.0 : static_cast<double>(n - 1);
        WaterfallLine line;
        line.brightness = 1.0 - 0.6 * depth;
        line.points.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double x = (width - span) / 2.0 + span * static_cast<double>(i) / divisor;
            const double y = 10.0 + 4.5 * level + widthFactor * (static_cast<double>(row[i]) * 30.0);
            line.points.push_back({x, y});
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<WaterfallLine> transcribingLines(long frameCount, double width) {
    std::vector<WaterfallLine> lines;
    lines.reserve(8);
    // The phase is narrowed to float like the rest of the sine's argument, so the motion is
    // identical whatever the frame count's size.
    const float phase = static_cast<float>(0.05 * static_cast<double>(frameCount));
    for (int j = 7; j >= 0; --j) {
        WaterfallLine line;
        line.brightness = 1.0 - 0.7 * j / 16.0;
        line.points.reserve(kWaterfallWavePoints);
        for (int i = 0; i < kWaterfallWavePoints; ++i) {
            // Neighbouring points differ by 0.3 radians and neighbouring lines by 0.5, so the
            // waves are staggered.
            const float s = std::sin(0.3f * static_cast<float>(i) + phase + 0.5f * static_cast<float>(j));
            // 27 is kWaterfallWavePoints - 1, which puts the last point at width - 12; the two
            // must change together.
            const double x = 12.0 + (width - 24.0) * i / 27.0;
            const double y = 10.0 + 4.5 * j + static_cast<double>(s) * 3.0 * line.brightness;
            line.points.push_back({x, y});
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace parlovo
