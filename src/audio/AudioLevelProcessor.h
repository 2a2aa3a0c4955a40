#pragma once
// Waveform points of one PCM chunk. Safe on the capture thread.
#include "base/SharedTypes.h"

namespace parlovo {

class AudioLevelProcessor {
public:
    virtual ~AudioLevelProcessor() = default;
    virtual WaveformRow processAudioData(const PCMChunk& chunk) = 0;
};

}  // namespace parlovo
