#pragma once
#include "audio/AudioLevelProcessor.h"

namespace parlovo::test {

// 28 points, each the chunk's size in bytes / 100 000, so a test can tell rows apart.
class FakeAudioLevelProcessor : public AudioLevelProcessor {
public:
    WaveformRow processAudioData(const PCMChunk& chunk) override {
        return WaveformRow(28, static_cast<float>(chunk.size()) / 100000.0f);
    }
};

}  // namespace parlovo::test
