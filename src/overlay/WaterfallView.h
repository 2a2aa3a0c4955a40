#pragma once
// The overlay's waveform picture. Main thread, except stopAnimation (any thread).
#include "base/SharedTypes.h"

namespace parlovo {

class WaterfallView {
public:
    virtual ~WaterfallView() = default;
    virtual void reset() = 0;
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    virtual void setTranscribing(bool transcribing) = 0;
    // Adds one row at the front; keeps the 16 newest.
    virtual void pushWaveform(const WaveformRow& points) = 0;
};

}  // namespace parlovo
