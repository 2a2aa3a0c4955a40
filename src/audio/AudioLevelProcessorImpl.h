#pragma once
// The overlay's loudness row of one PCM chunk: 28 points, each the square root of the RMS
// above a 0.03 noise floor times a 2.2 gain, clamped to 1. Stateless and pure; safe on the
// capture thread.
#include "audio/AudioLevelProcessor.h"

namespace parlovo {

class AudioLevelProcessorImpl : public AudioLevelProcessor {
public:
    static constexpr int waveformPoints = 28;
    static constexpr float kNoiseFloor = 0.03f;
    static constexpr float kGain = 2.2f;

    WaveformRow processAudioData(const PCMChunk& chunk) override;
};

}  // namespace parlovo
