#pragma once
// Records the microphone for a dictation session and hands its delegate the audio as PCM
// chunks (16 kHz mono s16le) of whole multiples of 20 ms, at most 100 ms each, whatever
// size of buffer the sound server delivers (PCMChunker); the remainder, shorter, at stop.
//
// startCapture/stopCapture run on a worker, never the main thread: they talk to the sound
// server and may wait 200 ms after switching the default input. They are serialised with
// each other. Chunks reach the delegate synchronously on the capture thread, in order; the
// remainder reaches it on the thread that stops the capture, after the last of them.
// When the device disappears or the server goes away mid-recording, the capture ends by
// itself: the reason is logged and, on a worker, the stream is released and the default
// input put back. Hold instances in a std::shared_ptr (that end is handled holding the
// manager weakly).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/AudioCaptureManager.h"
#include "audio/AudioDevicePolicy.h"
#include "audio/PCMChunker.h"
#include "audio/PCMConverter.h"
#include "base/SerialQueue.h"
#include "platform/AudioSystem.h"

namespace parlovo {

class AudioCaptureManagerImpl : public AudioCaptureManager,
                                public std::enable_shared_from_this<AudioCaptureManagerImpl> {
public:
    static constexpr std::size_t kFramesPerBuffer = 1024;
    // Lets the server settle after the default input changed, before the stream opens.
    static constexpr std::chrono::milliseconds kSwitchSettleTime{200};

    struct Options {
        // Blocks the calling worker; tests record the wait instead.
        std::function<void(std::chrono::milliseconds)> sleep;
        int resamplerQuality = PCMConverter::kDefaultQuality;
        std::size_t framesPerBuffer = kFramesPerBuffer;
    };

    // `workers` runs the clean-up of a capture that ended by itself. The manager does not keep
    // the pool alive (its last owner could otherwise be one of the pool's own threads): while
    // it is gone, that clean-up waits for the next stopCapture().
    AudioCaptureManagerImpl(std::shared_ptr<AudioSystem> audio, std::shared_ptr<WorkerPool> workers);
    AudioCaptureManagerImpl(std::shared_ptr<AudioSystem> audio, std::shared_ptr<WorkerPool> workers, Options options);
    ~AudioCaptureManagerImpl() override;  // stops a running capture (blocks like stopCapture)

    void setDelegate(AudioCaptureManagerDelegate* delegate) override;
    void setPreferredDeviceID(std::uint32_t id) override;
    void startCapture() override;
    void stopCapture() override;

    bool isCapturing() const;
    std::uint32_t preferredDeviceID() const { return preferredDeviceID_.load(); }
    // The microphones for the preferences window; blocks briefly, any thread but the main one.
    std::vector<AudioInputDevice> availableInputDevices() const;

private:
    class Tap;

    void endCaptureLocked();
    void restoreSystemDefaultLocked();
    void captureEndedByItself(std::uint64_t generation);

    const std::shared_ptr<AudioSystem> audio_;
    const std::weak_ptr<WorkerPool> workers_;
    const Options options_;
    const AudioDevicePolicy policy_;

    std::atomic<AudioCaptureManagerDelegate*> delegate_{nullptr};
    std::atomic<std::uint32_t> preferredDeviceID_{0};

    mutable std::mutex mutex_;  // guards everything below; never taken on the capture thread
    bool isCapturing_ = false;
    std::uint32_t savedSystemDefault_ = 0;
    std::uint64_t generation_ = 0;  // tells a late end-of-stream notice from the current capture
    std::unique_ptr<Tap> tap_;      // outlives stream_
    std::unique_ptr<AudioCaptureStream> stream_;
};

// "48000.0": the shortest decimal form with at least one fractional digit.
std::string formatSampleRate(double hz);

}  // namespace parlovo
