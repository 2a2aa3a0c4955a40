#pragma once
// Microphone capture as the session controller drives it. startCapture/stopCapture may
// block (device switching, a 200 ms settle): call them on a worker, never the main thread.
// Chunks of 20 to 100 ms reach the delegate on the capture thread, in order; a shorter
// remainder follows at stop.
#include <cstdint>

#include "base/SharedTypes.h"

namespace parlovo {

class AudioCaptureManager;

class AudioCaptureManagerDelegate {
public:
    virtual ~AudioCaptureManagerDelegate() = default;
    // On the capture thread; must not block beyond a short lock.
    virtual void audioCaptureManagerDidCapturePCMData(AudioCaptureManager& manager, const PCMChunk& chunk) = 0;
};

class AudioCaptureManager {
public:
    virtual ~AudioCaptureManager() = default;
    virtual void setDelegate(AudioCaptureManagerDelegate* delegate) = 0;  // not owned; cleared by the owner
    // The device for the next start; 0 lets the capture choose.
    virtual void setPreferredDeviceID(std::uint32_t id) = 0;
    // Chunks start arriving; nothing when already capturing; failures are only logged.
    virtual void startCapture() = 0;
    // Chunks stop (after the remainder); nothing when already stopped.
    virtual void stopCapture() = 0;
};

}  // namespace parlovo
