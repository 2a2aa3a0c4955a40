/*
 * Reduces little-endian 16-bit samples to waveformPoints levels from 0 to 1, each taken from the
 * root mean square of one segment of the chunk.
 */
#include "audio/AudioLevelProcessorImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace parlovo {

WaveformRow AudioLevelProcessorImpl::processAudioData(const PCMChunk& chunk) {
    WaveformRow points(waveformPoints, 0.0f);
    if (chunk.size() <= 1) return points;
    const std::size_t samples = chunk.size() / 2;  // a trailing odd byte is ignored

    std::vector<float> values(samples);
    constexpr float kScale = 1.0f / 32768.0f;
    for (std::size_t i = 0; i < samples; ++i) {
        // Bytes 00 80 form 0x8000, which reads as -32768 once signed and scales to -1.0.
        const auto bits = static_cast<std::uint16_t>(chunk[2 * i] | (chunk[2 * i + 1] << 8));
        values[i] = static_cast<float>(static_cast<std::int16_t>(bits)) * kScale;
    }

    // Division rounds down: 320 samples over 50 points would make segments of 6 and leave the last
    // 20 unused. With fewer samples than points, the later points stay 0.
    const std::size_t segment = samples < static_cast<std::size_t>(waveformPoints) ? 1 : samples / waveformPoints;
    for (int i = 0; i < waveformPoints; ++i) {
        const std::size_t start = static_cast<std::size_t>(i) * segment;
        const std::size_t end = std::min(start + segment, samples);
        if (end <= start) continue;
        float sumSquares = 0;
        for (std::size_t k = start; k < end; ++k) sumSquares += values[k] * values[k];
        const float rms = std::sqrt(sumSquares / static_cast<float>(end - start));
        const float excess = rms - kNoiseFloor;
        // Also keeps a negative number out of the square root below.
        if (excess <= 0) continue;
        points[static_cast<std::size_t>(i)] = std::min(std::sqrt(excess) * kGain, 1.0f);
    }
    return points;
}

}  // namespace parlovo
